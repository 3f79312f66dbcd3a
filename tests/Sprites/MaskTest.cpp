// Collision masks and the five precise tests.
#include "SpriteFixture.h"

namespace {

// A run-time sprite of one frame per bitmap.
struct Masked
{
    CSprite sprite;

    // frames: rows of '#' (opaque) and '.' (clear), one string list per frame.
    explicit Masked(const std::vector<std::vector<std::string>>& frames, int32_t originX = 0, int32_t originY = 0)
    {
        std::vector<CBitmap32> bitmaps;
        for (const auto& rows : frames) {
            // The first row sets the width, so a frame needs at least one row and all its rows
            // must be equally long; otherwise the word count would not match w x h.
            const auto h = int32_t(rows.size()), w = int32_t(rows[0].size());
            // Clear pixels keep the white colour and lose only their alpha, so nothing but the top
            // byte tells the two kinds apart.
            std::vector<uint32_t> words;
            for (const std::string& row : rows)
                for (char c : row)
                    words.push_back(c == '#' ? 0xFFFFFFFFu : 0x00FFFFFFu);
            bitmaps.emplace_back(reinterpret_cast<const uint8_t*>(words.data()), w, h);
        }
        sprite.m_originX = originX;
        sprite.m_originY = originY;
        // Also builds the masks and the automatic bounding box, which is why tests can query the
        // sprite straight after construction.
        sprite.SetFrameBitmaps(std::move(bitmaps));
    }
};

// With '.' this gives the blank canvas that Dot draws on.
std::vector<std::string> Square(int n, char c = '#')
{
    return std::vector<std::string>(size_t(n), std::string(size_t(n), c));
}

// x is the column and y the row. Both must lie in 0 to n - 1, since the indexing is unchecked.
std::vector<std::string> Dot(int n, int x, int y)
{
    std::vector<std::string> rows = Square(n, '.');
    rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

}  // namespace

TEST_F(SpriteTest, TwoMaskedSpritesCollideWhereBothAreSolid)
{
    Masked a({Square(8)});
    Masked full({Square(8)});
    Masked corner({Dot(8, 7, 0)});  // solid only at column 7, row 0
    // Box edges are inclusive: 0 to 7 and 7 to 14 have exactly column 7 and row 7 in common, so a
    // single pixel decides the result.
    const SpriteRect boxA{0, 0, 7, 7}, boxB{7, 7, 14, 14};
    // The boxes share the pixel (7, 7).
    EXPECT_TRUE(a.sprite.PreciseCollision(0, boxA, 0, 0, 1, 1, 0, &full.sprite, 0, boxB, 7, 7, 1, 1, 0));
    // Drawn at (7, 7), the other sprite puts its frame pixel (0, 0) on the shared one, and that is
    // clear in this mask.
    EXPECT_FALSE(a.sprite.PreciseCollision(0, boxA, 0, 0, 1, 1, 0, &corner.sprite, 0, boxB, 7, 7, 1, 1, 0));
    // Turned 90 degrees about (7, 14), the room pixel (7, 7) maps to column 7, row 0.
    EXPECT_TRUE(a.sprite.PreciseCollision(0, boxA, 0, 0, 1, 1, 0, &corner.sprite, 0, boxB, 7, 14, 1, 1, 90));
    // Scaled by 2 from (6, 6): the pixel (7, 7) is the frame's (0, 0).
    EXPECT_FALSE(
        a.sprite.PreciseCollision(0, boxA, 0, 0, 1, 1, 0, &corner.sprite, 0, SpriteRect{6, 6, 21, 21}, 6, 6, 2, 2, 0));
    // The same placement with a solid mask collides, so the refusal just before came from the mask
    // and not from the boxes.
    EXPECT_TRUE(
        a.sprite.PreciseCollision(0, boxA, 0, 0, 1, 1, 0, &full.sprite, 0, SpriteRect{6, 6, 21, 21}, 6, 6, 2, 2, 0));
    // No overlap, a zero scale or no other sprite never collide.
    EXPECT_FALSE(
        a.sprite.PreciseCollision(0, boxA, 0, 0, 1, 1, 0, &full.sprite, 0, SpriteRect{8, 8, 15, 15}, 8, 8, 1, 1, 0));
    // The boxes still share (7, 7), so the zero scale alone causes the refusal; a sprite of no
    // width has no frame column to map a room pixel back to.
    EXPECT_FALSE(a.sprite.PreciseCollision(0, boxA, 0, 0, 0, 1, 0, &full.sprite, 0, boxB, 7, 7, 1, 1, 0));
    EXPECT_FALSE(a.sprite.PreciseCollision(0, boxA, 0, 0, 1, 1, 0, nullptr, 0, boxB, 7, 7, 1, 1, 0));
}

TEST_F(SpriteTest, SingleShapeTestsAgainstOneSolidPixel)
{
    // 8 x 8 frame, origin (2, 2), solid only at column 5, row 2; drawn at (10, 10)
    // the pixel is the room's (13, 10).
    Masked s({Dot(8, 5, 2)}, 2, 2);
    CSprite& sp = s.sprite;
    // The frame's room area at scale 1: 10 - 2 = 8 up to 8 + 7 = 15. The scaled and turned point
    // cases pass it unchanged though their hits, (17, 11) and (10, 6), lie outside it, so
    // PrecisePoint must not reject a point by this box.
    const SpriteRect box{8, 8, 15, 15};
    // The call is wrapped so that it runs in the loop below, next to its name. The lambdas capture
    // by reference and rely on the sprite and box outliving the table.
    struct Case
    {
        const char* name;
        bool expected;
        std::function<bool()> test;
    };
    // At scale 2 the solid pixel covers room columns 16 and 17 and rows 10 and 11, so (17, 11)
    // hits it. The line from (9, 6) to (17, 14) has y = x - 3 and meets (13, 10); moved down by
    // one it passes (13, 11) and misses. The steep line reaches x = 13 at y = 10, halfway down.
    const Case cases[] = {
        {"point on the pixel", true, [&] { return sp.PrecisePoint(0, box, 10, 10, 1, 1, 0, 13, 10); }},
        {"point beside it", false, [&] { return sp.PrecisePoint(0, box, 10, 10, 1, 1, 0, 12, 10); }},
        {"point outside the frame", false, [&] { return sp.PrecisePoint(0, box, 10, 10, 1, 1, 0, 30, 10); }},
        {"point, scale 2", true, [&] { return sp.PrecisePoint(0, box, 10, 10, 2, 2, 0, 17, 11); }},
        {"point, scale 0", false, [&] { return sp.PrecisePoint(0, box, 10, 10, 0, 1, 0, 13, 10); }},
        {"point, turned 90", true, [&] { return sp.PrecisePoint(0, box, 10, 10, 1, 1, 90, 10, 6); }},
        {"rectangle over it", true,
         [&] {
             return sp.PreciseRectangle(0, box, 10, 10, 1, 1, 0, {12, 9, 14, 11});
         }},
        {"rectangle beside it", false,
         [&] {
             // Overlaps the box but ends at column 12, one short of the solid pixel, so the mask
             // has to decide.
             return sp.PreciseRectangle(0, box, 10, 10, 1, 1, 0, {8, 8, 12, 15});
         }},
        {"rectangle outside the box", false,
         [&] {
             return sp.PreciseRectangle(0, box, 10, 10, 1, 1, 0, {20, 20, 30, 30});
         }},
        {"ellipse over it", true,
         [&] {
             // The centre of this ellipse is (13, 10), the solid pixel itself.
             return sp.PreciseEllipse(0, box, 10, 10, 1, 1, 0, {11, 8, 15, 12});
         }},
        {"ellipse whose corner holds it", false,
         [&] {
             // The pixel is the top-left corner of the ellipse's rectangle, 2 columns and 2 rows
             // from the centre (15, 12). That is outside the curve, where a rectangle test would
             // have said yes.
             return sp.PreciseEllipse(0, box, 10, 10, 1, 1, 0, {13, 10, 17, 14});
         }},
        {"ellipse one pixel wide", true,
         [&] {
             // Left equals right, so the width between the edges is 0; column 13 must still be
             // tested, and its rows 6 to 14 include row 10.
             return sp.PreciseEllipse(0, box, 10, 10, 1, 1, 0, {13, 6, 13, 14});
         }},
        {"line through it", true, [&] { return sp.PreciseLine(0, box, 10, 10, 1, 1, 0, 9, 6, 17, 14); }},
        {"line below it", false, [&] { return sp.PreciseLine(0, box, 10, 10, 1, 1, 0, 9, 7, 17, 15); }},
        {"steep line through it", true, [&] { return sp.PreciseLine(0, box, 10, 10, 1, 1, 0, 12, 8, 14, 12); }},
        {"horizontal line", true, [&] { return sp.PreciseLine(0, box, 10, 10, 1, 1, 0, 10, 10, 20, 10); }},
        {"horizontal line, reversed", true, [&] { return sp.PreciseLine(0, box, 10, 10, 1, 1, 0, 20, 10, 10, 10); }},
        {"horizontal line a row down", false, [&] { return sp.PreciseLine(0, box, 10, 10, 1, 1, 0, 20, 11, 10, 11); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.test(), c.expected) << c.name;
}

TEST_F(SpriteTest, UnbuiltMasksLeaveTheDecisionToTheBox)
{
    Masked s({Dot(4, 0, 0)});
    // Without masks the tests can no longer see that the pixels asked about below are clear, so
    // they answer yes.
    s.sprite.FreeMasks();
    EXPECT_TRUE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 3, 3));
    EXPECT_TRUE(s.sprite.PreciseRectangle(0, {0, 0, 3, 3}, 0, 0, 1, 1, 0, {2, 2, 3, 3}));
    EXPECT_TRUE(s.sprite.PreciseEllipse(0, {0, 0, 3, 3}, 0, 0, 1, 1, 0, {2, 2, 3, 3}));
    EXPECT_TRUE(s.sprite.PreciseLine(0, {0, 0, 3, 3}, 0, 0, 1, 1, 0, 3, 0, 3, 3));
    // Turning precise off frees the masks; on again rebuilds them.
    s.sprite.BuildMasks();
    // The same point as before, now refused because the rebuilt mask is solid only at (0, 0).
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 3, 3));
    s.sprite.SetPrecise(false);
    EXPECT_FALSE(s.sprite.m_masksBuilt);
    s.sprite.SetPrecise(true);
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 3, 3));
}

