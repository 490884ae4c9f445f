#include "editor/Editor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "editor/CAboutPage.h"
#include "editor/CPathDialogue.h"
#include "editor/CRightMenu.h"
#include "editor/EditorHook.h"
#include "editor/PanelLayout.h"
#include "dsp/Truncate.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/ParamDisplay.h"
#include "platform/gui/headless/HeadlessWindow.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Resources.h"

namespace editor {

namespace {

std::unique_ptr<gui::CBitmap> loadPicture(int32_t id)
{
    return std::make_unique<gui::CBitmap>(os::findResource(os::kPictureResourceType, id));
}

std::shared_ptr<const gui::FontFace> loadFont(int id)
{
    return gui::FontFace::fromBytes(os::findResource(os::kFontResourceType, id));
}

bool isParameter(int tag) { return tag >= 0 && tag < kParameterCount; }

struct PictureSize {
    int width = 0, height = 0;
};

/// The size a PNG file's header gives (its first chunk, IHDR); 0 x 0 for bytes that are no PNG.
PictureSize pictureSize(std::span<const std::byte> png)
{
    constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::size_t kWidthAt = 16, kHeightAt = 20, kMaxSide = 16384;
    if (png.size() < kHeightAt + 4)
        return {};
    for (std::size_t i = 0; i < sizeof kSignature; ++i)
        if (std::to_integer<unsigned char>(png[i]) != kSignature[i])
            return {};
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | std::to_integer<std::uint32_t>(png[at + i]);
        return v;
    };
    const std::uint32_t width = word(kWidthAt), height = word(kHeightAt);
    if (width > kMaxSide || height > kMaxSide)
        return {};
    return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

// --- life ---

Editor::Editor(vst::AudioEffect* effect, std::unique_ptr<EditorController> controller)
    : AEffGUIEditor(effect), controller_(std::move(controller))
{
    emptyBitmap_ = std::make_unique<gui::CBitmap>();
    // What the host is told before and after the first open: the window picture's size, read from
    // its header. The pictures and fonts themselves are decoded at the first open, so that a host
    // that only makes instances (a plug-in scan, a project of many) pays nothing for them.
    const PictureSize size = pictureSize(os::findResource(os::kPictureResourceType, os::kWindowPicture));
    rect_ = {0, 0, static_cast<int16_t>(size.height), static_cast<int16_t>(size.width)};
    // The kit's knobs follow straight mouse movement (its linear mode) without being asked.
    suppressEvents_ = true;
}

Editor::~Editor()
{
    // The instrument is going: a gesture cut short by the window's end is not reported.
    ending_ = true;
    close();
    releaseRetired(true);
}

bool Editor::open(void* parentWindow)
{
    if (frame_)
        close();
    systemWindow_ = parentWindow;
    suppressEvents_ = true;
    releaseRetired();
    posted_.clear();

    loadWindowResources();
    const gui::CRect size{0, 0, double(background_->width()), double(background_->height())};
    gui::EditorInterface* gestures = this;
    frame_ = std::make_unique<gui::CFrame>(size, gestures);
    frame_->setBackground(background_.get());
    frame_->setFonts(fonts_);
    headless_ = std::make_unique<gui::HeadlessWindow>(*frame_);
    hosted_ = gui::openHostedWindow(*frame_, parentWindow);
    windowOpen_.store(true, std::memory_order_release);

    buildControls();
    buildParameterMenus();
    buildProgramMenus();
    // Without a data folder the window opens asking for one.
    if (controller_->dataFolderMissing())
        frame_->setModalView(pathDialogue_.get());

    programChanged_ = showAbout_ = showPathDialogue_ = false;
    suppressEvents_.store(false, std::memory_order_release);
    applyControllerMarks();
    return true;
}

void Editor::close()
{
    // A message the user has not answered yet is shown again at the next open.
    if (box_ && !box_->isFinished())
        waiting_.push_front(std::move(shown_));
    systemWindow_ = nullptr;
    suppressEvents_.store(true, std::memory_order_release);
    windowOpen_.store(false, std::memory_order_release);
    Retired window{std::move(frame_), std::move(headless_), std::move(hosted_), std::move(aboutPage_),
                   std::move(pathDialogue_), std::move(box_)};
    if (window.frame && window.frame->inUse()) {
        // A menu or a box waits, or the window's own code called: its loops end and it leaves the
        // screen now. Loops suspended between host calls finish here; code further up the call
        // stack still uses the frame, which is released once that code has returned.
        window.frame->endModalLoops();
        if (window.hosted)
            window.hosted->close();
    }
    if (window.frame && window.frame->inUse())
        retired_.push_back(std::move(window));
    else
        release(std::move(window));
    optionsMenu_ = presetMenu_ = nullptr;
    slots_ = {};
    soundSetMenu_ = pitchDeviationMenu_ = toneDeviationMenu_ = scaleMenu_ = rootMenu_ = splitNoteMenu_ = nullptr;
    listedSoundSets_.clear();
    posted_.clear();
}

void Editor::release(Retired window)
{
    if (window.frame) {
        // The page and the dialogue are the editor's own: out of the frame before it goes.
        window.frame->setModalView(nullptr);
        if (window.aboutPage)
            window.frame->removeView(window.aboutPage.get());
        if (window.box)
            window.frame->closePopup(window.box.get());
    }
    window.box.reset();
    window.pathDialogue.reset();
    window.aboutPage.reset();
    window.hosted.reset();
    window.headless.reset();
    // The frame releases every view it holds.
    window.frame.reset();
}

void Editor::releaseRetired(bool force)
{
    // Taken out first: a release may reach the host (an edit gesture ending), which may call in again.
    std::vector<Retired> windows = std::move(retired_);
    retired_.clear();
    for (Retired& window : windows) {
        if (force || !window.frame->inUse())
            release(std::move(window));
        else
            retired_.push_back(std::move(window));
    }
}

// --- messages ---

void Editor::post(const char* text, const char* title)
{
    if (waiting_.size() < kMaxWaitingMessages)
        waiting_.push_back({text, title});
}

bool Editor::ask(const char* text, const char* title, bool& answer)
{
    if (!frame_ || (!hosted_ && (!headless_ || headless_->pendingSteps() == 0)))
        return false;
    answer = gui::runMessageBox(*frame_, text, title, gui::MessageButtons::yesNo);
    return true;
}

void Editor::showNextMessage()
{
    if (box_ && !box_->isFinished())
        return;
    if (box_) {
        frame_->closePopup(box_.get());
        box_.reset();
    }
    Message next;
    if (!waiting_.empty()) {
        next = std::move(waiting_.front());
        waiting_.pop_front();
    } else if (!controller_->takeMessage(next.text, next.title)) {
        return;
    }
    shown_ = std::move(next);
    box_ = std::make_unique<gui::MessageBoxView>(frame_->getViewSize(), shown_.text, shown_.title,
                                                 gui::MessageButtons::ok);
    frame_->openPopup(box_.get());
}

// --- pictures ---

void Editor::loadWindowResources()
{
    if (background_)
        return;
    background_ = loadPicture(os::kWindowPicture);
    aboutBitmap_ = loadPicture(os::kAboutPicture);
    pictureLoads_ += 2;
    fonts_ = {loadFont(os::kFontRegular), loadFont(os::kFontBold)};
}

gui::CBitmap* Editor::getBitmap(int32_t id)
{
    if (id == 0)
        return nullptr;
    for (BitmapCacheEntry& entry : bitmapCache_) {
        if (entry.resourceId == id)
            return entry.bitmap.get();
        if (entry.resourceId == -1) {
            entry.bitmap = loadPicture(id);
            entry.resourceId = id;
            ++pictureLoads_;
            return entry.bitmap.get();
        }
    }
    os::showMessage("Bitmap Alocation Error!", "Error!");
    return bitmapCache_[0].bitmap.get();
}

// --- values from the views ---

void Editor::valueChanged(gui::CControl* control)
{
    if (!control || suppressEvents_.load(std::memory_order_acquire))
        return;
    // What the command raises belongs to this window.
    const os::MessageScope messages(this);
    if (pathDialogue_ && control == pathDialogue_.get()) {
        confirmPath();
        return;
    }
    const int32_t tag = control->getTag();
    const float value = control->getValue();
    if (isParameter(tag))
        controller_->setParameterAutomated(tag, value);
    else
        runCommand(tag, value);
    if (tag == panel::tag::PresetMenu && presetMenu_) {
        controller_->setProgram(presetMenu_->getCurrentIndex());
        if (gui::COptionMenu* program = programMenu())
            program->setCurrent(presetMenu_->getCurrentIndex(false), false);
    } else if (tag == panel::tag::ProgramMenu && presetMenu_) {
        auto* program = static_cast<gui::COptionMenu*>(control);
        presetMenu_->setCurrent(program->getCurrentIndex(false), false);
        controller_->setProgram(program->getCurrentIndex(false));
    }
    // The about page and the negative tags of the data path dialogue reach nobody.
    control->setDirty(true);
}

void Editor::runCommand(int32_t tag, float value)
{
    switch (tag) {
    case panel::tag::OptionsMenu: runOption(value); break;
    case panel::tag::LearnOverlay: {
        // The covered control's tag, plus the offset when the choice was to forget.
        const bool forget = value >= VstGraph::CRightMenu::kForgetOffset;
        const int index =
            dsp::truncatedInto(forget ? value - VstGraph::CRightMenu::kForgetOffset : value, -1, kParameterCount);
        if (forget)
            controller_->forgetController(index);
        else
            controller_->learnController(index);
        break;
    }
    case panel::tag::SoundSetMenu:
        controller_->chooseSoundSet(dsp::truncatedInto(value, -1, static_cast<int>(listedSoundSets_.size())));
        break;
    // The scale is chosen at the next idle, as the instrument's own changes are applied.
    case panel::tag::ScaleMenu: posted_.post(static_cast<std::size_t>(tag), value); break;
    default: break;  // the program menus are the caller's; the about page and the dialogue's fields reach nobody
    }
}

void Editor::beginEdit(int32_t tag)
{
    if (!isParameter(tag) || suppressEvents_.load(std::memory_order_acquire))
        return;
    editing_[static_cast<std::size_t>(tag)] = true;
    controller_->beginEdit(tag);
}

void Editor::endEdit(int32_t tag)
{
    // Only a gesture the host heard begin ends for it, then even when the window closes under it.
    if (!isParameter(tag) || !editing_[static_cast<std::size_t>(tag)])
        return;
    editing_[static_cast<std::size_t>(tag)] = false;
    if (!ending_)
        controller_->endEdit(tag);
}

// --- values from the instrument ---

void Editor::setParameter(vst::int32 index, float value)
{
    // Any thread: a store and a mark, nothing else.
    if (suppressEvents_.load(std::memory_order_acquire) || !windowOpen_.load(std::memory_order_acquire))
        return;
    if (index >= 0 && index < kParameterCount)
        posted_.post(static_cast<std::size_t>(index), value);
}

void Editor::idle()
{
    if (!frame_) {
        releaseRetired();
        return;
    }
    // While a menu or a box waits across host calls, its views stay as they are (a menu's items
    // are not rebuilt under it): what the instrument changed meanwhile is applied once it closes.
    if (!frame_->inModalLoop()) {
        applyPosted();
        applyControllerMarks();
        if (programChanged_.exchange(false, std::memory_order_acq_rel))
            applyProgramMenus();
        if (std::exchange(showAbout_, false))
            showEditorPage(qrv::option::About);
        if (std::exchange(showPathDialogue_, false))
            showEditorPage(qrv::option::DataPath);
        showNextMessage();
    }
    if (hosted_)
        hosted_->idle();  // the window's input, then the frame's idle, then the pixels shown
    else
        frame_->idle();
}

void Editor::applyPosted()
{
    posted_.drain([this](std::size_t index, float value) {
        updateIndexViews(static_cast<int>(index), value);
        updateSlot(static_cast<int>(index), value);
    });
}

void Editor::updateSlot(int index, float value)
{
    if (index < 0 || index >= kSlotCount)
        return;
    const ControlSlot& s = slots_[static_cast<std::size_t>(index)];
    if (!s.active)
        return;
    if (s.display)
        s.display->setValue(value);
    if (s.control)
        s.control->setValue(value);
}

void Editor::applyControllerMarks()
{
    for (int index = 0; index < kParameterCount; ++index)
        if (VstGraph::CRightMenu* overlay = slots_[static_cast<std::size_t>(index)].overlay)
            overlay->setMarkedController(controller_->learnedController(index));
}

// --- host requests ---

bool Editor::onWheel(float distance)
{
    return frame_ && std::isfinite(distance) && frame_->onWheel(distance);
}

vst::intptr Editor::vendorSpecific(vst::int32 index, vst::intptr value, void* ptr, float)
{
    if (index != hook::kEditorHook || !frame_ || !headless_ || !ptr)
        return 0;
    switch (static_cast<int32_t>(value)) {
    case hook::kWritePng:
        idle();
        return headless_->writePng(static_cast<const char*>(ptr)) ? 1 : 0;
    case hook::kMouse: {
        const auto& event = *static_cast<const hook::MouseEvent*>(ptr);
        const gui::CPoint where{event.x, event.y};
        switch (event.action) {
        case hook::MouseAction::down: headless_->mouseDown(where, event.buttons); break;
        case hook::MouseAction::move: headless_->mouseMove(where, event.buttons); break;
        case hook::MouseAction::up: headless_->mouseUp(where, event.buttons); break;
        case hook::MouseAction::wheel: headless_->wheel(where, event.distance, event.buttons); break;
        default: return 0;
        }
        return 1;
    }
    case hook::kKey: {
        const auto& press = *static_cast<const hook::KeyPress*>(ptr);
        headless_->key(gui::KeyEvent{press.character, static_cast<gui::VirtualKey>(press.virtualKey), press.modifiers});
        return 1;
    }
    case hook::kChooseNext: {
        if (hosted_)
            return 0;
        const std::int32_t position = *static_cast<const std::int32_t*>(ptr);
        headless_->whenModal([position](gui::HeadlessWindow& window) { window.chooseMenuItem(position); });
        return 1;
    }
    case hook::kMessageText: {
        idle();
        if (!box_)
            return 0;
        auto& message = *static_cast<hook::MessageText*>(ptr);
        const std::size_t length = std::min(shown_.text.size(), sizeof message.text - 1);
        shown_.text.copy(message.text, length);
        message.text[length] = '\0';
        return 1;
    }
    case hook::kFailedWindowRequests:
        if (!hosted_)
            return 0;
        *static_cast<std::uint64_t*>(ptr) = hosted_->failedRequests();
        return 1;
    default:
        return 0;
    }
}

}  // namespace editor
