// Finding the sound sets of the data folder and loading one into the players' sample files.
#include "library/DataFolder.h"
#include "platform/os/MessageBox.h"
#include "plugin/VstSynth.h"

namespace qrv {

void VstSynth::scanSoundSets()
{
    soundSetList.scan(library::dataFolder(), library::dataFolderMissing());
}

void VstSynth::loadSoundSet(int code)
{
    if (library::dataFolderMissing() || code == loadedSoundSet.load())
        return;
    if (soundSetList.positionOfCode(code) < 0)
        return;
    loadedSoundSet = code;
    sampleSets.request(code);
}

void VstSynth::readSoundSetFiles(SoundSetFiles& files, int code)
{
    // Runs on the loading thread, into the spare files that no player reads.
    const std::string folder = library::dataFolder();
    const int position = soundSetList.positionOfCode(code);
    const struct {
        library::QUORsnd& file;
        const char* name;
    } parts[] = {{files.main, "MainS"}, {files.sympathetic, "Symp"}, {files.drone, "Drone"}};
    for (const auto& part : parts) {
        // A path too long to form names no file: it loads as a missing one.
        const std::string path = soundSetList.samplePath(folder, position, part.name);
        part.file.loadFile(path.c_str());
        // A zone too short to play would silence its player; the user hears of it here, off the
        // audio thread, rather than from each player that reaches it.
        for (int zone = 0; zone < part.file.chunkCount(); ++zone) {
            if (part.file.chunk(zone).sampleCount < 2) {
                os::showMessage("File Size Error!", "Error!");
                break;
            }
        }
    }
}

void VstSynth::attachSoundSetFiles(const SoundSetFiles& files)
{
    // Runs on the audio thread at the start of the first block with the new files.
    voiceEngine->attachFiles({&files.main, &files.sympathetic, &files.drone});
    // The editor's sound-set menu shows the set here once the editor exists.
}

}  // namespace qrv
