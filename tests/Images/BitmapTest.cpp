// CBitmap32, TBitmap and BitmapLoader: building, copying, cutting, scaling
// and the transparency operations.
#include "Graphics/Graphics_Bitmap32.h"
#include "Platform/TBitmap.h"
#include "tools/datawin/DataWin_Image.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// A w x h bitmap from rows of pixel words.
CBitmap32 Make(int32_t w, int32_t h, const std::vector<uint32_t>& words)
{
    // The words are read as bytes in memory order, and there must be at least w * h of them.
    // Callers pass temporary vectors, so the bitmap has to hold its own copy of the pixels.
    return CBitmap32(reinterpret_cast<const uint8_t*>(words.data()), w, h);
}

}  // namespace

TEST(BitmapTest, ColourBitmapsAreOpaqueAndAtLeastOnePixel)
{
    // Sizes below one are raised to one instead of being refused, so all three pairs give a 1 x 1
    // bitmap.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{-5, 1}, std::pair{1, 1}}) {
        CBitmap32 b(w, h, 0x123456);
        ASSERT_TRUE(b.IsValid());
        EXPECT_EQ(b.GetWidth(), 1);
        EXPECT_EQ(b.GetHeight(), 1);
        EXPECT_EQ(b.Pixel(0, 0), 0xFF123456u);
    }
    // Too large a width is refused, not reduced.
    EXPECT_FALSE(CBitmap32(20000, 4, 0).IsValid());
}

TEST(BitmapTest, CutCopiesARectangleOrNothing)
{
    // Pixels run row by row, so (x, y) is word y * 3 + x. The cut from (1, 0) of size 2 x 2 takes
    // words 2, 3, 5 and 6.
    const CBitmap32 source =
        Make(3, 2, {1u << 24 | 1, 2u << 24 | 2, 3u << 24 | 3, 4u << 24 | 4, 5u << 24 | 5, 6u << 24 | 6});
    const CBitmap32 cut(source, 1, 0, 2, 2);
    ASSERT_TRUE(cut.IsValid());
    EXPECT_EQ(cut.Pixel(0, 0), source.Pixel(1, 0));
    EXPECT_EQ(cut.Pixel(1, 1), source.Pixel(2, 1));
    struct Rect
    {
        int32_t x, y, w, h;
    };
    // A rectangle that does not fit is refused, not trimmed: 2 + 2 passes the width 3, 1 + 2
    // passes the height 2, and the others have a negative start, no width or a negative height.
    for (Rect r : {Rect{2, 0, 2, 1}, Rect{0, 1, 1, 2}, Rect{-1, 0, 1, 1}, Rect{0, 0, 0, 1}, Rect{0, 0, 3, -1}}) {
        const CBitmap32 bad(source, r.x, r.y, r.w, r.h);
        EXPECT_FALSE(bad.IsValid()) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        // An invalid bitmap can still be asked for its contents and answers null.
        EXPECT_EQ(bad.GetBuffer(), nullptr);
        EXPECT_EQ(bad.ToTBitmap(), nullptr);
    }
    const CBitmap32 copy(cut);
    EXPECT_EQ(copy.Pixel(1, 0), cut.Pixel(1, 0));
    // The copy has pixels of its own, so changing or freeing one bitmap leaves the other alone.
    EXPECT_NE(copy.GetBuffer(), cut.GetBuffer());
}

TEST(BitmapTest, ResizeTakesTheNearestPixel)
{
    CBitmap32 b = Make(2, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004});
    b.Resize(4, 3);
    ASSERT_EQ(b.GetWidth(), 4);
    ASSERT_EQ(b.GetHeight(), 3);
    // Target positions scale down with truncation: columns 0 to 3 times 2 / 4 give 0, 0, 1, 1, and
    // rows 0 to 2 times 2 / 3 give 0, 0, 1.
    const uint32_t expected[3][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(b.Pixel(x, y) & 0xFF, expected[y][x]) << x << "," << y;
    b.Resize(0, 3);  // refused
    EXPECT_EQ(b.GetWidth(), 4);
}

TEST(BitmapTest, RemoveBackgroundClearsTheBottomLeftColourAndBleeds)
{
    // Background 0x0000FF at the bottom left and again at the top right.
    CBitmap32 b = Make(3, 2, {0xFF00FF00, 0xFFAAAAAA, 0xFF0000FF, 0xFF0000FF, 0xFF123456, 0xFF00FF00});
    // The pixel at (0, 1) sets the colour to remove, and (2, 0) goes too because it matches,
    // although the two do not touch.
    b.RemoveBackground();
    EXPECT_EQ(b.Pixel(2, 0), 0x00AAAAAAu);  // transparent, took its left neighbour's colour
    EXPECT_EQ(b.Pixel(0, 1), 0x00123456u);  // its right neighbour's
    EXPECT_EQ(b.Pixel(1, 0), 0xFFAAAAAAu);
    const BitmapBounds bounds = b.GetOpaqueBounds();
    // The columns still reach from 0 to 2, since (0, 0) and (2, 1) stay opaque.
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.right, 2);
    b.SmoothEdges();
    // (2, 0) is beside this pixel and (0, 1) meets it only at a corner, so diagonal neighbours
    // count: 255 - 64 = 191.
    EXPECT_EQ(b.Pixel(1, 0) >> 24, 0xFFu - 64);  // next to both transparent pixels
}

