// Sprite art as mkdata draws it: the shapes, pixel art written as rows of a
// palette, collision masks given apart from the art, and the contact sheet
// that shows every frame.
#include "tests/support/Golden.h"
#include "tools/datawin/DataWin_Assets.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

using namespace datawin;

namespace {

std::string Write(const std::string& name, const std::string& text)
{
    const std::string path = testing::TempDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Runs mkdata on a description; the sheet is written when sheet is not empty.
// Returns the exit status and leaves what it printed in *message.
int Mkdata(const std::string& description, const std::string& sheet = "", std::string* message = nullptr)
{
    const std::string text = Write("sprite_art_test.txt", description);
    const std::string out = testing::TempDir() + "/sprite_art_test.win";
    const std::string log = testing::TempDir() + "/sprite_art_test.log";
    std::string command = std::string(VELOCARA_BINARY_DIR) + "/mkdata " + text + " -o " + out;
    if (!sheet.empty()) command += " --sheet " + sheet;
    const int status = std::system((command + " 2>" + log).c_str());
    if (message) {
        std::ifstream in(log);
        std::stringstream all;
        all << in.rdbuf();
        *message = all.str();
    }
    return status;
}

bool Solid(const std::vector<uint8_t>& mask, int width, int x, int y) { return mask[size_t(y * width + x)] != 0; }

}  // namespace

// Triangles point the way they are named, and a ring leaves its middle clear.
TEST(SpriteArt, TrianglesAndRingsCoverWhatTheirNamesSay)
{
    struct Case
    {
        const char* kind;
        int tipX, tipY;    // a pixel at the point: filled
        int nearX, nearY;  // beside the point, across the shape: clear
        int baseX, baseY;  // the far ends of the base: both filled
        int baseX2, baseY2;
    };
    const Case cases[] = {
        {"up", 4, 0, 0, 0, 0, 8, 8, 8},
        {"down", 4, 8, 0, 8, 0, 0, 8, 0},
        {"left", 0, 4, 0, 0, 8, 0, 8, 8},
        {"right", 8, 4, 8, 0, 0, 0, 0, 8},
    };
    for (const Case& c : cases) {
        Shape s;
        s.kind = c.kind;
        Image image(9, 9, 0);
        DrawShape(image, 0, 0, 9, 9, s);
        EXPECT_EQ(image.Get(c.tipX, c.tipY), 0xFFFFFFFFu) << c.kind;
        EXPECT_EQ(image.Get(c.nearX, c.nearY), 0u) << c.kind;
        EXPECT_EQ(image.Get(c.baseX, c.baseY), 0xFFFFFFFFu) << c.kind;
        EXPECT_EQ(image.Get(c.baseX2, c.baseY2), 0xFFFFFFFFu) << c.kind;
    }
    Shape ring;
    ring.kind = "ring";
    Image image(16, 16, 0);
    DrawShape(image, 0, 0, 16, 16, ring);
    EXPECT_EQ(image.Get(8, 8), 0u);
    EXPECT_EQ(image.Get(8, 1), 0xFFFFFFFFu);
    EXPECT_EQ(image.Get(0, 0), 0u);

    // A gradient runs from its fill at the top row to its outline at the bottom.
    Shape gradient;
    gradient.kind = "gradient";
    gradient.fill = 0xFF000000;
    gradient.outline = 0xFF0000FE;
    Image bands(2, 3, 0);
    DrawShape(bands, 0, 0, 2, 3, gradient);
    EXPECT_EQ(bands.Get(1, 0), 0xFF000000u);
    EXPECT_EQ(bands.Get(1, 1), 0xFF00007Fu);
    EXPECT_EQ(bands.Get(1, 2), 0xFF0000FEu);
}

// A frame's collision mask is its mask shapes when it has them, whatever is
// drawn; a frame without them keeps the mask of what it draws.
TEST(SpriteArt, MasksReplaceTheDrawnShapesFrameByFrame)
{
    SpriteAsset s;
    s.width = 10;
    s.height = 10;
    Shape small;
    small.kind = "box";
    small.x = 2, small.y = 2, small.w = 2, small.h = 2;
    s.frames = {small, small};
    Shape whole;
    whole.kind = "box";
    s.masks = {{whole}};

    const std::vector<uint8_t> first = FrameMask(s, 0), second = FrameMask(s, 1);
    EXPECT_TRUE(Solid(first, 10, 9, 9));  // the mask, not the small box drawn
    EXPECT_TRUE(Solid(first, 0, 10, 0));
    EXPECT_TRUE(Solid(second, 10, 2, 2));  // no mask of its own: what it draws
    EXPECT_FALSE(Solid(second, 10, 9, 9));

    // Clear pixels of pixel art are no part of the mask.
    SpriteAsset art;
    art.width = 3;
    art.height = 1;
    Shape pixels;
    pixels.kind = "pixels";
    pixels.pixels = {0xFF0000FF, 0, 0x800000FF};
    pixels.columns = 3, pixels.rows = 1, pixels.w = 3, pixels.h = 1;
    art.frames = {pixels};
    const std::vector<uint8_t> mask = FrameMask(art, 0);
    EXPECT_EQ(mask, (std::vector<uint8_t>{1, 0, 1}));
}

// A description's pixel art lands on the contact sheet pixel for pixel, in
// the palette's colours, with a sprite's own palette over the shared one and
// scaled pixels; frames follow one another to the right.
TEST(SpriteArt, PixelArtFromADescriptionOnTheContactSheet)
{
    const std::string sheet = testing::TempDir() + "/sprite_art_sheet.png";
    std::remove(sheet.c_str());
    const std::string description = "palette r 0xFF0000FF g 0xFF00FF00\n"
                                    "sprite spr_a 4 3\n"
                                    "    palette g 0xFFFF0000\n"
                                    "    frame pixels\n"
                                    "    row rg..\n"
                                    "    row .rg.\n"
                                    "    row ..rg\n"
                                    "    frame box 0xFF00FFFF\n"
                                    "    over pixels at 2 1 2\n"
                                    "    row r\n"
                                    "    mask box at 0 0 1 1\n"
                                    "sprite spr_b 2 2\n"
                                    "    frame pixels\n"
                                    "    row gg\n"
                                    "    row g.\n";
    std::string message;
    ASSERT_EQ(Mkdata(description, sheet, &message), 0) << message;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(Golden_ReadPng(sheet, pixels, width, height));
    // The sheet draws each pixel 2x2; the first sprite's frames start at
    // (6, 20), below its label, each 2 * 4 + 2 pixels after the last.
    auto at = [&](int frame, int x, int y) {
        return pixels[size_t((20 + 2 * y) * width + 6 + frame * 10 + 2 * x)];
    };
    EXPECT_EQ(at(0, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(at(0, 1, 0), 0xFFFF0000u);  // the sprite's own 'g'
    EXPECT_EQ(at(0, 3, 2), 0xFFFF0000u);
    EXPECT_NE(at(0, 2, 0), 0xFF0000FFu);  // '.' is clear: the sheet shows through
    EXPECT_EQ(at(1, 0, 0), 0xFF00FFFFu);
    EXPECT_EQ(at(1, 2, 1), 0xFF0000FFu);  // the scaled pixel covers 2x2 of the frame
    EXPECT_EQ(at(1, 3, 2), 0xFF0000FFu);
    EXPECT_EQ(at(1, 1, 1), 0xFF00FFFFu);
    // The second sprite's palette is the shared one again.
    bool green = false;
    for (uint32_t p : pixels)
        green = green || p == 0xFF00FF00u;
    EXPECT_TRUE(green);
}

// Descriptions that cannot be drawn are refused with the line at fault.
TEST(SpriteArt, BadPixelArtIsRefusedWithItsLine)
{
    struct Case
    {
        const char* body;  // lines after "sprite spr_a 4 4"
        const char* says;
    };
    const Case cases[] = {
        {"    frame pixels\n    row ab\n", "line 3: 'a' is not in the palette"},
        {"    palette a 1\n    frame pixels\n    row aa\n    row a\n", "line 5: every row"},
        {"    frame box 1\n    row aa\n", "line 3: a row outside a pixels shape"},
        {"    frame pixels\n", "has a pixels shape without rows"},
        {"    palette . 1\n", "line 2: a palette entry"},
        {"    palette a\n", "line 2: a palette is pairs"},
        {"    frame pixels at 0 0 0\n", "line 2: a pixel scale"},
        {"    frame box 1\n    mask pixels\n", "line 3: a mask is"},
        {"    frame blob 1\n", "line 2: unknown shape"},
        {"    speed -1\n", "line 2: a sprite's speed is 0 to 240"},
        {"    speed 1000\n", "line 2: a sprite's speed is 0 to 240"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_NE(Mkdata(std::string("sprite spr_a 4 4\n") + c.body, "", &message), 0) << c.body;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.body << message;
    }
}
