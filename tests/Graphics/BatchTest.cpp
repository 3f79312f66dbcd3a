// The vertex batch: what extends a batch and what flushes it, how its memory
// grows, fans turned into lists, and the exact size of vertex copies.
#include "GraphicsFixture.h"

#include <bit>
#include <cstring>

namespace {

class Batch : public GraphicsTest
{
public:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Graphics_BeginFrame();
        page = DeviceTexture_Create(16, 16, 0, 0, TEXFMT_RGBA8);
        other = DeviceTexture_Create(16, 16, 0, 0, TEXFMT_RGBA8);
        WarmUpBatch();
    }

    // A sprite: two triangles of the textured format.
    void Sprite(DeviceTexture* texture, float x = 0, float y = 0)
    {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
        const float corners[6][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 0}, {4, 4}, {0, 4}};
        for (int i = 0; i < 6; ++i)
            v[i] = VertexTextured{0, 0, 0xFFFFFFFFu, x + corners[i][0], y + corners[i][1], 0};
    }

    DeviceTexture* page = nullptr;
    DeviceTexture* other = nullptr;
};

}  // namespace

TEST_F(Batch, WhatBreaksABatch)
{
    struct Case
    {
        const char* name;
        void (*between)(Batch&);  // runs between two sprites of one page
        int64_t draws;
    };
    const Case cases[] = {
        {"nothing", [](Batch&) {}, 1},
        {"the same blend mode again", [](Batch&) { Graphics_SetBlendMode(0); }, 1},
        {"a blend mode set and set back", [](Batch&) { Graphics_SetBlendMode(1), Graphics_SetBlendMode(0); }, 1},
        {"a state change", [](Batch&) { Graphics_SetBlendMode(1); }, 2},
        {"a texture change", [](Batch& b) { b.Sprite(b.other); }, 3},
        {"a world matrix", [](Batch&) { D3D_TransformSetTranslation(1, 0, 0); }, 2},
        {"a line strip", [](Batch& b) { VertexBuilder_Reserve(PR_LINESTRIP, b.page, VF_TEXTURED, 2); }, 3},
    };
    for (const Case& c : cases) {
        Graphics_SetBlendMode(0);
        D3D_TransformSetIdentity();
        VertexBuilder_Flush();
        const int64_t before = DrawCalls();
        Sprite(page);
        c.between(*this);
        Sprite(page, 8, 8);
        VertexBuilder_Flush();
        EXPECT_EQ(DrawCalls() - before, c.draws) << c.name;
    }
}

TEST_F(Batch, StripsAndFansNeverTakeMore)
{
    for (int32_t kind : {PR_LINESTRIP, PR_TRIANGLESTRIP, PR_TRIANGLEFAN}) {
        VertexBuilder_Flush();
        const int64_t before = DrawCalls();
        VertexBuilder_Reserve(kind, page, VF_COLOUR, 4);
        VertexBuilder_Reserve(kind, page, VF_COLOUR, 4);
        VertexBuilder_Flush();
        EXPECT_EQ(DrawCalls() - before, 2) << kind;
    }
}

TEST_F(Batch, AFullBatchFlushesAndTheNextOneGrows)
{
    VertexBuilderState& s = VertexBuilder_State;
    const int32_t capacity = int32_t(s.cpu.size() / 16);
    ASSERT_NE(VertexBuilder_Reserve(PR_TRIANGLELIST, page, VF_COLOUR, capacity - 10), nullptr);
    EXPECT_EQ(s.capacity, capacity);
    const int64_t before = DrawCalls();
    VertexBuilder_Reserve(PR_TRIANGLELIST, page, VF_COLOUR, 30);  // 20 more than fit
    EXPECT_EQ(DrawCalls() - before, 1);
    // Room for the full batch and the request: the next power of two of their bytes.
    EXPECT_EQ(s.cpu.size(), std::bit_ceil(size_t(capacity + 20) * 16));
    EXPECT_EQ(s.count, 30);

    // A request of 16,384 with 10 open gets no allowance beyond itself.
    VertexBuilder_Flush();
    VertexBuilder_Reserve(PR_TRIANGLELIST, page, VF_COLOUR, 10);
    VertexBuilder_Reserve(PR_TRIANGLELIST, page, VF_COLOUR, kMaxBatchVertices);
    EXPECT_EQ(s.cpu.size(), size_t(kMaxBatchVertices) * 16);
    VertexBuilder_Flush();
}