TEST(BitmapTest, OpaqueBoundsOfAnEmptyPictureAreInverted)
{
    const CBitmap32 clear = Make(4, 3, std::vector<uint32_t>(12, 0x00FFFFFF));
    const BitmapBounds b = clear.GetOpaqueBounds();
    // With nothing opaque, left and top stay at the last column and row and right and bottom at 0,
    // so left > right marks this picture as empty. The white colour does not matter, only the
    // alpha.
    EXPECT_EQ(b.left, 3);
    EXPECT_EQ(b.top, 2);
    EXPECT_EQ(b.right, 0);
    EXPECT_EQ(b.bottom, 0);
    std::vector<uint32_t> one(12, 0);
    one[6] = 0x81000000;  // (2, 1), alpha 129
    const CBitmap32 dot = Make(4, 3, one);
    bool found = false;
    EXPECT_EQ(dot.GetBoundsAbove(0x80000000u, &found).left, 2);
    EXPECT_TRUE(found);
    // The pixel must be strictly above the limit: 0x81000000 passes 0x80000000 but not its own
    // value.
    dot.GetBoundsAbove(0x81000000u, &found);
    EXPECT_FALSE(found);
}

// The bounds gather each row's first and last pixel above the tolerance across
// every row; a transparent pixel bleeds the first opaque neighbour of left,
// right, above and below, in that order.
TEST(BitmapTest, BoundsSpanEveryRowAndBleedingPrefersLeftRightAboveBelow)
{
    std::vector<uint32_t> p(6 * 4, 0);
    p[1 * 6 + 4] = 0xFF000001;  // (4, 1)
    p[2 * 6 + 1] = 0xFF000002;  // (1, 2)
    p[2 * 6 + 2] = 0xFF000003;  // (2, 2)
    CBitmap32 b = Make(6, 4, p);
    bool found = false;
    const BitmapBounds bounds = b.GetBoundsAbove(0, &found);
    ASSERT_TRUE(found);
    // No single row gives these bounds: left 1 comes from row 2 and right 4 from row 1.
    EXPECT_EQ(bounds.left, 1);
    EXPECT_EQ(bounds.top, 1);
    EXPECT_EQ(bounds.right, 4);
    EXPECT_EQ(bounds.bottom, 2);
    // Only colour is copied and alpha stays 0, so a pixel that has just been filled does not count
    // as opaque for its neighbours.
    b.BleedEdges();
    EXPECT_EQ(b.Pixel(0, 2), 0x00000002u);  // right
    EXPECT_EQ(b.Pixel(3, 2), 0x00000003u);  // left before above
    EXPECT_EQ(b.Pixel(4, 2), 0x00000001u);  // above
    EXPECT_EQ(b.Pixel(4, 0), 0x00000001u);  // below
    // Left, right and above are transparent, so the colour comes from (2, 2) below.
    EXPECT_EQ(b.Pixel(2, 1), 0x00000003u);
    EXPECT_EQ(b.Pixel(0, 0), 0x00000000u);  // no opaque neighbour
}

TEST(BitmapTest, SetAlphaFromTakesTheSmallerOfAlphaAndTheOthersBrightness)
{
    CBitmap32 b = Make(2, 1, {0xFF102030, 0x20102030});
    b.SetAlphaFrom(Make(1, 1, {0xFF306090}));  // mean (0x90 + 0x60 + 0x30) / 3 = 0x60
    // The smaller of 0xFF and 0x60 becomes the alpha; the colour bits stay as they were.
    EXPECT_EQ(b.Pixel(0, 0), 0x60102030u);
    EXPECT_EQ(b.Pixel(1, 0), 0x20102030u);  // outside the shared area
}

TEST(BitmapTest, GradientsRunFromTheFirstColourToTheSecond)
{
    // The last argument picks the direction: 0 runs across and 1 runs down.
    const CBitmap32 h(4, 1, 0x000000, 0x0000FF, 0);
    EXPECT_EQ(h.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(h.Pixel(2, 0), 0xFF000080u);  // round(255 * 2 / 4)
    const CBitmap32 v(1, 4, 0x00FF00, 0x000000, 1);
    // The step divides by the full height, so the last row stops short of the second colour: 255 *
    // (1 - 3 / 4) = 63.75, rounded to 0x40.
    EXPECT_EQ(v.Pixel(0, 3), 0xFF004000u);
    // Kind 3 starts at the corner with the first colour and has moved away from it by the centre.
    const CBitmap32 e(5, 5, 0x000000, 0xFFFFFF, 3);
    EXPECT_EQ(e.Pixel(0, 0), 0xFF000000u);
    EXPECT_NE(e.Pixel(2, 2), 0xFF000000u);
}

TEST(BitmapTest, BitmapsPassThroughTheLoaderAndBack)
{
    const datawin::Image image = datawin::PatternImage(3, 2);
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(image.rgba.data(), 3, 2));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetFrameCount(), 1);
    // Frames count from 0, so index 1 is already past the only one.
    EXPECT_EQ(loader->CreateBitmap(1), nullptr);
    std::unique_ptr<TBitmap> frame(loader->CreateBitmap(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFormat(), kBitmap32);
    const CBitmap32 kept(*frame, false, false, true);
    ASSERT_TRUE(kept.IsValid());
    // Catches swapped channels or flipped rows on the way through the loader.
    EXPECT_EQ(kept.Pixel(2, 1), image.Get(2, 1));
    std::unique_ptr<TBitmap> back(kept.ToTBitmap());
    ASSERT_NE(back, nullptr);
    const CBitmap32 again(*back, false, false, true);
    EXPECT_EQ(again.Pixel(1, 1), image.Get(1, 1));

    TBitmap copy;
    copy.CopyFrom(*back);
    EXPECT_EQ(copy.GetWidth(), 3);
    // The copy must not share pixel memory with its source, as both objects live on separately.
    EXPECT_NE(copy.Pixels(), back->Pixels());
    EXPECT_EQ(BitmapLoader_Create(image.rgba.data(), 0, 2), nullptr);
}
