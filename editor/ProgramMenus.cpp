// The options menu with its preset submenu, the program menu at the top left, the editor's own
// options commands (the about page, the data path dialogue) and how program changes reach the menus.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "editor/CAboutPage.h"
#include "editor/CPathDialogue.h"
#include "editor/Editor.h"
#include "editor/PanelLayout.h"
#include "platform/gui/OptionMenu.h"
#include "platform/os/MessageBox.h"

namespace editor {

namespace {

constexpr int kProgramCount = 128;
constexpr int32_t kProgramColumn = 32;
constexpr size_t kProgramNameLength = 24;
constexpr gui::CColor kProgramInk{255, 255, 255, 111};
constexpr gui::CColor kClear{0, 0, 0, 0};
constexpr const char* kOptionItems[] = {"Save default bank",       "Load factory bank", "About",
                                        "Save controller presets", "MidiForget",        "Set Brelvox Data Library Path"};
static_assert(std::size(kOptionItems) == qrv::option::Count);
constexpr const char* kVersionText = "2.0.0" "Win VST";

gui::CRect rectOf(int tag)
{
    const panel::Rect r = panel::kViews[panel::findView(panel::ViewKind::menu, tag)].rect;
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

void Editor::buildProgramMenus()
{
    // The preset list lives in the options menu only; the program menu is a copy placed at the top.
    auto presets = std::make_unique<gui::COptionMenu>(rectOf(panel::tag::OptionsMenu), this, panel::tag::PresetMenu,
                                                      nullptr, gui::kNoTextStyle | gui::kNoFrame | gui::kCheckStyle);
    for (int program = 0; program < kProgramCount; ++program)
        presets->addEntry(programTitle(program));
    presets->setCurrent(controller_->getProgram());
    presets->setNbItemsPerColumn(kProgramColumn);

    auto options = std::make_unique<gui::COptionMenu>(rectOf(panel::tag::OptionsMenu), this, panel::tag::OptionsMenu,
                                                      emptyBitmap_.get(), gui::kNoTextStyle | gui::kNoFrame);
    for (const char* item : kOptionItems)
        options->addEntry(item);

    auto program = std::make_unique<gui::COptionMenu>(*presets);
    program->setBackColor(kClear);
    program->setFontColor(kProgramInk);
    program->setFont(gui::kNormalFont);
    program->setHoriAlign(gui::HoriAlign::center);
    program->setTextShortening(true);
    program->setStyle(gui::kNoFrame | gui::kCheckStyle);
    program->setCurrent(presets->getCurrentIndex(false), false);
    program->setViewSize(rectOf(panel::tag::ProgramMenu));
    program->setMouseableArea(rectOf(panel::tag::ProgramMenu));
    program->setTag(panel::tag::ProgramMenu);
    frame_->add(std::move(program));

    options->addSeparator();
    presetMenu_ = presets.get();
    options->addEntry(std::move(presets), "Presets");
    optionsMenu_ = frame_->add(std::move(options));

    aboutPage_ = std::make_unique<CAboutPage>(frame_->getViewSize(), this, panel::tag::AboutPage, aboutBitmap_.get(),
                                              kVersionText);
    pathDialogue_ = std::make_unique<CPathDialogue>(frame_->getViewSize(), this);
    pathDialogue_->setTooLongHandler([] {
        os::showMessage("The path is too long: the data folder's path may have at most 259 characters.", "Error!");
    });
    pathDialogue_->setInitialPath(controller_->dataFolderSetting());
}

gui::COptionMenu* Editor::programMenu() const
{
    if (!frame_)
        return nullptr;
    for (size_t i = frame_->getNbViews(); i-- > 0;) {
        auto* control = dynamic_cast<gui::COptionMenu*>(frame_->getView(i));
        if (control && control->getTag() == panel::tag::ProgramMenu)
            return control;
    }
    return nullptr;
}

void Editor::refreshProgramMenus()
{
    // Any thread: a mark, applied at the next idle.
    if (windowOpen_.load(std::memory_order_acquire) && !suppressEvents_.load(std::memory_order_acquire))
        programChanged_.store(true, std::memory_order_release);
}

std::string Editor::programTitle(int program)
{
    char number[12];
    std::snprintf(number, sizeof number, "%03d", program + 1);
    return std::string(number) + " " + controller_->programName(program).substr(0, kProgramNameLength);
}

void Editor::applyProgramMenus()
{
    if (!presetMenu_)
        return;
    // The names too: a bank loaded (the factory bank, a host's chunk) brings programs of other names.
    gui::COptionMenu* program = programMenu();
    for (int position = 0; position < kProgramCount; ++position) {
        std::string title = programTitle(position);
        if (program)
            program->setEntryTitle(position, title);
        presetMenu_->setEntryTitle(position, std::move(title));
    }
    presetMenu_->setCurrent(controller_->getProgram());
    presetMenu_->setDirty(true);
    // The new program's scale is the one the scale list marks.
    if (scaleMenu_)
        scaleMenu_->setCurrent(controller_->scaleIndexOfProgram());
    if (program) {
        program->setCurrent(presetMenu_->getCurrentIndex(false), false);
        program->setDirty(true);
    }
}

void Editor::runOption(float value)
{
    // The position of the item in the options menu; any other value (a fraction, NaN) does nothing.
    namespace option = qrv::option;
    if (!(value >= 0 && value < static_cast<float>(option::Count)) || value != std::floor(value))
        return;
    switch (static_cast<int>(value)) {
    case option::SaveDefaultBank: controller_->saveDefaultBank(); break;
    case option::LoadFactoryBank: controller_->loadFactoryBank(); break;
    case option::About: showAbout_ = true; break;
    case option::SaveControllers: controller_->saveLearnedControllers(); break;
    case option::ForgetControllers: controller_->forgetLearnedControllers(); break;
    case option::DataPath: showPathDialogue_ = true; break;
    default: break;
    }
}

void Editor::showEditorPage(int item)
{
    if (!frame_)
        return;
    if (item == qrv::option::About && aboutPage_ && !frame_->containsView(aboutPage_.get())) {
        frame_->addBorrowedView(aboutPage_.get());
        aboutPage_->setDirty(true);
    } else if (item == qrv::option::DataPath && pathDialogue_) {
        frame_->setModalView(pathDialogue_.get());
        pathDialogue_->setDirty(true);
    }
}

void Editor::confirmPath()
{
    // Only a folder the next start can read sets are stored; otherwise the dialogue stays and says why.
    const std::string& text = pathDialogue_->getPathText();
    const EditorController::RootCheck check =
        controller_->checkDataFolderRoot(text == CPathDialogue::kPrompt ? std::string() : text);
    if (check.root.empty()) {
        pathDialogue_->refuse(check.problem.empty() ? "That folder cannot be used." : check.problem);
        return;
    }
    if (!controller_->writeDataFolderSetting(check.root))
        os::showMessage("Error Saving to Registry!", "Error!");
}

}  // namespace editor
