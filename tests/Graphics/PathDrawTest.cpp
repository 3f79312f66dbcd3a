// Drawing a path: a line strip through points a quarter of its length apart,
// handed to the vertex builder in pieces of bounded size.
#include "Graphics/Graphics_Draw.h"
#include "GraphicsFixture.h"
#include "Path/Path_Class.h"

namespace {

using PathDraw = GraphicsTest;

TEST_F(PathDraw, ALongPathIsReservedInBoundedPieces)
{
    Graphics_BeginFrame();
    VertexBuilder_Flush();
    CPath p;
    p.AddPoint(0, 0, 100);
    p.AddPoint(20000, 0, 100);  // closed: 40,000 long, 10,001 vertices
    const int64_t before = VertexBuilder_State.stats.totalDrawCalls;
    const int64_t requests = VertexBuilder_State.stats.requests;
    p.Draw(0, 0, true);
    VertexBuilder_Flush();
    // Each piece after the first repeats the last vertex of the one before.
    EXPECT_EQ(VertexBuilder_State.stats.requests - requests, 10);
    EXPECT_EQ(VertexBuilder_State.stats.totalDrawCalls - before, 10);
    EXPECT_LE(VertexBuilder_State.stats.largestBatch, 1024);

    // A path shorter than two pixels draws nothing.
    CPath tiny;
    tiny.AddPoint(0, 0, 100);
    tiny.AddPoint(0.5f, 0, 100);
    const int64_t none = VertexBuilder_State.stats.requests;
    tiny.Draw(10, 10, false);
    EXPECT_EQ(VertexBuilder_State.stats.requests, none);
}

}  // namespace
