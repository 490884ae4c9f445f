// What the editor needs of the instrument, and all it may reach of it: parameter values by index
// (params/ParameterIndex.h), edit gestures, the commands of its menus as calls of their own, and
// the few lists and settings the window shows.
//
// The plug-in implements it with a small adapter; tests implement it with fakes. The editor calls
// every operation on the user-interface thread only; the instrument's side may call the editor's
// parameter update from any thread (see Editor.h).
#pragma once

#include <string>
#include <vector>

namespace editor {

/// One sound set as the window lists it: the folder name ("01-Sitar") and the set's code.
struct SoundSetItem {
    std::string folderName;
    int code = 0;
};

class EditorController {
public:
    virtual ~EditorController() = default;

    // --- parameters ---
    /// The live value of parameter index (0 ... qrv::kNumParameters - 1).
    virtual float getParameter(int index) = 0;
    /// A change by the user: applied, then reported to the host as automation.
    virtual void setParameterAutomated(int index, float value) = 0;
    /// The begin and the end of a user's edit gesture on parameter index, told to the host.
    virtual void beginEdit(int index) = 0;
    virtual void endEdit(int index) = 0;

    // --- the commands of the options menu, of the controls' learn menus and of the sound-set menu ---
    /// Writes the bank as the user's default bank, telling the user when it cannot.
    virtual void saveDefaultBank() = 0;
    /// Replaces every program with the factory bank's, once the user agrees.
    virtual void loadFactoryBank() = 0;
    /// Saves the learned controllers into the settings.
    virtual void saveLearnedControllers() = 0;
    /// Forgets every learned controller, once the user agrees.
    virtual void forgetLearnedControllers() = 0;
    /// Parameter index binds the next MIDI controller moved / forgets the one it learned.
    virtual void learnController(int index) = 0;
    virtual void forgetController(int index) = 0;
    /// Loads the sound set at position of soundSets() and makes it the program's.
    virtual void chooseSoundSet(int position) = 0;

    // --- programs ---
    virtual int getProgram() = 0;
    virtual void setProgram(int program) = 0;
    /// The name of program (0 ... 127), at most 24 characters.
    virtual std::string programName(int program) = 0;

    // --- what the menus list ---
    /// The sound sets in list order, up to the first free entry.
    virtual std::vector<SoundSetItem> soundSets() = 0;
    /// The scale names in list order.
    virtual std::vector<std::string> scaleNames() = 0;
    /// The list position of the current program's scale (0 when it is not listed).
    virtual int scaleIndexOfProgram() = 0;
    /// Gives the current program the scale at position index of the list and loads it.
    virtual void selectScale(int index) = 0;
    /// The MIDI controller learned for parameter index; 0 = none.
    virtual int learnedController(int index) = 0;

    // --- the data folder setting ---
    /// The stored data folder root, empty when there is none.
    virtual std::string dataFolderSetting() = 0;
    /// True when no usable data folder was found at start.
    virtual bool dataFolderMissing() = 0;

    // --- messages ---
    /// The oldest message the instrument kept for its window (raised at its start, in a host's
    /// call or on its loading thread), taken out; false when none waits.
    virtual bool takeMessage(std::string& text, std::string& title) { return false; }
    /// Stores a new root (empty text stores an empty value); false when it could not be written.
    virtual bool writeDataFolderSetting(const std::string& root) = 0;
    /// The root a user's text names, to be stored, or (root empty) why it names none the
    /// instrument could use.
    struct RootCheck {
        std::string root;
        std::string problem;
    };
    virtual RootCheck checkDataFolderRoot(const std::string& text) = 0;
};

}  // namespace editor
