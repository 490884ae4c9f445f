// The editor's pictures and fonts as the library carries them: sizes, frame layouts, what each frame
// shows, captions and glass where the controls sit, and the artwork program drawing the same bytes.
#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/os/Resources.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top

    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    double luminance(int x, int y) const
    {
        const std::uint8_t* p = at(x, y);
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
};

std::optional<Picture> decode(std::span<const std::byte> bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
        return std::nullopt;
    return picture;
}

Picture resourcePicture(int id)
{
    const auto picture = decode(os::findResource(os::kPictureResourceType, id));
    if (!picture) {
        ADD_FAILURE() << "PNG resource " << id << " is missing or does not decode";
        return {};
    }
    return *picture;
}

bool opaque(const Picture& p)
{
    for (std::size_t i = 3; i < p.rgba.size(); i += 4)
        if (p.rgba[i] != 255)
            return false;
    return true;
}

// The direction of the knob's light pointer in one frame, in degrees clockwise from straight up.
std::optional<double> pointerAngle(const Picture& strip, int frame)
{
    double sumX = 0, sumY = 0;
    int count = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 44; ++x) {
            const std::uint8_t* p = strip.at(x, frame * 44 + y);
            const double dx = x + 0.5 - 22, dy = y + 0.5 - 22;
            const double r = std::hypot(dx, dy);
            if (r > 6 && r < 15 && p[3] > 200 && p[0] > 225 && p[1] > 205 && p[2] > 170) {
                sumX += dx / r;
                sumY += dy / r;
                ++count;
            }
        }
    if (count < 8)
        return std::nullopt;
    return std::atan2(sumX, -sumY) * 180 / 3.14159265358979;
}

// Light pixels (captions on the dark panel) within a rectangle.
int lightPixels(const Picture& p, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += p.luminance(x, y) > 150;
    return count;
}

// The horizontal extent of a mode button frame's lit caption.
int captionWidth(const Picture& p, int frame)
{
    int first = p.width, last = -1;
    for (int y = frame * 35 + 6; y < frame * 35 + 24; ++y)
        for (int x = 7; x < p.width - 7; ++x) {
            const std::uint8_t* px = p.at(x, y);
            if (px[0] > 180 && px[2] < 120) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    return last - first;
}

}  // namespace

TEST(Artwork, EveryPictureHasItsSize)
{
    struct Case {
        int id, width, height;
        bool opaque;
    };
    const Case cases[] = {
        {os::kWindowPicture, 927, 524, true},     {os::kAboutPicture, 927, 524, true},
        {os::kKnobStrip, 44, 44 * 93, false},      {os::kSwitchPicture, 22, 44, false},
        {os::kDroneModePicture, 99, 105, true},   {os::kMonoModePicture, 99, 105, true},
    };
    for (const Case& c : cases) {
        const Picture p = resourcePicture(c.id);
        EXPECT_EQ(p.width, c.width) << "picture " << c.id;
        EXPECT_EQ(p.height, c.height) << "picture " << c.id;
        if (c.opaque) {
            EXPECT_TRUE(opaque(p)) << "picture " << c.id << " must cover what lies under it";
        }
    }
}

TEST(Artwork, KnobTurnsRightOver270DegreesFrameByFrame)
{
    const Picture strip = resourcePicture(os::kKnobStrip);
    ASSERT_EQ(strip.height, 44 * 93);
    double previous = -1000;
    for (int frame = 0; frame < 93; ++frame) {
        // The window shows through the corners; the knob itself is solid.
        EXPECT_EQ(strip.at(0, frame * 44)[3], 0) << "frame " << frame;
        EXPECT_EQ(strip.at(43, frame * 44 + 43)[3], 0) << "frame " << frame;
        EXPECT_EQ(strip.at(22, frame * 44 + 22)[3], 255) << "frame " << frame;
        const auto angle = pointerAngle(strip, frame);
        ASSERT_TRUE(angle) << "no pointer in frame " << frame;
        const double expected = -135.0 + 270.0 * frame / 92;
        EXPECT_NEAR(*angle, expected, 2.0) << "frame " << frame;
        EXPECT_GT(*angle, previous) << "frame " << frame;
        previous = *angle;
    }
}

TEST(Artwork, SwitchShowsADarkLampOverALitOne)
{
    const Picture lamp = resourcePicture(os::kSwitchPicture);
    ASSERT_EQ(lamp.height, 44);
    const std::uint8_t* dark = lamp.at(11, 11);
    const std::uint8_t* lit = lamp.at(11, 33);
    EXPECT_EQ(dark[3], 255);
    EXPECT_EQ(lit[3], 255);
    EXPECT_LT(lamp.luminance(11, 11), 90);
    EXPECT_GT(lamp.luminance(11, 33), 200);
    EXPECT_GT(lit[0], lit[2] + 60) << "the lit lamp glows warm";
    EXPECT_EQ(lamp.at(0, 0)[3], 0) << "the corners let the window show through";
    EXPECT_EQ(lamp.at(21, 43)[3], 0);
}

