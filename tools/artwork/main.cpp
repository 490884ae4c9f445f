// qrv-artwork: draws the editor's six pictures into PNG files, the same bytes on every run.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/artwork/Pictures.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// arguments were wrong.
void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-artwork REGULAR.ttf BOLD.ttf OUTPUT_FOLDER\n"
        "Draws the editor's pictures with the two font files (Liberation Sans regular and bold) into\n"
        "OUTPUT_FOLDER, which must exist:\n"
        "  Window.png     927 x 524  the window with every caption\n"
        "  About.png      927 x 524  the about page\n"
        "  Knob.png        44 x 4092 the knob, 93 frames of 44 x 44 turning over 270 degrees\n"
        "  Switch.png      22 x 44   the lamp switch, dark over lit\n"
        "  DroneMode.png   99 x 105  SYNC, FREE, TO SPLIT in frames of 99 x 35\n"
        "  MonoMode.png    99 x 105  LEGATO, ALTERNE, RETRIGGER in frames of 99 x 35\n",
        out);
}

}  // namespace

// Returns 0 when everything was written, 1 when a font could not be read or a picture not written,
// and 2 for a wrong number of arguments.
int main(int argc, char** argv)
{
    using namespace artwork;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc != 4) {
        usage(stderr);
        return 2;
    }
    // Declared before the canvases so that it is destroyed after them. No message is needed on
    // failure, as the loading code has already printed one.
    const Fonts fonts(argv[1], argv[2]);
    if (!fonts.ok())
        return 1;
    const std::string folder = std::string(argv[3]) + "/";
    bool ok = true;
    {
        // Each picture has its own block, so its surface is freed before the next one is made.
        Canvas window(layout::kWindowWidth, layout::kWindowHeight);
        drawWindow(window, fonts);
        // The write stands on the left of && so that it runs even after an earlier failure. One
        // bad file does not stop the others, yet ok stays false.
        ok = window.writePng(folder + "Window.png") && ok;
    }
    {
        Canvas about(layout::kWindowWidth, layout::kWindowHeight);
        drawAboutPage(about, fonts);
        ok = about.writePng(folder + "About.png") && ok;
    }
    {
        // The frames are stacked, so the strip is 44 wide and 44 * 93 = 4092 high.
        Canvas knob(layout::kKnobSize, layout::kKnobSize * layout::kKnobFrames);
        drawKnobStrip(knob);
        ok = knob.writePng(folder + "Knob.png") && ok;
    }
    {
        Canvas lamp(layout::kSwitchSize, 2 * layout::kSwitchSize);
        drawSwitch(lamp);
        ok = lamp.writePng(folder + "Switch.png") && ok;
    }
    {
        Canvas drone(layout::kModeButtonWidth, 3 * layout::kModeButtonHeight);
        // The captions fill the frames from top to bottom, so their order has to match the order
        // of the modes.
        drawModeButton(drone, fonts, {"SYNC", "FREE", "TO SPLIT"});
        ok = drone.writePng(folder + "DroneMode.png") && ok;
    }
    {
        Canvas mono(layout::kModeButtonWidth, 3 * layout::kModeButtonHeight);
        drawModeButton(mono, fonts, {"LEGATO", "ALTERNE", "RETRIGGER"});
        ok = mono.writePng(folder + "MonoMode.png") && ok;
    }
    return ok ? 0 : 1;
}