TEST_F(SpriteTest, CollisionMaskShapesAndTolerance)
{
    // A fully opaque frame, so that any clear pixel in the masks below comes from the shape and
    // not from the image.
    Masked s({Square(9)});
    s.sprite.CreateCollisionMask(true, 2, SpriteRect{0, 0, 8, 8}, kMaskEllipse, 0);
    // cx = cy = 4, rx = ry = 4.5.
    EXPECT_TRUE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 0, 4));
    // The middle of the left edge gives (4 / 4.5)^2, about 0.79, and is inside; the corner gives
    // twice that, about 1.58, and is outside.
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 0, 0));
    s.sprite.CreateCollisionMask(true, 2, SpriteRect{0, 0, 8, 8}, kMaskDiamond, 0);
    EXPECT_TRUE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 4, 0));
    // A diamond limits the sum of the distances from the centre (4, 4): 4 for the top point (4,
    // 0), but 3 + 3 = 6 here.
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 1, 1));
    s.sprite.CreateCollisionMask(true, 2, SpriteRect{-3, 2, 20, 5}, kMaskRectangle, 0);
    EXPECT_EQ(s.sprite.m_bbox.left, 0);  // clamped into the frame
    EXPECT_EQ(s.sprite.m_bbox.right, 8);
    EXPECT_TRUE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 0, 2));
    // Rows 2 to 5 were inside the frame and are kept, so row 1 lies just above the solid area.
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 0, 1));
    s.sprite.CreateCollisionMask(true, 1, {}, 9, 0);  // an unknown kind: empty
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 4, 4));

    // Alpha 128 against a tolerance of 128 is empty, 129 solid.
    const uint32_t words[2] = {0x80FFFFFFu, 0x81FFFFFFu};
    CSprite t;
    std::vector<CBitmap32> frames;
    frames.emplace_back(reinterpret_cast<const uint8_t*>(words), 2, 1);
    t.SetFrameBitmaps(std::move(frames));
    // The tolerance sits where a pixel word has its alpha: 0x80 in the top byte is 128.
    t.CreateCollisionMask(true, 0, {}, kMaskPrecise, 0x80000000u);
    EXPECT_FALSE(t.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 0, 0));
    EXPECT_TRUE(t.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 1, 0));
    EXPECT_EQ(t.m_bbox.left, 1);  // the automatic box follows the tolerance
}

