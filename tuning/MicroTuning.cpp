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
        choices_.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (folderLength > kScaleFolderWarnLength)
        os::showMessage(kPathTooLongText, kFatalTitle);
    const ScaleData scale = scales_.readScaleFile(ownName);
    lockWriter();
    publish(scale);
    unlockWriter();
    choices_.fetch_add(1, std::memory_order_acq_rel);
}

void MicroTuning::applyListedScale(std::string_view name) noexcept
{
    if (!scales_.hasFolder())
        return;
    const std::string_view given =
        name.empty() ? std::string_view() : fieldView(name.data(), std::min(name.size(), kScaleNameSize));
    const int position = scales_.positionOf(given);
    live_.store(position >= 0 ? position : kEqualTable, std::memory_order_seq_cst);
    choices_.fetch_add(1, std::memory_order_acq_rel);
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

void MicroTuning::publish(const ScaleData& scale) noexcept
{
    const int live = live_.load(std::memory_order_seq_cst);
    const int next = live == kFirstReadSlot ? kFirstReadSlot + 1 : kFirstReadSlot;
    std::atomic<int>& inside = readers_[next - kFirstReadSlot];
    // Readers still inside the slot found it live before an earlier publish; they leave in moments.
    while (inside.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    Slot& into = slots_[next - kFirstReadSlot];
    for (std::size_t degree = 0; degree < into.offsets.size(); ++degree)
        into.offsets[degree].store(scale.offsets[degree], std::memory_order_relaxed);
    for (std::size_t i = 0; i < into.factors.size(); ++i)
        into.factors[i].store(scale.keys.factors[i], std::memory_order_relaxed);
    into.followsRoot.store(scale.keys.followsRoot, std::memory_order_relaxed);
    live_.store(next, std::memory_order_seq_cst);
}

TuningTable MicroTuning::table() const noexcept
{
    const int live = live_.load(std::memory_order_seq_cst);
    const std::int32_t root = root_.load(std::memory_order_relaxed);
    if (live < kFirstReadSlot)
        return scales_.listedKeys(live).table(root);  // equal temperament beyond the list
    return liveScale().keys.table(root);
}

ScaleData MicroTuning::liveScale() const noexcept
{
    ScaleData copy;
    for (;;) {
        const int live = live_.load(std::memory_order_seq_cst);
        if (live < kFirstReadSlot) {
            if (live != kEqualTable) {
                copy.offsets = scales_.listedScale(live);  // written once, before any reader
                copy.keys = scales_.listedKeys(live);
            }
            return copy;
        }
        const int slot = live - kFirstReadSlot;
        readers_[slot].fetch_add(1, std::memory_order_seq_cst);
        if (live_.load(std::memory_order_seq_cst) == live) {
            const Slot& from = slots_[slot];
            for (std::size_t degree = 0; degree < from.offsets.size(); ++degree)
                copy.offsets[degree] = from.offsets[degree].load(std::memory_order_relaxed);
            for (std::size_t i = 0; i < from.factors.size(); ++i)
                copy.keys.factors[i] = from.factors[i].load(std::memory_order_relaxed);
            copy.keys.followsRoot = from.followsRoot.load(std::memory_order_relaxed);
            readers_[slot].fetch_sub(1, std::memory_order_release);
            return copy;
        }
        // Another table went live meanwhile: leave this slot and read anew.
        readers_[slot].fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace tuning
