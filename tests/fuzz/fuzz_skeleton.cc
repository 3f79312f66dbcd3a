// libFuzzer target: the skeleton record of a kind-2 sprite (header words, the
// scrambled JSON and atlas texts, the page images) and the skeleton kit's
// readers behind it must give a valid skeleton or a clear error, never a
// crash, hang or unbounded allocation; a skeleton that loads is then posed,
// animated across the loop, bounded and hit-tested.
//
// The first input byte picks the form: even, the rest is a whole record as
// the data file holds it; odd, the rest is a JSON text and an atlas text
// split at the first zero byte, written into a version-2 record with the
// writer's scrambling and one page image (so mutations reach the readers).
//   cmake --build build/fuzz --target fuzz_skeleton
//   build/fuzz/fuzz_skeleton -max_total_time=300 corpus/
#include "Animation/SkeletonAnimation_Class.h"
#include "FuzzSeeds.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "tools/datawin/DataWin_Image.h"
#include "tools/datawin/DataWin_Skeleton.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* kJson = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "y": 24}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"}, {"name": "arm", "bone": "arm", "attachment": "arm"},
           {"name": "hit", "bone": "root", "attachment": "hit"}, {"name": "clip", "bone": "root", "attachment": "clip"}],
 "skins": [{"name": "default", "attachments": {
   "body": {"body": {"type": "region", "y": 16, "width": 16, "height": 32}},
   "arm": {"arm": {"type": "mesh", "vertices": [0, -3, 24, -3, 24, 3, 0, 3], "uvs": [0, 1, 1, 1, 1, 0, 0, 0],
                   "triangles": [0, 3, 2, 2, 1, 0]}},
   "hit": {"hit": {"type": "boundingbox", "vertices": [-8, 0, 8, 0, 8, 32, -8, 32]}},
   "clip": {"clip": {"type": "clipping", "end": "arm", "vertices": [-20, -20, 20, -20, 0, 40]}}}}],
 "events": [{"name": "step"}],
 "animations": [{"name": "wave", "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}],
   "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 4, "y": 2}]}},
   "slots": {"arm": {"attachment": [{"time": 0.5, "name": ""}], "colour": [{"time": 0, "colour": "ff0000ff"}]}},
   "events": [{"time": 0.5, "name": "step"}]}]})";
const char* kAtlas = "page skel.png 32 32\nregion body 0 0 16 32\nregion arm 16 0 16 8\n";

datawin::SkeletonPage Page()
{
    datawin::Image image(32, 32, 0xFF0000FFu);
    return {32, 32, datawin::EncodePNG(image)};
}

std::vector<fuzzseeds::Seed> Seeds()
{
    using fuzzseeds::Bytes;
    std::string texts = std::string(kJson) + '\0' + kAtlas;
    return {
        {"v2", Bytes(0, datawin::SkeletonBody(2, kJson, kAtlas, {Page()}))},
        {"v1", Bytes(2, datawin::SkeletonBody(1, kJson, kAtlas, {Page()}))},
        {"v0", Bytes(4, datawin::SkeletonBody(0, kJson, kAtlas, {Page()}))},
        {"texts", Bytes(1, texts)},
    };
}

void Exercise(CSkeletonSprite& sprite)
{
    if (!sprite.IsValid()) return;
    CSkeletonInstance pose(&sprite);
    skel::SetYDown(true);
    const float frames[] = {0, 7, 15, 29, 31, -3, 1e6f};
    for (float f : frames) {
        pose.Update(f, 48, 64, f < 0 ? -1.0f : 1.0f, 1, f, nullptr, nullptr);
        if (pose.Skeleton() != nullptr) sprite.DrawSkeleton(*pose.Skeleton(), 0xFFFFFF, 1);
    }
    const CSkeletonInstance::Pose at{3, 48, 64, 1, 1, 30};
    pose.CollidePoint(at, 48, 50);
    pose.CollideRectangle(at, 30, 30, 60, 60);
    pose.CollideEllipse(at, 30, 30, 60, 60);
    int32_t box[4];
    pose.GetBoundingBox(box, 4, 48, 64, 1, 1, 0);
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
    fuzzseeds::WriteIfEmpty(argc, argv, Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16)) return 0;
    CSkeletonSprite sprite;
    if ((data[0] & 1) == 0) {
        sprite.LoadRecord(data + 1, size - 1);
    } else {
        const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
        const size_t split = all.find('\0');
        const std::string json = all.substr(0, split);
        const std::string atlas = split == std::string::npos ? std::string() : all.substr(split + 1);
        static const datawin::SkeletonPage page = Page();
        const std::vector<uint8_t> record = datawin::SkeletonBody(2, json, atlas, {page});
        sprite.LoadRecord(record.data(), record.size());
    }
    Exercise(sprite);
    return 0;
}