TEST_F(SpriteTest, CombinedMasksAddTheFirstFramesPixels)
{
    Masked s({Dot(4, 0, 0), Dot(4, 3, 3)});
    // With false, frame 1 holds its own (3, 3) and also (0, 0) from frame 0. The sharing goes one
    // way, as frame 0 does not gain (3, 3), and there is still one mask per frame.
    s.sprite.CreateCollisionMask(false, 1, {}, kMaskPrecise, 0);
    EXPECT_EQ(s.sprite.m_maskCount, 2);
    EXPECT_TRUE(s.sprite.PrecisePoint(1, {}, 0, 0, 1, 1, 0, 0, 0));
    EXPECT_TRUE(s.sprite.PrecisePoint(1, {}, 0, 0, 1, 1, 0, 3, 3));
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 3, 3));
    // Separate masks are built anew from the images, so the borrowed pixel is gone from frame 1.
    s.sprite.CreateCollisionMask(true, 1, {}, kMaskPrecise, 0);
    EXPECT_FALSE(s.sprite.PrecisePoint(1, {}, 0, 0, 1, 1, 0, 0, 0));
}

TEST_F(SpriteTest, RunLengthMasksStopAtTheFrame)
{
    // Nothing in the image is opaque, so a solid answer can only come from the loaded runs.
    Masked s({Square(4, '.')});
    // The top bit marks a solid run and the low seven bits hold its length less one. After the
    // first 5 pixels 11 remain, so the clear run of 128 is cut there and the last solid run has no
    // room at all.
    const uint8_t first[] = {0x80 | 4, 0x7F, 0xFF};  // 5 solid, then runs far past the 16 pixels
    const uint8_t* data[] = {first};
    const int32_t lengths[] = {3};
    s.sprite.LoadRunLengthMasks(data, lengths, 1);
    // Pixels run row by row, so in a frame 4 wide, pixel 4 is column 0 of row 1.
    EXPECT_TRUE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 0, 1));   // pixel 4
    EXPECT_FALSE(s.sprite.PrecisePoint(0, {}, 0, 0, 1, 1, 0, 1, 1));  // pixel 5
}

