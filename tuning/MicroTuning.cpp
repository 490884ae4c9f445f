// The live tuning table.
//
// How the live table is shared. live_ names the table in force: one of the library's listed scales, read
// and parsed when it was built and never written afterwards, equal temperament, or one of two slots for a
// file read later (a name that was not listed). Making a listed scale live is one store, safe on the
// audio thread. A file read later goes into the slot that is not live: the writer (one at a time:
// writerBusy_) waits until no reader is inside that slot, fills it and makes it live with one store.
// A reader of a slot registers in the slot it found live, checks that it is still live (otherwise it
// leaves and reads anew), copies the twelve offsets and leaves. So a reader never waits for a writer
// and never sees a slot being written: a writer only writes a slot that is not live and holds no
// reader, and a reader that registered too late to be seen by the writer finds that slot no longer
// live and does not read it. The root is a single atomic value of its own, set by parameter
// application on any thread, the audio thread included.
#include "tuning/MicroTuning.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "dsp/NoteFrequencies.h"
#include "platform/os/MessageBox.h"

namespace tuning {
namespace {

constexpr const char* kFatalTitle = "Fatal Error!";
constexpr const char* kPathTooLongText = "SCALE Path Too Long!";
// Above this length the user is warned, as the path may not fit where it goes.
constexpr std::size_t kScaleFolderWarnLength = 4090;

std::string_view fieldView(const char* field, std::size_t size)
{
    const void* end = std::memchr(field, 0, size);
    return {field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size};
}

}  // namespace

// --- the table a note start applies ---

int TuningTable::degreeOf(int key) const noexcept
{
    const long long degree = (static_cast<long long>(key) - root) % kDegrees;
    return static_cast<int>(degree < 0 ? degree + kDegrees : degree);
}

float TuningTable::factor(int key) const noexcept
{
    return 1.0f + offsets[static_cast<std::size_t>(degreeOf(key))] / dsp::kTuningUnit;
}

// --- the tuning object ---

MicroTuning::MicroTuning(const ScaleLibrary& scales, ScaleNameField& programScale)
    : scales_(scales), programScale_(programScale)
{
}

MicroTuning::~MicroTuning() = default;

void MicroTuning::loadScale(std::string_view name) noexcept
{
    // The name is copied at once: the field it comes from may be rewritten meanwhile.
    char scaleName[kScaleNameSize + 1] = {};
    const std::string_view given =
        name.empty() ? std::string_view() : fieldView(name.data(), std::min(name.size(), kScaleNameSize));
    if (!given.empty())
        std::memcpy(scaleName, given.data(), given.size());
    const std::string_view ownName(scaleName, given.size());

    const std::size_t folderLength = scales_.scaleFolder().size();
    if (folderLength == 0)
        return;  // built without a data folder: no list, no loading
    if (const int position = scales_.positionOf(ownName); position >= 0) {
        live_.store(position, std::memory_order_seq_cst);
        return;
    }
    if (folderLength > kScaleFolderWarnLength)
        os::showMessage(kPathTooLongText, kFatalTitle);
    const std::array<float, kDegrees> offsets = scales_.readScaleFile(ownName);
    lockWriter();
    publish(offsets);
    unlockWriter();
}

void MicroTuning::applyListedScale(std::string_view name) noexcept
{
    if (!scales_.hasFolder())
        return;
    const std::string_view given =
        name.empty() ? std::string_view() : fieldView(name.data(), std::min(name.size(), kScaleNameSize));
    const int position = scales_.positionOf(given);
    live_.store(position >= 0 ? position : kEqualTable, std::memory_order_seq_cst);
}

void MicroTuning::selectScale(int index) noexcept
{
    if (index < 0 || index >= scales_.scaleCount())
        return;
    const std::string_view name = scales_.scaleName(index);
    programScale_.write(name);
    loadScale(name);
}

int MicroTuning::scaleIndexOfProgram() const noexcept
{
    if (scales_.scaleCount() == 0)
        return 0;
    char field[kScaleNameSize];
    programScale_.read(field);
    const std::string_view wanted = fieldView(field, kScaleNameSize);
    const int position = scales_.positionOf(wanted);
    return position >= 0 ? position : 0;
}

void MicroTuning::setTuningRoot(float microTuningRootValue) noexcept
{
    // Truncation towards zero; anything outside 0 … 11, NaN included, gives 0.
    std::int32_t root = 0;
    if (microTuningRootValue > -1.0f && microTuningRootValue < static_cast<float>(kDegrees))
        root = static_cast<std::int32_t>(microTuningRootValue);
    root_.store(root, std::memory_order_relaxed);
}

// --- publishing and reading the live table ---

void MicroTuning::lockWriter() noexcept
{
    while (writerBusy_.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void MicroTuning::unlockWriter() noexcept { writerBusy_.clear(std::memory_order_release); }

void MicroTuning::publish(const std::array<float, kDegrees>& offsets) noexcept
{
    const int live = live_.load(std::memory_order_seq_cst);
    const int next = live == kFirstReadSlot ? kFirstReadSlot + 1 : kFirstReadSlot;
    std::atomic<int>& inside = readers_[next - kFirstReadSlot];
    // Readers still inside the slot found it live before an earlier publish; they leave in moments.
    while (inside.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    for (int degree = 0; degree < kDegrees; ++degree)
        slots_[next - kFirstReadSlot].offsets[static_cast<std::size_t>(degree)].store(
            offsets[static_cast<std::size_t>(degree)], std::memory_order_relaxed);
    live_.store(next, std::memory_order_seq_cst);
}

TuningTable MicroTuning::table() const noexcept
{
    TuningTable copy;
    copy.root = root_.load(std::memory_order_relaxed);
    for (;;) {
        const int live = live_.load(std::memory_order_seq_cst);
        if (live < kFirstReadSlot) {
            copy.offsets = scales_.listedScale(live);  // written once, before any reader
            return copy;
        }
        const int slot = live - kFirstReadSlot;
        readers_[slot].fetch_add(1, std::memory_order_seq_cst);
        if (live_.load(std::memory_order_seq_cst) == live) {
            for (int degree = 0; degree < kDegrees; ++degree)
                copy.offsets[static_cast<std::size_t>(degree)] =
                    slots_[slot].offsets[static_cast<std::size_t>(degree)].load(std::memory_order_relaxed);
            readers_[slot].fetch_sub(1, std::memory_order_release);
            return copy;
        }
        // Another table went live meanwhile: leave this slot and read anew.
        readers_[slot].fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace tuning
