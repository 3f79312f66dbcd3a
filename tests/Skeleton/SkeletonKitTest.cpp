// The skeleton kit on its own: its JSON reader's limits, the atlas reader's
// words and numbers, the clipper and the bounds' even-odd rule.
#include "host/skeleton/Skeleton.h"
#include "host/skeleton/SkeletonJson.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

TEST(SkeletonKit, JsonReaderRefusesWhatItCannotRead)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
        {"{\"a\": 1,}", "expected a key"},
        {"{\"a\" 1}", "expected ':'"},
        {"[1 2]", "expected ',' or ']'"},
        {"\"open", "unterminated string"},
        {"{}\n{}", "line 2: text after the value"},
        {"[1e]", "bad number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        skel::JsonValue v;
        std::string error;
        EXPECT_FALSE(skel::Json_Parse(c.text.data(), c.text.size(), v, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    skel::JsonValue v;
    const std::string ok = R"({"b": [1, 2.5, "x\u00e9"], "a": true})";
    ASSERT_TRUE(skel::Json_Parse(ok.data(), ok.size(), v, nullptr));
    EXPECT_EQ(v.members[0].first, "b") << "members keep their order";
    EXPECT_EQ(v.Get("b")->items[2].text, "x\xc3\xa9");
    EXPECT_EQ(v.Float("a", 0), 1);
}

// Each line's words and numbers are read as a C-locale stream reads them: a
// number stops at the first character that is not a digit (what follows is the
// next read's), must fit 32 bits, and may carry a sign; a carriage return is
// white space; blank lines and comments count in the line numbers.
TEST(SkeletonKit, AtlasReaderTakesWordsAndNumbersAsAStreamWould)
{
    struct Case
    {
        std::string text;
        const char* error;  // null: the atlas is read
        int32_t pageWidth = 0, pageHeight = 0;
        int32_t x = 0, y = 0, width = 0, height = 0;  // the first region's, when the atlas has one
    };
    const Case cases[] = {
        {"page a.png 64 32\nregion r 1 2 3 4\n", nullptr, 64, 32, 1, 2, 3, 4},
        {"# atlas\n\n  page\ta.png 64 32\r\nregion r +1 2 3 4\r\n", nullptr, 64, 32, 1, 2, 3, 4},
        {"page a.png\nregion r 0 0 5 6", nullptr, 0, 0, 0, 0, 5, 6},
        {"page a.png 64x64\nregion r 0 0 5 6\n", nullptr, 0, 0, 0, 0, 5, 6},
        {"page a.png 2147483647 1\nregion r 0 0 5 6abc\n", nullptr, 2147483647, 1, 0, 0, 5, 6},
        {"page a.png 2147483648 1\nregion r 7 8 9 10\n", nullptr, 0, 0, 7, 8, 9, 10},
        {"page a.png\nregion r 2147483648 0 1 1\n", "atlas line 2: bad region"},
        {"page a.png\nregion r -1 0 1 1\n", "atlas line 2: bad region"},
        {"page a.png\nregion r 1 2 3\n", "atlas line 2: bad region"},
        {"page a.png\nregion r 1 2 3 x4\n", "atlas line 2: bad region"},
        {"\n# none yet\nregion r 0 0 1 1\n", "atlas line 3: bad region"},
        {"page\n", "atlas line 1: page without a name"},
        {"\n\nbogus 1\n", "atlas line 3: unknown item bogus"},
        {"", nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::unique_ptr<skel::Atlas> atlas = skel::Atlas_Read(c.text.data(), c.text.size(), "", &error);
        if (c.error != nullptr) {
            EXPECT_EQ(atlas, nullptr);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_NE(atlas, nullptr) << error;
        if (c.pageWidth < 0) {
            EXPECT_TRUE(atlas->pages.empty());
            continue;
        }
        ASSERT_EQ(atlas->pages.size(), 1u);
        EXPECT_EQ(atlas->pages[0].name, "a.png");
        EXPECT_EQ(atlas->pages[0].width, c.pageWidth);
        EXPECT_EQ(atlas->pages[0].height, c.pageHeight);
        ASSERT_EQ(atlas->regions.size(), 1u);
        const skel::AtlasRegion& r = atlas->regions[0];
        EXPECT_EQ(r.name, "r");
        EXPECT_EQ(std::vector<int32_t>({r.x, r.y, r.width, r.height}),
                  std::vector<int32_t>({c.x, c.y, c.width, c.height}));
    }
}

TEST(SkeletonKit, ClipperKeepsThePartInsideTheClippingPolygon)
{
    // A clipping square (0, 0)-(10, 10) on an identity bone; a triangle that
    // pokes out to the right is cut at x = 10.
    skel::SkeletonData data;
    skel::BoneData root;
    root.name = "root";
    data.bones.push_back(root);
    skel::SlotData slot;
    slot.name = "clip";
    data.slots.push_back(slot);
    skel::Skeleton skeleton(&data);
    skeleton.UpdateWorldTransform();
    skel::Attachment clip;
    clip.type = skel::AttachmentType::Clipping;
    clip.vertices = {0, 0, 10, 0, 10, 10, 0, 10};
    skel::Clipper clipper;
    clipper.Start(skeleton.slots[0], clip);
    ASSERT_TRUE(clipper.IsClipping());
    const float vertices[] = {2, 2, 20, 5, 2, 8};
    const float uvs[] = {0, 0, 1, 0.5f, 0, 1};
    const uint16_t triangles[] = {0, 1, 2};
    clipper.ClipTriangles(vertices, uvs, triangles, 1);
    ASSERT_GE(clipper.clippedVertices.size(), 8u);
    for (size_t i = 0; i < clipper.clippedVertices.size(); i += 2) {
        EXPECT_LE(clipper.clippedVertices[i], 10.0f + 1e-4f);
        EXPECT_GE(clipper.clippedVertices[i], 2.0f - 1e-4f);
    }
    EXPECT_EQ(clipper.clippedTriangles.size() % 3, 0u);
    clipper.EndSlot(0);
    EXPECT_TRUE(clipper.IsClipping()) << "a clip without an end slot lasts to the end of the skeleton";
    clipper.End();
    EXPECT_FALSE(clipper.IsClipping());
}

TEST(SkeletonKit, BoundsFollowTheEvenOddRulePerPolygon)
{
    skel::Bounds bounds;
    bounds.polygons = {{0, 0, 10, 0, 10, 10, 0, 10}, {2, 2, 8, 2, 8, 8, 2, 8}};
    bounds.count = 2;
    EXPECT_TRUE(bounds.ContainsPoint(5, 5)) << "inside either polygon";
    EXPECT_TRUE(bounds.ContainsPoint(1, 1));
    EXPECT_FALSE(bounds.ContainsPoint(11, 5));
    EXPECT_TRUE(bounds.IntersectsSegment(-5, 5, 5, 5));
    EXPECT_FALSE(bounds.IntersectsSegment(3, 3, 7, 7)) << "inside the inner square, crossing no edge";
}
