// The parameter menus (sound set, pitch and tone deviation, scale, root, split note) and how the
// instrument's changes reach the menus and displays.
#include <cstdio>
#include <string_view>

#include "editor/Editor.h"
#include "editor/PanelLayout.h"
#include "editor/ValueText.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/Utf8.h"

namespace editor {

namespace {

constexpr gui::CColor kInkColor{32, 32, 16, 255};
constexpr int32_t kLongListColumn = 32;  // items per column of the sound-set and scale lists
constexpr int32_t kOctaveColumn = 12;    // the split note list: one octave a column
constexpr int kSplitNoteOctaves = 7;     // items 0 ... 83 stand for the MIDI notes 24 ... 107
/// The deviation menus' codes: positions 2 ... 5 of their items.
constexpr int32_t kDeviationNone = 2;
/// A sound set is listed without its folder's two-digit code and hyphen, in at most this many characters.
constexpr size_t kSoundSetCodeLength = 3;
constexpr size_t kSoundSetTitleLength = 22;
constexpr int kPitchDeviation = param::PitchDeviation, kToneDeviation = param::ToneDeviation,
              kRoot = param::MicroTuningRoot, kSplitNote = param::DroneSplitNote, kSoundSet = param::SoundSet;
constexpr int kPitchTune = param::PitchTune, kFineTune = param::FineTune, kOffset = param::PitchEnveOffset;

gui::CRect rectOf(int tag)
{
    const panel::Rect r = panel::kViews[panel::findView(panel::ViewKind::menu, tag)].rect;
    return {r.left, r.top, r.right, r.bottom};
}

/// Characters first ... first + count - 1 (counted from 0) of a UTF-8 text, whole characters only.
std::string characters(std::string_view text, size_t first, size_t count)
{
    size_t start = 0;
    for (size_t i = 0; i < first && start < text.size(); ++i)
        start = gui::utf8::next(text, start);
    size_t end = start;
    for (size_t i = 0; i < count && end < text.size(); ++i)
        end = gui::utf8::next(text, end);
    return std::string(text.substr(start, end - start));
}

}  // namespace

void Editor::buildParameterMenus()
{
    buildSoundSetMenu();

    // The menus that only pop up: the picture draws their buttons. Every list marks its current item.
    auto silentMenu = [&](int tag) {
        auto menu = std::make_unique<gui::COptionMenu>(rectOf(tag), this, tag, emptyBitmap_.get(),
                                                       gui::kNoTextStyle | gui::kNoFrame | gui::kCheckStyle);
        return menu;
    };
    auto deviationMenu = [&](int tag, const char* title) {
        auto menu = silentMenu(tag);
        for (const char* item : {title, "-", "None", "Low", "Medium", "High"})
            menu->addEntry(item);
        menu->setCurrent(wholePart(live(tag)));
        return frame_->add(std::move(menu));
    };
    pitchDeviationMenu_ = deviationMenu(kPitchDeviation, "Pitch Deviation");
    toneDeviationMenu_ = deviationMenu(kToneDeviation, "Tone Deviation");

    auto scales = silentMenu(panel::tag::ScaleMenu);
    for (std::string& name : controller_->scaleNames())
        scales->addEntry(std::move(name));
    scales->setCurrent(controller_->scaleIndexOfProgram());
    scales->setNbItemsPerColumn(kLongListColumn);
    scaleMenu_ = frame_->add(std::move(scales));

    auto roots = silentMenu(kRoot);
    for (const char* name : kNoteNames)
        roots->addEntry(name);
    roots->setCurrent(wholePart(live(kRoot)));
    rootMenu_ = frame_->add(std::move(roots));

    auto split =
        std::make_unique<gui::COptionMenu>(rectOf(kSplitNote), this, kSplitNote, emptyBitmap_.get(), gui::kCheckStyle);
    for (int octave = 0; octave < kSplitNoteOctaves; ++octave)
        for (const char* name : kNoteNames) {
            char title[8];
            std::snprintf(title, sizeof title, "%s%d", name, octave);
            split->addEntry(title);
        }
    split->setCurrent(wholePart(live(kSplitNote)));
    split->setNbItemsPerColumn(kOctaveColumn);
    split->setFont(gui::kNormalFontSmall);
    split->setFontColor(kInkColor);
    split->setTextShortening(true);
    splitNoteMenu_ = frame_->add(std::move(split));
}

void Editor::buildSoundSetMenu()
{
    auto menu = std::make_unique<gui::COptionMenu>(rectOf(panel::tag::SoundSetMenu), this, panel::tag::SoundSetMenu,
                                                   emptyBitmap_.get(), gui::kCheckStyle);
    listedSoundSets_ = controller_->soundSets();
    for (const SoundSetItem& set : listedSoundSets_)
        menu->addEntry(characters(set.folderName, kSoundSetCodeLength, kSoundSetTitleLength));
    menu->setNbItemsPerColumn(kLongListColumn);
    menu->setFont(gui::kNormalFont);
    menu->setFontColor(kInkColor);
    menu->setTextShortening(true);  // a long name shows its beginning and its end
    soundSetMenu_ = frame_->add(std::move(menu));
    selectSoundSetOfCode(live(kSoundSet));
}

void Editor::selectSoundSetOfCode(float code)
{
    // The last listed set with that code wins, as every match is set in turn.
    for (size_t position = 0; position < listedSoundSets_.size(); ++position)
        if (static_cast<float>(listedSoundSets_[position].code) == code)
            soundSetMenu_->setCurrent(static_cast<int32_t>(position));
}

void Editor::updateIndexViews(int index, float value)
{
    auto display = [&](int tag) { return slots_[static_cast<std::size_t>(tag)].display; };
    switch (index) {
    case kOffset:
        if (gui::CParamDisplay* d = display(panel::tag::PitchEnvelopeOffset))
            d->setValue(pitchEnvelopeOffset(live(kOffset)));
        break;
    case kFineTune:
    case kPitchTune:
        if (gui::CParamDisplay* d = display(panel::tag::TotalTuning))
            d->setValue(totalTuning(live(kPitchTune), live(kFineTune)));
        break;
    case kSplitNote:
        splitNoteMenu_->setCurrent(wholePart(live(kSplitNote)));
        break;
    case kPitchDeviation:
    case kToneDeviation: {
        gui::COptionMenu* menu = index == kPitchDeviation ? pitchDeviationMenu_ : toneDeviationMenu_;
        menu->setCurrent(wholePart(live(index)));
        // Codes below the first one, the title item's 0 included, mean no deviation.
        if (value < kDeviationNone)
            menu->setCurrent(kDeviationNone);
        break;
    }
    case kRoot:
        rootMenu_->setCurrent(wholePart(value));
        break;
    case kSoundSet:
        selectSoundSetOfCode(value);
        break;
    case panel::tag::ScaleMenu: {
        const int position = wholePart(value);
        if (position >= 0 && position < scaleMenu_->getNbEntries())
            controller_->selectScale(position);
        break;
    }
    default:
        break;
    }
}

}  // namespace editor
