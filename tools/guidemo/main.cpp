// qrv-guidemo: a window with one of every control of the GUI kit, drawn by the headless backend
// and written as PNG files - the window, the window with a menu and its submenu open, and a
// message box - so the kit's drawing can be looked at without a host.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Buttons.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Knob.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/headless/HeadlessWindow.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 300;
constexpr int kKnobFrames = 61;
constexpr int kKnobSide = 44;
constexpr double kPi = 3.14159265358979;
constexpr gui::CColor kInk{32, 32, 16, 255};

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: qrv-guidemo [--out FOLDER] [--fonts FOLDER] [--artwork FOLDER]\n"
                 "Draws a window with every control of the GUI kit and writes guidemo-window.png,\n"
                 "guidemo-menu.png and guidemo-message.png into FOLDER (default: the current folder).\n"
                 "--fonts names the folder of LiberationSans-Regular.ttf and -Bold.ttf\n"
                 "(default /usr/share/fonts/truetype/liberation2). --artwork names a folder of\n"
                 "Knob.png (frames of 44 x 44), Switch.png and MonoMode.png to draw the controls with\n"
                 "instead of the demo's own pictures.\n");
}

std::shared_ptr<const gui::FontFace> loadFace(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return gui::FontFace::fromBytes(std::as_bytes(std::span(bytes)));
}

/// The picture of a PNG file; one without an image when the file is missing or damaged.
gui::CBitmap loadPng(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return gui::CBitmap(std::as_bytes(std::span(bytes)));
}

gui::CBitmap toBitmap(const gui::PixelBuffer& pixels)
{
    const uint8_t* first = pixels.data();
    return gui::CBitmap(pixels.width(), pixels.height(),
                        std::vector<uint8_t>(first, first + size_t(pixels.width()) * pixels.height() * 4));
}

/// The window picture: a panel with a title and boxed captions.
gui::CBitmap drawBackground(const gui::FontSet& fonts)
{
    gui::PixelBuffer pixels(kWidth, kHeight);
    gui::CDrawContext context(pixels, fonts);
    for (int y = 0; y < kHeight; ++y) {
        const auto shade = static_cast<uint8_t>(200 - y * 40 / kHeight);
        context.fillRect({0, double(y), double(kWidth), double(y + 1)}, {shade, shade, uint8_t(shade - 20), 255});
    }
    context.frameRect({0, 0, double(kWidth), double(kHeight)}, {60, 60, 50, 255}, 3);
    context.drawString("GUI KIT DEMO", {0, 6, double(kWidth), 30}, {16, gui::FontStyle::bold, nullptr}, kInk);
    const struct {
        gui::CRect box;
        const char* caption;
    } boxes[] = {{{14, 40, 234, 150}, "KNOBS AND SWITCHES"},
                 {{246, 40, 466, 150}, "DISPLAYS"},
                 {{14, 162, 466, 286}, "MENUS AND TEXT"}};
    for (const auto& b : boxes) {
        context.frameRect(b.box, {90, 90, 70, 255}, 1);
        context.drawString(b.caption, {b.box.left, b.box.top + 2, b.box.right, b.box.top + 16}, gui::kNormalFontSmall,
                           kInk);
    }
    return toBitmap(pixels);
}

/// A knob film strip: a dark disc with a pointer sweeping 270 degrees over the frames.
gui::CBitmap drawKnobStrip(const gui::FontSet& fonts)
{
    gui::PixelBuffer pixels(kKnobSide, kKnobSide * kKnobFrames);
    gui::CDrawContext context(pixels, fonts);
    for (int f = 0; f < kKnobFrames; ++f) {
        const double cx = kKnobSide / 2.0, cy = f * kKnobSide + kKnobSide / 2.0;
        for (int y = 0; y < kKnobSide; ++y)
            for (int x = 0; x < kKnobSide; ++x) {
                const double d = std::hypot(x + 0.5 - cx, f * kKnobSide + y + 0.5 - cy);
                const double cover = std::clamp(17.5 - d, 0.0, 1.0);
                if (cover > 0)
                    pixels.blendPixel(x, f * kKnobSide + y, {50, 50, 56, 255}, int(cover * 255));
            }
        const double angle = (-135.0 + 270.0 * f / (kKnobFrames - 1)) * kPi / 180.0;
        context.drawLine({cx + 5 * std::sin(angle), cy - 5 * std::cos(angle)},
                         {cx + 15 * std::sin(angle), cy - 15 * std::cos(angle)}, {250, 200, 90, 255}, 2.5);
    }
    return toBitmap(pixels);
}

