// A small skeleton sprite written by tools/datawin and loaded through the
// sprite chunk reader on the software renderer: a hip with a body region and
// a bounding box, an arm bone with a mesh, two animations and one event.
//
// Hand-worked pose (y down, skeleton at (48, 64), scale 1, angle 0): the hip
// is at (48, 64); the arm bone sits 24 up, at (48, 40); "wave" turns it from
// 0 to 90 degrees over one second (30 frames at the default 30 per second),
// so at frame 15 it points 45 degrees up-right and its tip (24 along) is at
// (48 + 24 cos 45, 40 - 24 sin 45) = (64.97, 23.03). "nod" holds it at -90
// degrees (straight down). The bounding box spans (40, 32)-(56, 64).
#pragma once

#include "Animation/SkeletonAnimation_Class.h"
#include "Code/Instance.h"
#include "Drawing/DrawingFixture.h"
#include "Runner/Runner_Reader.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"
#include "tools/datawin/DataWin_Image.h"
#include "tools/datawin/DataWin_Skeleton.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "tools/datawin/DataWin_Texture.h"

#include <string>
#include <vector>

inline const char* kSkeletonJson = R"({
 "bones": [
  {"name": "root"},
  {"name": "hip", "parent": "root"},
  {"name": "arm", "parent": "hip", "y": 24, "length": 24}
 ],
 "slots": [
  {"name": "body", "bone": "hip", "attachment": "body"},
  {"name": "arm", "bone": "arm", "attachment": "arm", "dark": "102030"},
  {"name": "hitbox", "bone": "hip", "attachment": "hitbox"}
 ],
 "skins": [
  {"name": "default", "attachments": {
   "body": {"body": {"type": "region", "y": 16, "width": 16, "height": 32}},
   "arm": {"arm": {"type": "mesh", "vertices": [0, -3, 24, -3, 24, 3, 0, 3],
                   "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 3, 2, 2, 1, 0]}},
   "hitbox": {"hitbox": {"type": "boundingbox", "vertices": [-8, 0, 8, 0, 8, 32, -8, 32]}}
  }},
  {"name": "blue", "attachments": {}}
 ],
 "events": [{"name": "step", "int": 1, "string": "none"}],
 "animations": [
  {"name": "wave", "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
   "events": [{"time": 0.5, "name": "step", "int": 7, "float": 1.5, "string": "left"}]},
  {"name": "nod", "bones": {"arm": {"rotate": [{"time": 0, "angle": -90}, {"time": 1, "angle": -90}]}}}
 ]
})";

inline const char* kSkeletonAtlas = "# one page: the body on the left half, the arm on the right\n"
                                    "page skel.png 32 32\n"
                                    "region body 0 0 16 32\n"
                                    "region arm 16 0 16 8\n";

// The page: left half red, right half green, opaque.
inline datawin::SkeletonPage SkeletonPageImage()
{
    datawin::Image image(32, 32, 0xFF0000FFu);
    image.FillRect(16, 0, 16, 32, 0xFF00FF00u);
    return {32, 32, datawin::EncodePNG(image)};
}

class SkeletonTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 96;
        height = 96;
        DrawingTest::SetUp();
        Sprite_FreeAll();
        g_GameInfo.newerModel = false;
        goldenFolder = "/tests/Skeleton/golden/";
    }
    void TearDown() override
    {
        delete instance;
        instance = nullptr;
        g_CurrentSkeletonOwner = nullptr;
        skel::SetYDown(false);
        Sprite_FreeAll();
        DrawingTest::TearDown();
    }

    // Loads the skeleton sprite as sprite 0 from a record of the given version.
    bool LoadSkeleton(int32_t version = 2, const std::string& json = kSkeletonJson,
                      const std::string& atlas = kSkeletonAtlas)
    {
        datawin::DataWin w;
        datawin::AddTexturePageEntries(w, {});
        datawin::Sprite s;
        s.name = "spr_skel";
        s.width = s.height = 1;
        s.extended = true;
        s.kind = 2;
        s.body = datawin::SkeletonBody(version, json, atlas, {SkeletonPageImage()});
        datawin::AddSprites(w, {s}, false);
        bytes = w.Build();
        datawin::ChunkLocation where;
        if (!datawin::FindChunk(bytes, "SPRT", &where)) return false;
        ChunkReader chunk(bytes.data(), uint32_t(bytes.size()), "SPRT", where.payload, where.length);
        return Sprite_LoadChunk(chunk);
    }
    CSkeletonSprite* Sprite() { return Skeleton_ForSprite(Sprite_Get(0)); }
    // An instance showing sprite 0.
    CSkeletonInstance* Pose()
    {
        if (instance == nullptr) {
            instance = new CInstance(48, 64, 100001, 0, false);
            instance->m_spriteIndex = 0;
        }
        return Skeleton_ForInstance(instance);
    }

    std::vector<uint8_t> bytes;
    CInstance* instance = nullptr;
};
