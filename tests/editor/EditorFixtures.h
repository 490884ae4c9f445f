// Fixtures of the editor's tests: an instrument stand-in behind the editor's controller interface
// that logs what the editor asks, and a window opened on it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/Editor.h"
#include "platform/os/MessageBox.h"
#include "platform/gui/headless/HeadlessWindow.h"

namespace edtest {

/// Stores parameters as the plug-in does (and tells the editor of each change, as the plug-in's
/// setParameter ends), and logs "auto <i> <v>", "begin <i>", "end <i>" and each command by its name
/// ("learn <i>", "forget <i>", "sound set <position>", "save default bank", ...).
class FakeInstrument : public editor::EditorController {
public:
    std::array<float, editor::kParameterCount> values{};
    std::vector<std::string> log;
    std::vector<editor::SoundSetItem> sets;
    std::vector<std::string> scales;
    int scaleOfProgram = 0;
    std::vector<int> selectedScales;
    std::array<int, editor::kParameterCount> controllers{};
    bool missingDataFolder = false;
    editor::Editor* editor = nullptr;
    /// Runs inside every getParameter call (the editor reads values while it builds its window).
    std::function<void(int)> onRead;

    /// A change from elsewhere (host automation, a program change): stored, then the editor is told.
    void changeFromHost(int index, float value);

    float getParameter(int index) override;
    void setParameterAutomated(int index, float value) override;
    void beginEdit(int index) override { log.push_back("begin " + std::to_string(index)); }
    void endEdit(int index) override { log.push_back("end " + std::to_string(index)); }
    void saveDefaultBank() override { log.push_back("save default bank"); }
    void loadFactoryBank() override { log.push_back("load factory bank"); }
    void saveLearnedControllers() override { log.push_back("save controllers"); }
    /// Asks first, as the instrument does, when asksFirst is set; a No leaves no line in the log.
    void forgetLearnedControllers() override
    {
        if (!asksFirst || os::askYesNo("Forget Learned MidiCC?", "Warning!"))
            log.push_back("forget controllers");
    }
    bool asksFirst = false;
    void learnController(int index) override { log.push_back("learn " + std::to_string(index)); }
    void forgetController(int index) override { log.push_back("forget " + std::to_string(index)); }
    void chooseSoundSet(int position) override { log.push_back("sound set " + std::to_string(position)); }
    int program = 0;
    std::vector<std::string> programNames;  // "Init" beyond these
    std::string dataFolder;
    bool settingWritable = true;
    std::vector<std::string> writtenSettings;

    int getProgram() override { return program; }
    /// Logs "program <p>" and tells the editor, as the plug-in's program change ends.
    void setProgram(int p) override;
    std::string programName(int p) override
    {
        return p >= 0 && size_t(p) < programNames.size() ? programNames[size_t(p)] : "Init";
    }
    std::vector<editor::SoundSetItem> soundSets() override { return sets; }
    std::vector<std::string> scaleNames() override { return scales; }
    int scaleIndexOfProgram() override { return scaleOfProgram; }
    void selectScale(int index) override { selectedScales.push_back(index); }
    int learnedController(int index) override { return controllers.at(index); }
    std::string dataFolderSetting() override { return dataFolder; }
    bool dataFolderMissing() override { return missingDataFolder; }
    bool writeDataFolderSetting(const std::string& root) override
    {
        writtenSettings.push_back(root);
        return settingWritable;
    }
    /// Texts the check refuses, with the reason it gives; any other text is taken as it is.
    std::vector<std::pair<std::string, std::string>> refusedRoots;
    std::vector<std::string> checkedRoots;
    RootCheck checkDataFolderRoot(const std::string& text) override
    {
        checkedRoots.push_back(text);
        for (const auto& [refused, why] : refusedRoots)
            if (text == refused)
                return {"", why};
        return {text, ""};
    }
};

/// The factory defaults of the instrument's parameters, as a fresh program holds them.
void setDefaults(FakeInstrument& instrument);

/// An editor on a FakeInstrument; its window opens with open().
struct EditorRig {
    EditorRig();
    ~EditorRig();
    FakeInstrument* instrument;  // owned by the editor
    std::unique_ptr<editor::Editor> editor;
    void open();
    gui::HeadlessWindow& window() { return *editor->headlessWindow(); }
    /// Idle processing, then the window's pixels.
    const gui::PixelBuffer& render();
    gui::CPoint centreOf(int row) const;
};

/// Where the tests leave the editor's snapshots: <build>/editor-snapshots/NAME.
std::string snapshotPath(const std::string& name);

}  // namespace edtest
