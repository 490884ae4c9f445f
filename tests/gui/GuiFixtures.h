// Fixtures of the GUI kit's tests: the Liberation fonts, pictures whose pixels say what was drawn,
// a listener that logs what controls report, and a frame on the headless backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Control.h"
#include "platform/gui/Frame.h"
#include "platform/gui/headless/HeadlessWindow.h"

namespace guitest {

/// Liberation Sans regular and bold from the system's fonts (fonts-liberation2).
const gui::FontSet& liberationFonts();

/// A film strip of frames stacked vertically, frame k filled with frameColor(k).
gui::CBitmap filmStrip(int frames, int width, int frameHeight);
gui::CColor frameColor(int frame);
/// A picture whose every pixel differs from its neighbours: red = x, green = y, blue = x ^ y.
gui::CBitmap patternBitmap(int width, int height);
gui::CColor patternColor(int x, int y);

/// Logs "value <tag> <value>", "begin <tag>" and "end <tag>" in the order they arrive.
struct Recorder : gui::CControlListener, gui::EditorInterface {
    std::vector<std::string> log;
    void valueChanged(gui::CControl* control) override;
    void beginEdit(int32_t tag) override { log.push_back("begin " + std::to_string(tag)); }
    void endEdit(int32_t tag) override { log.push_back("end " + std::to_string(tag)); }
};

/// A frame of width x height on the headless backend with the Liberation fonts, reporting to a Recorder.
struct Window {
    explicit Window(double width = 200, double height = 120);
    Recorder recorder;
    gui::CFrame frame;
    gui::HeadlessWindow window;
};

}  // namespace guitest
