#include "plugin/join/SynthEditor.h"

#include <memory>
#include <string_view>

#include "editor/Editor.h"
#include "library/DataFolder.h"
#include "plugin/VstSynth.h"

namespace qrv {

namespace {

class SynthController final : public editor::EditorController {
public:
    explicit SynthController(VstSynth& synth) : synth_(synth) {}

    float getParameter(int index) override { return synth_.getParameter(index); }
    void setParameterAutomated(int index, float value) override { synth_.setParameterAutomated(index, value); }
    void beginEdit(int index) override { synth_.beginEdit(index); }
    void endEdit(int index) override { synth_.endEdit(index); }

    void saveDefaultBank() override { synth_.saveDefaultBank(); }
    void loadFactoryBank() override { synth_.loadFactoryBank(); }
    void saveLearnedControllers() override { synth_.saveLearnedControllers(); }
    void forgetLearnedControllers() override { synth_.forgetLearnedControllers(); }
    void learnController(int index) override { synth_.learnController(index); }
    void forgetController(int index) override { synth_.forgetController(index); }
    void chooseSoundSet(int position) override { synth_.chooseSoundSet(position); }

    int getProgram() override { return synth_.getProgram(); }
    void setProgram(int program) override { synth_.setProgram(program); }
    std::string programName(int program) override
    {
        if (program < 0 || program >= kNumPrograms)
            return {};
        return std::string(fieldText(synth_.bank().programs[program].name));
    }

    std::vector<editor::SoundSetItem> soundSets() override
    {
        std::vector<editor::SoundSetItem> sets;
        for (int position = 0; position < library::kMaxSoundSets; ++position) {
            const library::SoundSetEntry& entry = synth_.soundSets()[position];
            if (entry.name[0] == 0)
                break;
            sets.push_back({entry.name, entry.code});
        }
        return sets;
    }
    std::vector<std::string> scaleNames() override
    {
        std::vector<std::string> names;
        const tuning::ScaleLibrary& scales = synth_.scaleLibrary();
        for (int i = 0; i < scales.scaleCount(); ++i)
            names.emplace_back(scales.scaleName(i));
        return names;
    }
    int scaleIndexOfProgram() override { return synth_.scales().scaleIndexOfProgram(); }
    void selectScale(int index) override { synth_.selectScale(index); }
    int learnedController(int index) override
    {
        if (index < 0 || index >= kNumParameters)
            return 0;
        return loadController(synth_.bank().parameters[index].learnedController);
    }

    std::string dataFolderSetting() override { return library::readDataFolderSetting().value_or(std::string()); }
    bool dataFolderMissing() override { return synth_.dataFolder().missing; }
    bool takeMessage(std::string& text, std::string& title) override { return synth_.messages().take(text, title); }
    bool writeDataFolderSetting(const std::string& root) override
    {
        return library::writeRegistryText(root.empty() ? nullptr : root.c_str(), library::kDataFolderSetting);
    }
    RootCheck checkDataFolderRoot(const std::string& text) override
    {
        library::RootCheck check = library::checkDataFolderRoot(text);
        return {std::move(check.root), std::move(check.problem)};
    }

private:
    VstSynth& synth_;
};

}  // namespace

void attachEditor(VstSynth& synth)
{
    // The editor registers itself with the plug-in, which deletes it at the end.
    new editor::Editor(&synth, std::make_unique<SynthController>(synth));
}

}  // namespace qrv
