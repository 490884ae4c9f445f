// Program selection and names, and what follows once the bank store has taken in a bank or a chunk.
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "dsp/Truncate.h"
#include "library/DataFolder.h"
#include "platform/vst/AEffGUIEditor.h"
#include "platform/os/MessageBox.h"
#include "plugin/VstSynth.h"

namespace qrv {
namespace {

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
    while (!copyScaleName(currentProgram(), bankStore.names(), name)) {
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
        storeFieldText(currentProgram().name, kProgramNameSize, name, bankStore.names());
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
    copyProgramName(bankStore.image().programs[index], text);
    return true;
}

void VstSynth::loadDefaultBank()
{
    // Without a data folder there is no default bank to look for: the factory bank serves.
    if (bankStore.loadDefaultBank(folder.path)) {
        // The bank's program 0 and its global values (VolumeType) take effect at once.
        setProgram(curProgram_);
        return;
    }
    bankStore.copyFactoryPrograms();
    setProgram(0);
}

void VstSynth::saveDefaultBank()
{
    if (folder.missing) {
        os::showMessage("Set the Brelvox Data folder first: the default bank is saved in it.", "Error!");
        return;
    }
    if (!bankStore.saveDefaultBank(folder.path))
        os::showMessage("Can't save the default bank file Default.bnk in the Brelvox Data folder.", "Error!");
}

void VstSynth::loadFactoryBank()
{
    if (!os::askYesNo("Replace all 128 programs with the factory bank?", "Warning!"))
        return;
    if (bankStore.copyFactoryPrograms()) {
        setProgram(curProgram_);
        fillSoundSetMemory();
    }
}

vst::int32 VstSynth::getChunk(void** data, bool isPreset)
{
    if (!data)
        return 0;
    const std::span<const std::byte> chunk = bankStore.writeChunk(isPreset, curProgram_);
    // The host reads the bytes only; the interface hands them over as a plain pointer.
    *data = const_cast<std::byte*>(chunk.data());
    return static_cast<vst::int32>(chunk.size());
}

vst::int32 VstSynth::setChunk(void* data, vst::int32 byteSize, bool isPreset)
{
    if (!data || byteSize <= 0)
        return 0;
    const std::span<const std::byte> bytes(static_cast<const std::byte*>(data), static_cast<std::size_t>(byteSize));
    const std::optional<int> program = bankStore.readChunk(bytes, isPreset, curProgram_);
    if (!program)
        return 0;
    setProgram(*program);
    fillSoundSetMemory();
    return 1;
}

}  // namespace qrv
