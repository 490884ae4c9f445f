#include "GuiFixtures.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace guitest {

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/liberation2/";

std::shared_ptr<const gui::FontFace> loadFace(const std::string& name)
{
    std::ifstream in(kFontFolder + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto face = gui::FontFace::fromBytes(std::as_bytes(std::span(bytes)));
    if (!face)
        throw std::runtime_error("font " + name + " is missing: install fonts-liberation2");
    return face;
}

}  // namespace

const gui::FontSet& liberationFonts()
{
    static const gui::FontSet fonts{loadFace("LiberationSans-Regular.ttf"), loadFace("LiberationSans-Bold.ttf")};
    return fonts;
}

gui::CColor frameColor(int frame)
{
    return {static_cast<uint8_t>(frame), static_cast<uint8_t>(255 - frame), 77, 255};
}

gui::CBitmap filmStrip(int frames, int width, int frameHeight)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < frames * frameHeight; ++y) {
        for (int x = 0; x < width; ++x) {
            const gui::CColor c = frameColor(y / frameHeight);
            rgba.insert(rgba.end(), {c.red, c.green, c.blue, c.alpha});
        }
    }
    return gui::CBitmap(width, frames * frameHeight, std::move(rgba));
}

gui::CColor patternColor(int x, int y)
{
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x ^ y) & 0xFF), 255};
}

gui::CBitmap patternBitmap(int width, int height)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const gui::CColor c = patternColor(x, y);
            rgba.insert(rgba.end(), {c.red, c.green, c.blue, c.alpha});
        }
    }
    return gui::CBitmap(width, height, std::move(rgba));
}

void Recorder::valueChanged(gui::CControl* control)
{
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, control->getValue()).ptr;
    log.push_back("value " + std::to_string(control->getTag()) + " " + std::string(number, end));
}

Window::Window(double width, double height) : frame({0, 0, width, height}, &recorder), window(frame)
{
    frame.setFonts(liberationFonts());
}

}  // namespace guitest