TEST(Artwork, ModeButtonsShowTheirStatesTopToBottom)
{
    for (const int id : {os::kDroneModePicture, os::kMonoModePicture}) {
        const Picture p = resourcePicture(id);
        ASSERT_EQ(p.height, 105) << "picture " << id;
        for (int frame = 0; frame < 3; ++frame)
            for (int dot = 0; dot < 3; ++dot) {
                // Frame k lights the k-th of three dots under its caption.
                const double lum = p.luminance(static_cast<int>(49.5 + (dot - 1) * 9), frame * 35 + 29);
                if (dot == frame) {
                    EXPECT_GT(lum, 120) << "picture " << id << " frame " << frame;
                } else {
                    EXPECT_LT(lum, 40) << "picture " << id << " frame " << frame << " dot " << dot;
                }
            }
        // The last caption (TO SPLIT, RETRIGGER) is the longest.
        EXPECT_GT(captionWidth(p, 2), captionWidth(p, 0) + 10) << "picture " << id;
        EXPECT_GT(captionWidth(p, 2), captionWidth(p, 1) + 10) << "picture " << id;
        if (id == os::kMonoModePicture) {
            EXPECT_LT(captionWidth(p, 0), captionWidth(p, 1)) << "LEGATO is shorter than ALTERNE";
        }
    }
}

TEST(Artwork, WindowCarriesCaptionsAndGlassWhereTheControlsSit)
{
    const Picture w = resourcePicture(os::kWindowPicture);
    ASSERT_EQ(w.width, 927);
    // Every knob's caption sits right above it.
    const int knobs[][2] = {{244, 111}, {332, 111}, {420, 111}, {541, 111}, {629, 111}, {717, 111}, {805, 111},
                            {77, 386},  {541, 248}, {629, 248}, {717, 248}, {805, 248}, {166, 386}, {254, 386},
                            {420, 248}, {332, 248}, {375, 386}, {463, 386}, {584, 386}, {672, 386}};
    for (const auto& k : knobs)
        EXPECT_GT(lightPixels(w, k[0] - 8, k[1] - 14, k[0] + 52, k[1] - 2), 20) << "knob at " << k[0] << "," << k[1];
    // Value displays and menus that print dark text stand on light glass; the program menu, which
    // prints light text, on dark glass.
    const int glass[][4] = {{761, 164, 804, 183}, {250, 164, 284, 183}, {547, 164, 578, 183}, {398, 301, 426, 320},
                            {376, 301, 398, 320}, {223, 301, 266, 320}, {776, 416, 864, 439}, {100, 301, 142, 320}};
    for (const auto& g : glass)
        EXPECT_GT(w.luminance((g[0] + g[2]) / 2, (g[1] + g[3]) / 2 + 3), 150) << "glass at " << g[0] << "," << g[1];
    EXPECT_LT(w.luminance(120, 40), 40);
    // Menus that draw nothing show their caption on the picture, inside their rectangle.
    const int menus[][4] = {{784, 201, 870, 223}, {518, 201, 604, 223}, {784, 63, 870, 85},
                            {518, 63, 604, 85},   {774, 357, 865, 378}};
    for (const auto& m : menus)
        EXPECT_GT(lightPixels(w, m[0] + 4, m[1] + 4, m[2] - 4, m[3] - 4), 25) << "menu at " << m[0] << "," << m[1];
}

TEST(Artwork, FontsAreEmbeddedAsTrueType)
{
    for (const int id : {os::kFontRegular, os::kFontBold}) {
        const auto font = os::findResource(os::kFontResourceType, id);
        ASSERT_GT(font.size(), 100000u) << "font " << id;
        const auto byte = [&](std::size_t i) { return std::to_integer<int>(font[i]); };
        EXPECT_EQ((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3), 0x00010000) << "font " << id;
    }
    const auto regular = os::findResource(os::kFontResourceType, os::kFontRegular);
    const auto bold = os::findResource(os::kFontResourceType, os::kFontBold);
    EXPECT_FALSE(regular.size() == bold.size() &&
                 std::equal(regular.begin(), regular.end(), bold.begin()));
}

TEST(Artwork, TheProgramDrawsTheEmbeddedBytesAgain)
{
    const test::TempDir out;
    const auto run = test::runTool(QRV_ARTWORK_TOOL, std::string("'") + QRV_FONT_REGULAR + "' '" + QRV_FONT_BOLD +
                                                         "' '" + out.path().string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::pair<const char*, int> files[] = {{"Window.png", os::kWindowPicture}, {"About.png", os::kAboutPicture},
                                                 {"Knob.png", os::kKnobStrip},       {"Switch.png", os::kSwitchPicture},
                                                 {"DroneMode.png", os::kDroneModePicture},
                                                 {"MonoMode.png", os::kMonoModePicture}};
    for (const auto& [name, id] : files) {
        const auto drawn = test::readFile(out / name);
        ASSERT_TRUE(drawn) << name;
        const auto embedded = os::findResource(os::kPictureResourceType, id);
        EXPECT_TRUE(drawn->size() == embedded.size() &&
                    std::equal(embedded.begin(), embedded.end(), reinterpret_cast<const std::byte*>(drawn->data())))
            << name << " differs from resource " << id;
    }
    EXPECT_EQ(test::runTool(QRV_ARTWORK_TOOL, "").status, 2);
    EXPECT_EQ(test::runTool(QRV_ARTWORK_TOOL, "'" + out.path().string() + "/none.ttf' '" + QRV_FONT_BOLD + "' '" +
                                                  out.path().string() + "'")
                  .status,
              1);
}