/// Two lamp frames, dark on top and lit below.
gui::CBitmap drawLampStrip(const gui::FontSet& fonts)
{
    gui::PixelBuffer pixels(22, 44);
    gui::CDrawContext context(pixels, fonts);
    context.fillRect({4, 4, 18, 18}, {70, 20, 20, 255});
    context.fillRect({4, 26, 18, 40}, {255, 60, 40, 255});
    return toBitmap(pixels);
}

/// Three caption frames for the animation button.
gui::CBitmap drawModeStrip(const gui::FontSet& fonts)
{
    gui::PixelBuffer pixels(99, 105);
    gui::CDrawContext context(pixels, fonts);
    const char* captions[] = {"LEGATO", "ALTERNE", "RETRIGGER"};
    for (int f = 0; f < 3; ++f) {
        const gui::CRect r{2, f * 35.0 + 2, 97, f * 35.0 + 33};
        context.fillRect(r, {40, 40, 44, 255});
        context.drawString(captions[f], r, {12, gui::FontStyle::bold, nullptr}, {240, 220, 160, 255});
    }
    return toBitmap(pixels);
}

bool centsText(float value, char* text, void*)
{
    std::snprintf(text, gui::kValueTextSize, "%d", static_cast<int>(200 * value - 100));
    return true;
}

