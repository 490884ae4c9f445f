// Finding the sound sets of the data folder, keeping them in memory, and playing from one of them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dsp/Truncate.h"
#include "library/DataFolder.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "plugin/VstSynth.h"

namespace qrv {

std::size_t SoundSetFiles::bytes() const
{
    std::size_t total = sizeof(SoundSetFiles);
    for (const library::QUORsnd* file : {&main, &sympathetic, &drone})
        for (int zone = 0; zone < file->chunkCount(); ++zone)
            total += static_cast<std::size_t>(file->chunk(zone).capacity) * sizeof(float);
    return total;
}

void VstSynth::scanSoundSets()
{
    soundSetList.scan(folder.path, folder.missing);
}

void VstSynth::loadSoundSet(int code)
{
    if (folder.missing)
        return;
    // The set asked for last is not read again, unless its files failed: then every request reads
    // them anew, so a set whose files are back plays.
    const SetChoice asked = askedSet();
    if (code == asked.code && !soundSetCache.failed(code, asked.ticket))
        return;
    if (soundSetList.positionOfCode(code) < 0)
        return;
    const SetTicket ticket = soundSetCache.request(code);
    setChoice = packChoice(code, ticket);
    if (audioThread.here()) {
        followSoundSet(SetWait::whenOffline);
        return;
    }
    // Construction does not wait: the first block does, so a host sees the instance at once.
    if (constructed)
        soundSetCache.waitFor(code, ticket);
}

const SoundSetFiles& VstSynth::newestSampleFiles()
{
    const SetChoice asked = askedSet();
    if (asked.code < 0 || !soundSetCache.waitFor(asked.code, asked.ticket))
        return noFiles;
    const SoundSetFiles* files = soundSetCache.find(asked.code);
    return files ? *files : noFiles;
}

void VstSynth::fillSoundSetMemory()
{
    // A host restoring its state from the audio thread leaves the fill as it was: the list is copied.
    if (folder.missing || audioThread.here())
        return;
    std::vector<int> codes;
    const auto add = [&](int program) {
        const int code = dsp::truncatedInto(loadValue(bankStore.image().programs[program].values[param::SoundSet]), -1,
                                            library::kMaxSoundSets);
        if (soundSetList.positionOfCode(code) >= 0 && std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    };
    add(curProgram_);
    for (int program = 0; program < kNumPrograms; ++program)
        add(program);
    soundSetCache.prefetch(codes);
}

namespace {

/// The three files of a set, in the order they are read.
struct SetPart {
    library::QUORsnd SoundSetFiles::*file;
    const char* name;
};
constexpr SetPart kSetParts[] = {
    {&SoundSetFiles::main, "MainS"}, {&SoundSetFiles::sympathetic, "Symp"}, {&SoundSetFiles::drone, "Drone"}};

}  // namespace

library::SetIdentity VstSynth::soundSetIdentity(int code) const
{
    // Each file's path and what the file system tells of it; a file that is not there is named by
    // its path alone (its set fails to load, and is never kept).
    library::SetIdentity identity;
    const int position = soundSetList.positionOfCode(code);
    for (const SetPart& part : kSetParts) {
        const std::string path = soundSetList.samplePath(folder.path, position, part.name);
        identity.key.append(path).push_back('\n');
        if (const std::optional<os::FileIdentity> file = os::fileIdentity(path.c_str())) {
            for (const std::uint64_t value : {file->volume, file->number, file->size, static_cast<std::uint64_t>(file->written),
                                              static_cast<std::uint64_t>(file->changed)})
                identity.key.append(std::to_string(value)).push_back(' ');
            identity.expectedBytes += static_cast<std::size_t>(file->size);
        }
        identity.key.push_back('\n');
    }
    return identity;
}

library::SetLoad VstSynth::readSoundSetFiles(SoundSetFiles& files, int code, bool report)
{
    // Runs on the loading thread, into files that no player reads yet; what it finds wrong waits
    // for this instance's window (the store's scope, tellMessagesTo).
    const int position = soundSetList.positionOfCode(code);
    bool whole = true;
    for (const SetPart& part : kSetParts) {
        library::QUORsnd& file = files.*part.file;
        // A path too long to form names no file: it loads as a missing one.
        const std::string path = soundSetList.samplePath(folder.path, position, part.name);
        file.loadFile(path.c_str(), report);
        if (file.lastLoadCode() == library::sampleload::outOfMemory)
            return library::SetLoad::outOfMemory;
        whole = whole && file.lastLoadCode() == library::sampleload::ok;
        // A zone too short to play would silence its player; the user hears of it here, off the
        // audio thread, rather than from each player that reaches it.
        for (int zone = 0; zone < file.chunkCount(); ++zone) {
            if (file.chunk(zone).sampleCount < 2) {
                whole = false;
                if (report)
                    os::showMessage("File Size Error!", "Error!");
                break;
            }
        }
        if (!whole && !report)
            break;  // the fill tells nothing: the set loads again, with messages, once chosen
    }
    return whole ? library::SetLoad::loaded : library::SetLoad::failed;
}

void VstSynth::followSoundSet(SetWait wait)
{
    const std::uint64_t choice = setChoice.load();
    const SetChoice asked = decodeChoice(choice);
    if (asked.code < 0)
        return;
    if (choice != followedChoice) {
        followedChoice = choice;
        if (const SoundSetFiles* files = soundSetCache.acquire(asked.code)) {
            playFrom(*files, true);
            awaitingSet = false;
            return;
        }
        // Not in memory yet (whoever asked has requested it): the sounding notes end now; the notes
        // that follow wait for the set.
        voiceEngine->resetVoices();
        voiceEngine->holdNotes();
        awaitingSet = true;
    }
    if (!awaitingSet)
        return;
    const SoundSetFiles* files = soundSetCache.acquire(asked.code);
    // The host is asked only when the set is missing: most changes find it in memory.
    const bool mayWait = !files && (wait == SetWait::always || (wait == SetWait::whenOffline && renderingOffline()));
    while (!files && mayWait && soundSetCache.waitFor(asked.code, asked.ticket))
        files = soundSetCache.acquire(asked.code);
    if (!files && soundSetCache.failed(asked.code, asked.ticket)) {
        // Its files failed (the user has heard why): silence until the set is asked for again. When
        // memory ran out, the set played until now plays on.
        if (!soundSetCache.outOfMemory(asked.code, asked.ticket))
            voiceEngine->attachFiles({&noFiles.main, &noFiles.sympathetic, &noFiles.drone, true}, false);
        voiceEngine->playHeldNotes();
        awaitingSet = false;
        return;
    }
    if (!files)
        return;  // still loading: looked for again at the next block
    playFrom(*files, false);
    voiceEngine->playHeldNotes();
    awaitingSet = false;
}

void VstSynth::playFrom(const SoundSetFiles& files, bool endNotes)
{
    voiceEngine->attachFiles({&files.main, &files.sympathetic, &files.drone, files.loadFailed()}, endNotes);
    setSwitches.fetch_add(1, std::memory_order_relaxed);
    // The editor's sound-set menu shows the set here once the editor exists.
}

bool VstSynth::renderingOffline()
{
    return callHost(vst::audioMasterGetCurrentProcessLevel) == vst::kVstProcessLevelOffline;
}

}  // namespace qrv