TEST_F(Batch, ATriangleFanBecomesAList)
{
    // A five-vertex fan: triangles (0,1,2), (0,2,3), (0,3,4).
    const int64_t before = VertexBuilder_State.stats.verticesFrame;
    auto* v = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_TRIANGLEFAN, nullptr, VF_COLOUR, 5));
    for (int i = 0; i < 5; ++i)
        v[i] = VertexColour{float(i), 0, 0, 0xFF000000u | uint32_t(i)};
    VertexBuilder_Flush();
    const DeviceVertexBuffer& b = VertexBuilder_State.ring[size_t(VertexBuilder_State.current)];
    EXPECT_EQ(VertexBuilder_State.stats.verticesFrame - before, 9);
    const auto* drawn = static_cast<const VertexColour*>(host::Gpu_Device().MapBuffer(b.buffer));
    ASSERT_NE(drawn, nullptr);
    drawn += (b.writeOffset / 16) - 9;
    const int order[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(drawn[i].colour & 0xFF, uint32_t(order[i])) << i;
}

TEST_F(Batch, CopiesMoveVertexCountTimesStrideBytes)
{
    // The source holds more bytes than the vertices asked for; only 3 x 16 may move.
    std::vector<uint8_t> source(1 << 16, 0xAB);
    VertexBuilder_Flush();
    ASSERT_TRUE(VertexBuilder_Copy(PR_TRIANGLELIST, page, VF_COLOUR, source.data(), 3));
    EXPECT_EQ(VertexBuilder_State.count, 3);
    const uint8_t* batch = VertexBuilder_State.cpu.data();
    EXPECT_EQ(batch[47], 0xAB);
    ASSERT_GE(VertexBuilder_State.cpu.size(), 64u);
    EXPECT_NE(batch[48], 0xAB);
    EXPECT_FALSE(VertexBuilder_Copy(PR_TRIANGLELIST, page, VF_COLOUR, source.data(), -1));
    EXPECT_FALSE(VertexBuilder_Copy(PR_TRIANGLELIST, page, VF_COLOUR, nullptr, 3));
    EXPECT_EQ(VertexBuilder_Reserve(PR_TRIANGLELIST, page, VF_COLOUR, -5), nullptr);
}

TEST_F(Batch, UnknownFormatsAreReportedAndDrawNothing)
{
    const int32_t game = VF_GAME_BIT | 7;
    VertexBuilder_Reserve(PR_TRIANGLELIST, page, game, 3);
    EXPECT_EQ(VertexBuilder_State.stride, 1u);
    VertexBuilder_Flush();
    EXPECT_NE(output.find("Invalid vertex format: 0x1000007\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Draw failed due to invalid input layout\n"), std::string::npos) << output;
}

TEST_F(Batch, RingBuffersAreReusedOnlyInALaterFrame)
{
    VertexBuilderState& s = VertexBuilder_State;
    // Fill the first ring buffer, then ask for more than is left of it.
    const int32_t perBuffer = int32_t(kRingBufferBytes / 24);
    VertexBuilder_Reserve(PR_TRIANGLELIST, page, VF_TEXTURED, perBuffer - 4);
    VertexBuilder_Flush();
    const size_t buffers = s.ring.size();
    Sprite(page);
    VertexBuilder_Flush();
    EXPECT_EQ(s.ring.size(), buffers + 1);  // the full one was used in this frame
    Graphics_EndFrame(false);
    Graphics_BeginFrame();
    VertexBuilder_Reserve(PR_TRIANGLELIST, page, VF_TEXTURED, perBuffer - 4);
    VertexBuilder_Flush();
    EXPECT_EQ(s.ring.size(), buffers + 1);  // an earlier frame's buffer is taken again
}