struct Listener : gui::CControlListener, gui::EditorInterface {
    void valueChanged(gui::CControl*) override {}
    void beginEdit(int32_t) override {}
    void endEdit(int32_t) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path out = ".", fontFolder = "/usr/share/fonts/truetype/liberation2", artwork;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--fonts") && i + 1 < argc) {
            fontFolder = argv[++i];
        } else if (!std::strcmp(argv[i], "--artwork") && i + 1 < argc) {
            artwork = argv[++i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    gui::FontSet fonts{loadFace(fontFolder / "LiberationSans-Regular.ttf"),
                       loadFace(fontFolder / "LiberationSans-Bold.ttf")};
    if (!fonts.regular || !fonts.bold) {
        std::fprintf(stderr, "qrv-guidemo: no Liberation Sans in %s\n", fontFolder.string().c_str());
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(out, error);

    const gui::CBitmap background = drawBackground(fonts);
    gui::CBitmap knobStrip = drawKnobStrip(fonts), lamp = drawLampStrip(fonts), modes = drawModeStrip(fonts);
    if (!artwork.empty()) {
        knobStrip = loadPng(artwork / "Knob.png");
        lamp = loadPng(artwork / "Switch.png");
        modes = loadPng(artwork / "MonoMode.png");
        if (!knobStrip.hasImage() || !lamp.hasImage() || !modes.hasImage()) {
            std::fprintf(stderr, "qrv-guidemo: no readable Knob.png, Switch.png and MonoMode.png in %s\n",
                         artwork.string().c_str());
            return 1;
        }
    }
    const int knobFrames = knobStrip.height() / kKnobSide;
    Listener listener;
    gui::CFrame frame({0, 0, double(kWidth), double(kHeight)}, &listener);
    frame.setFonts(fonts);
    frame.setBackground(&background);
    gui::HeadlessWindow window(frame);

    // Knobs, a switch and the mode button.
    const float knobValues[] = {0.0f, 0.35f, 1.0f};
    for (int k = 0; k < 3; ++k) {
        const double x = 28 + k * 56;
        auto knob = std::make_unique<gui::CAnimKnob>(gui::CRect{x, 60, x + kKnobSide, 60.0 + kKnobSide}, &listener, k,
                                                     knobFrames, kKnobSide, &knobStrip);
        knob->setValue(knobValues[k]);
        frame.add(std::move(knob));
    }
    auto lampButton = std::make_unique<gui::COnOffButton>(gui::CRect{196, 72, 218, 94}, &listener, 7, &lamp);
    lampButton->setValue(1.0f);
    frame.add(std::move(lampButton));
    auto mode = std::make_unique<gui::CAutoAnimation>(gui::CRect{28, 110, 127, 145}, &listener, 3, &modes, 35.0);
    mode->setValue(1.0f / 3.0f);
    frame.add(std::move(mode));

    // Displays: the default text, a value-to-text procedure, an opaque one with a frame.
    const struct {
        gui::CRect r;
        float value;
        bool proc;
        bool opaque;
    } displays[] = {{{262, 64, 330, 83}, 0.5f, false, false},
                    {{342, 64, 400, 83}, 0.75f, true, false},
                    {{262, 100, 450, 124}, 13.0f, false, true}};
    for (const auto& d : displays) {
        auto display = std::make_unique<gui::CParamDisplay>(d.r, d.opaque ? nullptr : &background);
        display->setBackOffset(d.r.topLeft());
        display->setMin(-12);
        display->setMax(12);
        display->setFontColor(d.opaque ? gui::CColor{255, 255, 188, 255} : kInk);
        display->setTransparency(!d.opaque);
        display->setTextTransparency(!d.opaque);
        display->setBackColor({30, 40, 60, 255});
        display->setFrameColor({200, 200, 150, 255});
        if (d.proc) {
            display->setMin(0);
            display->setMax(1);
            display->setValueToStringProc(centsText);
        }
        display->setFont(d.opaque ? gui::kNormalFont : gui::kNormalFontSmall);
        display->setValue(d.value);
        frame.add(std::move(display));
    }

    // Menus: a program menu with a submenu, a menu showing its current item; a text field.
    auto programs = std::make_unique<gui::COptionMenu>(gui::CRect{28, 190, 196, 210}, &listener, 63);
    for (int i = 0; i < 40; ++i) {
        char title[40];
        std::snprintf(title, sizeof title, "%03d %s", i + 1, i % 3 ? "Sitar Drone" : "Init");
        programs->addEntry(title);
    }
    programs->setNbItemsPerColumn(20);
    programs->setCurrent(11);
    auto options = std::make_unique<gui::COptionMenu>(gui::CRect{28, 220, 196, 240}, &listener, 68, nullptr,
                                                      gui::kCheckStyle);
    for (const char* item : {"Save default bank", "Load factory bank", "About", "-"})
        options->addEntry(item);
    options->addEntry(std::unique_ptr<gui::COptionMenu>(static_cast<gui::COptionMenu*>(programs->newCopy().release())),
                      "Presets");
    options->setCurrent(2);
    options->setBackColor({0, 0, 0, 0});
    options->setFrameColor({90, 90, 70, 255});
    options->setFontColor(kInk);
    gui::COptionMenu* optionsMenu = frame.add(std::move(options));
    programs->setFontColor({255, 255, 255, 200});
    programs->setBackColor({20, 20, 20, 160});
    programs->setTextTransparency(false);
    frame.add(std::move(programs));
    auto field = std::make_unique<gui::CTextEdit>(gui::CRect{220, 190, 450, 212}, &listener, -1,
                                                  "click here before pasting the path");
    field->setBackColor({250, 250, 240, 255});
    field->setFrameColor({60, 60, 50, 255});
    field->setFontColor(kInk);
    gui::CTextEdit* text = frame.add(std::move(field));

    window.click({300, 200});
    window.key(gui::KeyEvent{'a', gui::VirtualKey::none, gui::kControl});
    window.type("/home/me/Audio");
    window.key(gui::VirtualKey::left, gui::kShift);
    window.key(gui::VirtualKey::left, gui::kShift);
    bool written = window.writePng((out / "guidemo-window.png").string());
    text->setText(text->getText());

    window.whenModal([](gui::HeadlessWindow& w) { w.chooseMenuItem(4); });
    window.whenModal([&](gui::HeadlessWindow& w) {
        w.mouseMove({0, 0}, 0);
        written = w.writePng((out / "guidemo-menu.png").string()) && written;
    });
    optionsMenu->popup();

    window.whenModal([&](gui::HeadlessWindow& w) {
        written = w.writePng((out / "guidemo-message.png").string()) && written;
        w.answerMessageBox(false);
    });
    gui::runMessageBox(frame, "Forget Learned MidiCC?\nEvery controller binding goes.", "Warning!",
                       gui::MessageButtons::yesNo);
    if (!written) {
        std::fprintf(stderr, "qrv-guidemo: cannot write into %s\n", out.string().c_str());
        return 1;
    }
    std::printf("qrv-guidemo: wrote guidemo-window.png, guidemo-menu.png and guidemo-message.png into %s\n",
                out.string().c_str());
    return 0;
}
