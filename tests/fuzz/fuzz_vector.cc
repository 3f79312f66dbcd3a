// libFuzzer target: the shape data of a vector sprite and the text form of a
// 3D model must give a sprite or model, or a clear refusal, never a crash,
// hang or unbounded allocation; what loads is then drawn (with stencil
// clips and the anti-aliased fringe) and hit-tested.
//
// The first input byte picks the form: even, the rest is vector shape data
// as a vector sprite file holds it; odd, the rest is a model's text.
//   cmake --build build/fuzz --target fuzz_vector
//   build/fuzz/fuzz_vector -max_total_time=300 corpus/
#include "FuzzSeeds.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_3D_Model.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Sprite/Sprite_Class.h"
#include "tools/datawin/DataWin_Vector.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<fuzzseeds::Seed> Seeds()
{
    using fuzzseeds::Bytes;
    datawin::VectorShapeData d;
    datawin::VectorShapeItem item;
    item.id = 1;
    datawin::VectorShapeSubshape sub;
    datawin::VectorFillStyle fill;
    fill.colour = 0xFF0000FFu;
    datawin::VectorFillStyle gradient;
    gradient.kind = 2;
    gradient.stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    sub.fills = {fill, gradient};
    sub.lines = {0xFFFFFFFFu};
    datawin::VectorShapePart part = datawin::VectorSquarePart(0, 0, 200, 0);
    part.fillEdgePairs = {0, 1, 1, 2, 2, 3, 3, 0};
    part.fillEdgePoints = {-1, -1, 1, -1, 1, 1, -1, 1};
    part.lineStyle = 0;
    part.linePoints = part.fillPoints;
    part.lineTriangles = part.fillTriangles;
    sub.parts = {part, datawin::VectorSquarePart(100, 100, 200, 1)};
    item.subshapes = {sub};
    d.items = {item};
    datawin::VectorFrameRecord frame;
    datawin::VectorPlacedObject clip, shown;
    clip.clipDepth = 3;
    shown.depth = 2;
    frame.objects = {clip, shown};
    d.frames = {frame};
    d.right = d.bottom = 400;
    d.masks = {{0x80 | 40, 0x7F}};
    d.maskWidth = d.maskHeight = 20;
    const std::string model = "100\n4\n0 4 0 0 0 0 0 0 0 0 0\n2 0 0 0 0 0 0 0 0 0 0\n"
                              "11 0 0 0 10 10 10 1 1 1 24\n13 0 0 0 5 5 5 1 1 8 0\n";
    return {{"shape", Bytes(0, datawin::VectorData(d))}, {"model", Bytes(1, model)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    host::Window_Select(true);
    host::WindowCreateParams params;
    params.width = 64;
    params.height = 64;
    host::Window_Host().Create(params);
    host::Gpu_Select(true);
    if (!Graphics_Init(&host::Window_Host(), 64, 64, 0)) std::abort();
    if (!Graphics_BeginFrame()) std::abort();
    fuzzseeds::WriteIfEmpty(argc, argv, Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16)) return 0;
    if ((data[0] & 1) == 0) {
        CSprite sprite;
        std::string error;
        if (sprite.ReadVectorData(data + 1, size - 1, 3, 4, error)) {
            Draw_Switches.vectorAntialias = (size & 2) != 0;
            sprite.DrawVectorFrame(0, 3, 4, 32, 32, 1.5f, 0.5f, 30, 0xFFFFFF, 1);
            if (sprite.m_width >= 8 && sprite.m_height >= 8)
                sprite.DrawVectorTiled(1, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 0.5f);
            sprite.DrawShape(1, 0, 2, 10, 10, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 1);
            sprite.DrawShape(-2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1);
            sprite.CollisionShape(1, 32, 32, 45, 2, 2, 33, 33);
            VertexBuilder_Flush();
        }
    } else {
        CModel3D model;
        model.LoadFromText(data + 1, size - 1);
        model.Draw(1, 2, 3, -1);
        VertexBuilder_Flush();
    }
    return 0;
}