TEST_F(SpriteTest, BoundingBoxModes)
{
    // The automatic box spans all frames: columns 2 to 4 and rows 1 to 3, one corner from each
    // dot.
    Masked s({Dot(6, 2, 1), Dot(6, 4, 3)});
    EXPECT_EQ(s.sprite.m_bbox.left, 2);
    EXPECT_EQ(s.sprite.m_bbox.bottom, 3);
    s.sprite.SetBoundingBox({0, 0, 1, 1});  // refused outside the manual mode
    EXPECT_EQ(s.sprite.m_bbox.left, 2);
    // Mode 1 takes the whole frame, whose last column is 5.
    s.sprite.SetBoundingBoxMode(1);
    EXPECT_EQ(s.sprite.m_bbox.right, 5);
    s.sprite.SetBoundingBoxMode(2);
    s.sprite.SetBoundingBox({0, 0, 1, 1});
    EXPECT_EQ(s.sprite.m_bbox.right, 1);
    // An unknown mode is ignored and the manual one stays.
    s.sprite.SetBoundingBoxMode(7);
    EXPECT_EQ(s.sprite.m_bboxMode, 2);
    Masked clear({Square(5, '.')});
    // Left lies beyond right, so no column is inside the box.
    EXPECT_EQ(clear.sprite.m_bbox.left, 4);  // nothing opaque: an empty box
    EXPECT_EQ(clear.sprite.m_bbox.right, 0);
}
