// Program selection and names, the default bank, and the host's state chunk.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "dsp/Truncate.h"
#include "library/DataFolder.h"
#include "platform/vst/AEffGUIEditor.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Resources.h"
#include "plugin/VstSynth.h"

namespace qrv {
namespace {

constexpr const char* kDefaultBankFile = "Default.bnk";
constexpr std::size_t kMaxDefaultBankPath = 4024;
constexpr int kFactoryBankResource = 165;
constexpr const char* kDamagedDefaultBankText =
    "The user default bank file Default.bnk is damaged and was not loaded; the factory bank is used "
    "instead. The file is left as it is until the default bank is saved again.";

/// Copies a name field for the host: at most 23 characters and the terminating zero.
void copyProgramName(const ProgramRecord& program, char* text)
{
    char field[kProgramNameSize];
    loadText(program.name, field, sizeof field);  // a restore may be writing it meanwhile
    const std::string_view name = fieldText(field).substr(0, kProgramNameSize - 1);
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = 0;
}

}  // namespace

void VstSynth::setProgram(vst::int32 program)
{
    if (program < 0 || program >= kNumPrograms)
        return;
    if (programChanging.exchange(true))
        return;  // a program change already runs
    curProgram_ = program;
    for (int index = 0; index < kNumParameters; ++index)
        setParameter(index, liveValue(index));
    applyProgram();
    if (editor_)
        editor_->refreshProgramMenus();
    programChanging = false;
    if (updateDisplay())
        updateDisplay();
}

void VstSynth::applyProgram()
{
    // A code no folder has (a huge or NaN value from a damaged bank among them) loads nothing.
    loadSoundSet(dsp::truncatedInto(liveValue(param::SoundSet), -1, library::kMaxSoundSets));
    applyScale();
    // The editor's scale menu shows the program's scale here once the editor exists.
}

void VstSynth::applyScale()
{
    // A restore may be writing the names right now: a name is taken only when no write overlapped its
    // copy, so a torn name never loads a wrong scale. The audio thread does not wait for one: it
    // leaves the scale as it is, and the restore applies its program itself.
    char name[kScaleNameSize];
    const bool audio = audioThread.here();
    while (!copyScaleName(currentProgram(), nameGuard, name)) {
        if (audio)
            return;
        std::this_thread::yield();
    }
    // The listed scales were read at construction: the audio thread applies one at once. Elsewhere a
    // name the list lacks is read from its file too.
    if (audio)
        tuning->applyListedScale(fieldText(name));
    else
        tuning->loadScale(fieldText(name));
}

void VstSynth::setProgramName(char* name)
{
    if (name)
        storeFieldText(currentProgram().name, kProgramNameSize, name, nameGuard);
}

void VstSynth::getProgramName(char* name)
{
    if (name)
        copyProgramName(currentProgram(), name);
}

bool VstSynth::getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text)
{
    if (index < 0 || index >= kNumPrograms || !text)
        return false;
    copyProgramName(bankImage.programs[index], text);
    return true;
}

void VstSynth::loadDefaultBank()
{
    // Without a data folder there is no default bank to look for: the factory bank serves.
    const std::string folder = library::dataFolder();
    bool loaded = false;
    if (folder.size() + 13 > kMaxDefaultBankPath) {
        os::showMessage("Default bank path is too long.", "Error!");
    } else if (!folder.empty()) {
        const std::string path = folder + "/" + kDefaultBankFile;
        os::OpenError error = os::OpenError::none;
        std::uint64_t size = 0;
        if (std::FILE* file = os::openDataFile(path.c_str(), &error, &size)) {
            if (size == sizeof(BankImage)) {
                // Read into the staging bytes first, so a short read leaves the bank image whole, and
                // checked as a host chunk is: what the file brings must be a state the host can
                // restore, and nothing in it may make the output unsafe.
                if (std::fread(chunkBuffer.data(), 1, sizeof(BankImage), file) != sizeof(BankImage))
                    os::showMessage("Can't load user default bank file", "error!");
                else if (!chunk::imageValid({chunkBuffer.data(), sizeof(BankImage)}))
                    os::showMessage(kDamagedDefaultBankText, "error!");
                else
                    loaded = true;
            }
            std::fclose(file);
        } else if (error != os::OpenError::missing) {
            // Something of that name is there but cannot be read as a file (a folder, a FIFO).
            os::showMessage("Can't load user default bank file", "error!");
        }
    }
    if (loaded) {
        storeBank(bankImage, chunkBuffer.data(), nameGuard);
        // The bank's program 0 and its global values (VolumeType) take effect at once.
        setProgram(curProgram_);
        return;
    }

    copyFactoryPrograms();
    setProgram(0);
}

bool VstSynth::copyFactoryPrograms()
{
    const auto factory = os::findResource("Bank", kFactoryBankResource);
    if (factory.size() != kFactoryBankSize)
        return false;
    storePrograms(bankImage, factory.data(), kNumPrograms, 0, nameGuard);
    return true;
}

void VstSynth::saveDefaultBank()
{
    if (library::dataFolderMissing()) {
        os::showMessage("Set the Brelvox Data folder first: the default bank is saved in it.", "Error!");
        return;
    }
    const std::string path = library::dataFolder() + "/" + kDefaultBankFile;
    // The bytes as they are now, written beside the old file and renamed over it, so a crash or a
    // full disk leaves the previous default bank as it was.
    const auto copy = std::make_unique<BankImage>();
    snapshotBank(bankImage, *copy);
    if (!os::replaceFile(path, {reinterpret_cast<const char*>(copy.get()), sizeof(BankImage)}))
        os::showMessage("Can't save the default bank file Default.bnk in the Brelvox Data folder.", "Error!");
}

void VstSynth::loadFactoryBank()
{
    if (!os::askYesNo("Replace all 128 programs with the factory bank?", "Warning!"))
        return;
    if (copyFactoryPrograms()) {
        setProgram(curProgram_);
        fillSoundSetMemory();
    }
}

vst::int32 VstSynth::getChunk(void** data, bool isPreset)
{
    if (!data)
        return 0;
    // A copy read field by field: the audio thread may be writing values meanwhile (learned controllers).
    const auto copy = std::make_unique<BankImage>();
    snapshotBank(bankImage, *copy);
    const std::size_t size = isPreset ? chunk::writeProgram(copy->programs[curProgram_], chunkBuffer)
                                      : chunk::writeBank(*copy, curProgram_, chunkBuffer);
    *data = chunkBuffer.data();
    return static_cast<vst::int32>(size);
}

vst::int32 VstSynth::setChunk(void* data, vst::int32 byteSize, bool isPreset)
{
    if (!data || byteSize <= 0)
        return 0;
    const std::span<const std::byte> bytes(static_cast<const std::byte*>(data), static_cast<std::size_t>(byteSize));
    if (isPreset) {
        const auto record = chunk::checkProgram(bytes);
        if (!record)
            return 0;
        storePrograms(bankImage, record->data(), 1, curProgram_, nameGuard);
        setProgram(curProgram_);
        fillSoundSetMemory();
        return 1;
    }
    const auto bank = chunk::checkBank(bytes);
    if (!bank)
        return 0;
    const int program = bank->currentProgram.value_or(curProgram_);
    storeBank(bankImage, bank->image.data(), nameGuard);
    setProgram(program);
    fillSoundSetMemory();
    return 1;
}

}  // namespace qrv
