// Cost of drawing the GUI kit's window into its pixel buffer, which bounds how often a backend
// can afford to redraw on idle.
//
// Method: a headless frame of 927 x 524 with an opaque background picture, 20 film-strip knobs
// of 44 x 44 (93 frames, half-transparent pixels so every one blends), 6 value displays with
// Liberation Sans text over the picture and 8 option menus showing their titles, laid out in a grid.
//   - BM_GuiFullRedraw: the whole window drawn again (the first showing, or after a page closes);
//   - BM_GuiOneKnobRedraw: one knob's value changes and only its rectangle is redrawn (a drag);
//   - BM_GuiAllKnobsRedraw: all 20 knobs change at once (a program change), one area each.
// Items processed are frames drawn, so the report reads as redraws per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Knob.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/headless/HeadlessWindow.h"

namespace {

constexpr int kWidth = 927, kHeight = 524, kFrames = 93, kSide = 44;

std::shared_ptr<const gui::FontFace> face(const char* name)
{
    std::ifstream in(std::string("/usr/share/fonts/truetype/liberation2/") + name, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return gui::FontFace::fromBytes(std::as_bytes(std::span(bytes)));
}

gui::CBitmap picture(int width, int height, bool translucent)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(translucent ? x * 6 : 255)});
    return gui::CBitmap(width, height, std::move(rgba));
}

struct Listener : gui::CControlListener, gui::EditorInterface {
    void valueChanged(gui::CControl*) override {}
    void beginEdit(int32_t) override {}
    void endEdit(int32_t) override {}
};

struct Window {
    Listener listener;
    gui::CBitmap background = picture(kWidth, kHeight, false);
    gui::CBitmap strip = picture(kSide, kSide * kFrames, true);
    gui::CFrame frame{{0, 0, double(kWidth), double(kHeight)}, &listener};
    gui::HeadlessWindow window{frame};
    std::vector<gui::CAnimKnob*> knobs;

    Window()
    {
        frame.setFonts({face("LiberationSans-Regular.ttf"), face("LiberationSans-Bold.ttf")});
        frame.setBackground(&background);
        for (int k = 0; k < 20; ++k) {
            const double x = 40 + (k % 10) * 88, y = 100 + (k / 10) * 140;
            knobs.push_back(frame.add(std::make_unique<gui::CAnimKnob>(gui::CRect{x, y, x + kSide, y + kSide},
                                                                       &listener, k, kFrames, kSide, &strip)));
        }
        for (int d = 0; d < 6; ++d) {
            const gui::CRect r{40 + d * 140.0, 160, 84 + d * 140.0, 179};
            auto display = std::make_unique<gui::CParamDisplay>(r, &background);
            display->setBackOffset(r.topLeft());
            display->setTransparency(true);
            display->setValue(0.25f * d);
            frame.add(std::move(display));
        }
        for (int m = 0; m < 8; ++m) {
            auto menu = std::make_unique<gui::COptionMenu>(gui::CRect{40 + m * 110.0, 420, 126 + m * 110.0, 442},
                                                           &listener, 60 + m);
            for (const char* title : {"None", "Low", "Medium", "High"})
                menu->addEntry(title);
            menu->setCurrent(m % 4);
            menu->setBackColor({0, 0, 0, 0});
            frame.add(std::move(menu));
        }
        window.render();
    }
};

void BM_GuiFullRedraw(benchmark::State& state)
{
    Window w;
    for (auto _ : state) {
        w.frame.redrawAll();
        benchmark::DoNotOptimize(w.frame.getPixels().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuiFullRedraw);

void BM_GuiOneKnobRedraw(benchmark::State& state)
{
    Window w;
    float value = 0;
    for (auto _ : state) {
        value = value >= 1 ? 0 : value + 0.01f;
        w.knobs[7]->setValue(value);
        w.frame.idle();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuiOneKnobRedraw);

void BM_GuiAllKnobsRedraw(benchmark::State& state)
{
    Window w;
    float value = 0;
    for (auto _ : state) {
        value = value >= 1 ? 0 : value + 0.01f;
        for (gui::CAnimKnob* knob : w.knobs)
            knob->setValue(value);
        w.frame.idle();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuiAllKnobsRedraw);

}  // namespace
