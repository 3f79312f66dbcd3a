// Skeleton sprites loaded from the data file: poses at fixed frames against
// hand-worked values, mixing, events, the frame rule, bounds and collisions,
// and damaged records.
#include "Function/Function_Data_Structures.h"
#include "Object/Object_Event.h"
#include "Runner/Main.h"
#include "SkeletonFixture.h"
#include "Support/Support_Data_Structures.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Reads a number from a map for a hand-worked comparison. A missing map or key gives NAN, which
// EXPECT_NEAR does not accept, so an absent entry cannot pass as a value.
double MapReal(int map, const char* key)
{
    CDS_Map* m = DS_MapGetById(map);
    RValue k;
    RValue_MakeString(&k, key);
    const CDS_MapEntry* e = m != nullptr ? m->Find(&k) : nullptr;
    RValue_Free(&k);
    return e != nullptr ? e->m_value.val : NAN;
}

// Asks for the key alone, whatever its value. The map must exist, since it is used without a null
// check.
bool MapHas(int map, const char* key)
{
    RValue k;
    RValue_MakeString(&k, key);
    const bool has = DS_MapGetById(map)->Exists(&k);
    RValue_Free(&k);
    return has;
}

// Counts the user events that the kit reports for a pose.
struct EventLog
{
    std::vector<std::pair<std::string, int32_t>> events;  // name, integer value
    // A static function has no object of its own, so it finds the log through current, which must
    // be set before the first user event fires. Other event types are passed over.
    static void Listen(skel::AnimationState& state, skel::EventType type, int32_t, const skel::Event* e)
    {
        if (type == skel::EventType::Event && e != nullptr)
            static_cast<EventLog*>(current)->events.push_back({e->data->name, e->intValue});
        (void)state;
    }
    static inline EventLog* current = nullptr;
};

}  // namespace

TEST_F(SkeletonTest, EveryRecordVersionLoadsTheSameSkeleton)
{
    for (int32_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(LoadSkeleton(version));
        CSkeletonSprite* s = Sprite();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->IsValid()) << s->LastError();
        EXPECT_EQ(s->GetPageCount(), 1);
        EXPECT_GE(s->GetPageTexture(0), 0);
        EXPECT_EQ(s->GetPageTexture(5), s->GetPageTexture(0)) << "an index past the pages gives the first";
        EXPECT_EQ(s->GetPageTexture(-1), s->GetPageTexture(0));
        EXPECT_EQ(s->Data()->bones.size(), 3u);
        EXPECT_EQ(s->Data()->animations.size(), 2u);
        // Frees the sprite so the next version starts from an empty list; s must not be used after
        // this.
        Sprite_FreeAll();
    }
}

TEST_F(SkeletonTest, UnscramblingUndoesTheWriter)
{
    std::string text = "page skel.png 32 32\n";
    std::string scrambled = text;
    datawin::ScrambleSkeletonText(scrambled);
    // Without this check a scrambler and an unscrambler that both did nothing would pass the round
    // trip.
    EXPECT_NE(scrambled, text);
    std::vector<uint8_t> bytes(scrambled.begin(), scrambled.end());
    Skeleton_Unscramble(bytes.data(), bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST_F(SkeletonTest, PoseAtFixedFramesMatchesTheHandWorkedValues)
{
    ASSERT_TRUE(LoadSkeleton());
    // The hand-worked values are y down. The switch is not part of a pose, so TearDown sets it
    // back to false for the next test.
    skel::SetYDown(true);
    CSkeletonInstance* pose = Pose();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetTrackAnimationName(0), "wave") << "the first animation plays from the start";
    EXPECT_EQ(pose->GetSkinName(), "default");
    EXPECT_FLOAT_EQ(pose->GetAnimationFrames(nullptr, 0), 30.0f) << "one second at 30 frames a second";

    const int map = DS_MapCreate();
    struct Case
    {
        float frame, angle, worldX, worldY, worldAngle, tipX, tipY;
    };
    const float r = std::sqrt(0.5f);
    // Frame 24 is 0.8 s, so the arm stands at 0.8 x 90 = 72 degrees and its tip at (48 + 24 cos
    // 72, 40 - 24 sin 72) = (55.42, 17.17). The bone's origin stays at (48, 40) because the
    // animation turns the bone about it. World angles are the negated local ones, as y points
    // down.
    const Case cases[] = {
        {0, 0, 48, 40, 0, 72, 40},
        {15, 45, 48, 40, -45, 48 + 24 * r, 40 - 24 * r},
        {24, 72, 48, 40, -72, 48 + 24 * std::cos(72 * 3.14159265f / 180), 40 - 24 * std::sin(72 * 3.14159265f / 180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Each case from a fresh pose at frame 0.
        pose->SetAnimation("wave");
        // Update uses the last direction to decide how a lower frame is reached, so one left from
        // the case before is cleared.
        pose->m_lastDirection = 0;
        pose->Update(c.frame, 48, 64, 1, 1, 0, nullptr, nullptr);
        ASSERT_TRUE(pose->GetBoneState("arm", map));
        EXPECT_NEAR(MapReal(map, "angle"), c.angle, 1e-3);
        EXPECT_NEAR(MapReal(map, "worldX"), c.worldX, 1e-3);
        EXPECT_NEAR(MapReal(map, "worldY"), c.worldY, 1e-3);
        EXPECT_NEAR(MapReal(map, "worldAngleX"), c.worldAngle, 1e-3);
        EXPECT_NEAR(MapReal(map, "worldScaleX"), 1, 1e-5);
        std::vector<float> world;
        const skel::Slot* arm = pose->Skeleton()->FindSlot("arm");
        // World vertices come as x, y pairs in the order of the JSON: indices 2 and 3 are the
        // corner (24, -3), 4 and 5 the corner (24, 3).
        skel::ComputeWorldVertices(*arm, *arm->attachment, world);
        // The middle of the mesh's far edge (24, -3)-(24, 3) is the tip.
        EXPECT_NEAR((world[2] + world[4]) / 2, c.tipX, 1e-3);
        EXPECT_NEAR((world[3] + world[5]) / 2, c.tipY, 1e-3);
    }
    // The root bone's parent is left out of its state and given as "" in its data.
    ASSERT_TRUE(pose->GetBoneState("root", map));
    EXPECT_FALSE(MapHas(map, "parent"));
    ASSERT_TRUE(pose->GetBoneData("root", map));
    EXPECT_TRUE(MapHas(map, "parent"));
    DS_MapDestroyById(map);
}

TEST_F(SkeletonTest, FrameRuleStepsForwardAcrossTheLoopAndTurnsNegativeScalesIntoFlips)
{
    ASSERT_TRUE(LoadSkeleton());
    CSkeletonInstance* pose = Pose();
    ASSERT_NE(pose, nullptr);
    // Borrowed from the pose and kept through the test, which works because nothing below starts
    // another animation on track 0.
    const skel::TrackEntry* track = pose->State()->tracks[0].get();
    pose->Update(26, 0, 0, 1, 1, 0, nullptr, nullptr);
    // The step from 26 to 28 sets the direction to forward. With that, 28 to 2 counts 2 frames to
    // the end of the loop and 2 after it, 4 / 30 = 0.133 s.
    pose->Update(28, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(pose->m_lastDirection, 1);
    const float before = track->trackTime;
    pose->Update(2, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_NEAR(track->trackTime - before, 4.0f / 30.0f, 1e-5) << "forwards by 4 frames across the loop, not back 26";

    // Same frame, place, scale and angle: the animation does not move.
    const float held = track->trackTime;
    pose->Update(2, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(track->trackTime, held);

    pose->Update(2, 0, 0, -2, 1, 0, nullptr, nullptr);
    // A scale of -2 is split: its sign goes to the skeleton as -1 and its size to the root bone as
    // 2, so the product is still -2.
    EXPECT_FLOAT_EQ(pose->Skeleton()->scaleX, -1);
    EXPECT_FLOAT_EQ(pose->Skeleton()->Root()->scaleX, 2);

    // Frame 45 of a 30-frame animation lands on frame 15 and forces the next update.
    pose->SetAnimationFrame(0, 45);
    EXPECT_NEAR(track->trackTime, 0.5f, 1e-6);
    // The flag is needed because an update with the same frame, place, scale and angle does not
    // move the animation, as shown above.
    EXPECT_TRUE(pose->m_poseDirty);
    EXPECT_NEAR(pose->GetAnimationFrame(0), 15, 1e-4);
    EXPECT_FALSE(pose->SetAnimationOnTrack(nullptr, 1)) << "no name picks the first animation only on track 0";
    EXPECT_EQ(pose->GetAnimationFramesByName("wave"), 30);
    EXPECT_EQ(pose->GetAnimationFramesByName("missing"), 0);
}

TEST_F(SkeletonTest, MixingBlendsFromTheOldAnimationToTheNew)
{
    ASSERT_TRUE(LoadSkeleton());
    CSkeletonInstance* pose = Pose();
    ASSERT_NE(pose, nullptr);
    // The mix holds for the change from "wave" to "nod" and not for the way back, and it is set
    // before the change that uses it.
    pose->SetMix("wave", "nod", 0.5f);
    pose->Update(15, 0, 0, 1, 1, 0, nullptr, nullptr);  // wave at 0.5 s: 45 degrees
    const skel::Bone* arm = pose->Skeleton()->FindBone("arm");
    EXPECT_NEAR(arm->rotation, 45, 1e-3);
    pose->SetAnimation("nod");
    // 0.2 s later: wave at 0.7 s gives 63 degrees, nod -90, mixed 0.2 / 0.5 of the way.
    pose->Update(6, 0, 0, 1, 1, 0, nullptr, nullptr);
    // After SetAnimation frames count from 0 again, so frame 6 is 0.2 s into the mix. The weight
    // is 0.2 / 0.5 = 0.4, which gives 63 - 153 x 0.4 = 1.8 degrees.
    EXPECT_NEAR(arm->rotation, 63 + (-90 - 63) * 0.4, 1e-3);
    // Past the mix duration only nod is left.
    pose->Update(15, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_NEAR(arm->rotation, -90, 1e-3);
    EXPECT_EQ(pose->State()->tracks[0]->mixingFrom, nullptr);
    // Without a mix the change is immediate.
    pose->SetAnimation("wave");
    pose->Update(3, 0, 0, 1, 1, 0, nullptr, nullptr);
    // Frame 3 is 0.1 s from the start of "wave": 0.1 x 90 = 9 degrees, with nothing of the -90 of
    // "nod" left in it.
    EXPECT_NEAR(arm->rotation, 9, 1e-3);
}

TEST_F(SkeletonTest, EventsFireOnceAtTheirFrame)
{
    ASSERT_TRUE(LoadSkeleton());
    CSkeletonInstance* pose = Pose();
    ASSERT_NE(pose, nullptr);
    EventLog log;
    EventLog::current = &log;
    // State() gives a const view, hence the cast. The assignment replaces the listener of this
    // pose, so its events go to the log.
    const_cast<skel::AnimationState*>(pose->State())->listener = EventLog::Listen;
    // The event sits at 0.5 s: frame 15.
    for (float frame : {5.f, 10.f, 14.f}) pose->Update(frame, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(log.events.empty());
    // Frame 14 is 0.467 s, just short of the event; landing exactly on 0.5 s is enough to fire it.
    pose->Update(15, 0, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].first, "step");
    EXPECT_EQ(log.events[0].second, 7);
    // Starts with 15 again: a repeated frame must not fire the event a second time.
    for (float frame : {15.f, 20.f, 29.f}) pose->Update(frame, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(log.events.size(), 1u) << "once per lap";
    // Frames past 30 count on into the next lap: 46 is frame 16 of the second lap, just past the
    // event at 45.
    for (float frame : {31.f, 40.f, 46.f}) pose->Update(frame, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(log.events.size(), 2u) << "again on the next lap";
    // Going backwards fires nothing.
    pose->Update(44, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(log.events.size(), 2u);
    // The log ends with this test, so the pointer to it must not stay behind.
    EventLog::current = nullptr;
}

TEST_F(SkeletonTest, EventsWithoutAnOwnerAreDroppedAndEventDataStaysUnset)
{
    ASSERT_TRUE(LoadSkeleton());
    CSkeletonInstance* pose = Pose();
    ASSERT_NE(pose, nullptr);
    const int before = DS_CountMaps();
    pose->Update(20, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(Event_GetEventDataMap(), -1);
    EXPECT_EQ(DS_CountMaps(), before);
    // With an owner the map is made for the event and destroyed after it.
    g_CurrentSkeletonOwner = instance;
    // Starts "wave" over: the pose already stands at frame 20, and without a restart the next
    // update would pass no event.
    pose->SetAnimation("wave");
    pose->Update(20, 0, 0, 1, 1, 0, instance, nullptr);
    g_CurrentSkeletonOwner = nullptr;
    EXPECT_EQ(Event_GetEventDataMap(), -1);
    EXPECT_EQ(DS_CountMaps(), before);
}

TEST_F(SkeletonTest, BoundsAndPreciseCollision)
{
    ASSERT_TRUE(LoadSkeleton());
    skel::SetYDown(true);
    CSkeletonInstance* pose = Pose();
    ASSERT_NE(pose, nullptr);
    int32_t box[4] = {-1, -1, -1, -1};
    EXPECT_FALSE(pose->GetBoundingBox(box, 0, 48, 64, 1, 1, 0)) << "never posed: no box yet";
    pose->Update(0, 48, 64, 1, 1, 0, nullptr, nullptr);
    ASSERT_TRUE(pose->GetBoundingBox(box, 0, 48, 64, 1, 1, 0));
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{40, 32, 56, 64}));
    // The scale is an argument of the query: 8 x 2 = 16 to either side of 48 gives 32 to 64, while
    // y keeps its scale of 1.
    ASSERT_TRUE(pose->GetBoundingBox(box, 0, 48, 64, 2, 1, 0));
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{32, 32, 64, 64}));
    EXPECT_EQ(pose->GetBoundsCount(), 1);
    std::string name;
    int32_t count = 0;
    std::vector<float> points;
    ASSERT_TRUE(pose->GetBoundsPolygon(0, &name, &count, &points));
    EXPECT_EQ(name, "hitbox");
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(pose->GetBoundsPolygon(1, &name, &count, &points));

    // Frame, position, scales and angle, in the order Update takes them. The Collide calls bring
    // the pose with them, so no Update comes before the turned one below.
    const CSkeletonInstance::Pose at{0, 48, 64, 1, 1, 0};
    EXPECT_TRUE(pose->CollidePoint(at, 48, 50));
    EXPECT_FALSE(pose->CollidePoint(at, 60, 50));
    EXPECT_FALSE(pose->CollidePoint(at, 48, 66));
    EXPECT_TRUE(pose->CollideLine(at, 30, 50, 70, 50));
    EXPECT_FALSE(pose->CollideLine(at, 30, 20, 70, 20));
    // Crosses the right edge of the box at x = 56; the next rectangle lies between the edges and
    // so misses.
    EXPECT_TRUE(pose->CollideRectangle(at, 50, 40, 70, 60));
    EXPECT_FALSE(pose->CollideRectangle(at, 44, 40, 52, 60)) << "wholly inside, crossing no edge";
    // Centre (40, 50), radii 10: it sits across the left edge. The next one starts at x = 60, 4 to
    // the right of the box.
    EXPECT_TRUE(pose->CollideEllipse(at, 30, 40, 50, 60));
    EXPECT_FALSE(pose->CollideEllipse(at, 60, 40, 80, 60));
    EXPECT_FALSE(pose->CollideEllipse(at, 48, 48, 48, 60)) << "a zero radius divides nothing";
    // The angle turns the root bone by its negation: at 90 the box, which
    // stood above (48, 64), lies to its right, over (48, 56)-(80, 72).
    const CSkeletonInstance::Pose turned{0, 48, 64, 1, 1, 90};
    EXPECT_TRUE(pose->CollidePoint(turned, 64, 64));
    EXPECT_FALSE(pose->CollidePoint(turned, 48, 50));
}

TEST_F(SkeletonTest, SlotsUnderAPointTopmostFirst)
{
    ASSERT_TRUE(LoadSkeleton());
    CSkeletonInstance* pose = Pose();
    ASSERT_NE(pose, nullptr);
    const int list = DS_ListCreate();
    // The body region and the hit box overlap at (48, 50); the hit box is drawn last.
    Sprite()->FindSlotsAtPoint(instance, 0, 48, 64, 1, 1, 0, 48, 50, list);
    CDS_List* l = DS_FindList(list);
    ASSERT_EQ(l->Size(), 2);
    EXPECT_STREQ(RValue_StringPtr(l->GetElement(0)), "hitbox");
    EXPECT_STREQ(RValue_StringPtr(l->GetElement(1)), "body");
    // (60, 39) is outside the box, whose right edge is x = 56, but on the arm, which covers (48,
    // 37)-(72, 43) at frame 0.
    Sprite()->FindSlotsAtPoint(instance, 0, 48, 64, 1, 1, 0, 60, 39, list);
    ASSERT_EQ(l->Size(), 1) << "the list is cleared first";
    EXPECT_STREQ(RValue_StringPtr(l->GetElement(0)), "arm");
    DS_ListDestroyById(list);
}

TEST_F(SkeletonTest, DamagedRecordsAreRefusedWithAClearError)
{
    const std::vector<uint8_t> good = datawin::SkeletonBody(2, kSkeletonJson, kSkeletonAtlas, {SkeletonPageImage()});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> record;
        const char* error;
    };
    std::vector<uint8_t> shortImage = good;
    // The page image is the last thing in the record, so 10 bytes off the end cut into it.
    shortImage.resize(shortImage.size() - 10);
    std::vector<uint8_t> longText = good;
    // Raises three bytes of a text length at offset 4. The fourth byte is left as it is, so the
    // number becomes huge without turning negative. The page count at offset 12 is treated the
    // same way below.
    longText[4] = 0xFF, longText[5] = 0xFF, longText[6] = 0xFF;
    std::vector<uint8_t> manyPages = good;
    manyPages[12] = 0xFF, manyPages[13] = 0xFF, manyPages[14] = 0xFF;
    // Besides the cut records, the cases include an atlas without the arm region, a triangle index
    // 9 in a mesh of 4 vertices, a parent that no bone bears, and a region line before a page
    // line. The replaced triangle text keeps its length of 8.
    const Case cases[] = {
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 10), "shorter than its header"},
        {"page image cut short", shortImage, "page image 0 does not fit"},
        {"text longer than the record", longText, "texts do not fit"},
        {"too many pages", manyPages, "page count out of range"},
        {"json not json", datawin::SkeletonBody(2, "{\"bones\": [", kSkeletonAtlas, {SkeletonPageImage()}),
         "unexpected end"},
        {"region missing", datawin::SkeletonBody(2, kSkeletonJson, "page skel.png\nregion body 0 0 16 32\n", {SkeletonPageImage()}),
         "region not found in atlas: arm"},
        {"bad triangle",
         datawin::SkeletonBody(2, std::string(kSkeletonJson).replace(std::string(kSkeletonJson).find("2, 1, 0]"), 8, "2, 9, 0]"),
                               kSkeletonAtlas, {SkeletonPageImage()}),
         "triangle index out of range"},
        {"unknown parent",
         datawin::SkeletonBody(2, R"({"bones": [{"name": "a"}, {"name": "b", "parent": "c"}]})", "", {}),
         "parent bone not found: c"},
        {"bad atlas line", datawin::SkeletonBody(2, kSkeletonJson, "region arm 0 0 1 1\n", {}), "atlas line 1: bad region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSkeletonSprite s;
        EXPECT_FALSE(s.LoadRecord(c.record.data(), c.record.size()));
        EXPECT_FALSE(s.IsValid());
        EXPECT_NE(s.LastError().find(c.error), std::string::npos) << s.LastError();
    }
    // Through the sprite chunk: the sprite stays a skeleton sprite and the error names it.
    output.clear();
    // The chunk still loads: the damage stays with the one sprite, which answers IsValid with
    // false.
    ASSERT_TRUE(LoadSkeleton(2, "{\"bones\": 3}"));
    EXPECT_FALSE(Sprite()->IsValid());
    EXPECT_NE(output.find("Spine Error Detected: spr_skel - bones, slots, skins, events and animations must be lists"),
              std::string::npos)
        << output;
    EXPECT_EQ(Pose(), nullptr) << "an invalid record gives instances no pose";
}

TEST_F(SkeletonTest, InstancesCollideThroughTheirSkeletons)
{
    ASSERT_TRUE(LoadSkeleton());
    skel::SetYDown(true);
    ASSERT_NE(Pose(), nullptr);
    instance->m_x = 48;
    instance->m_y = 64;
    // Not posed yet: the sprite-based box; once posed, the bounding polygon's.
    Pose()->Update(0, 48, 64, 1, 1, 0, nullptr, nullptr);
    instance->ComputeBoundingBox(false);
    EXPECT_EQ(instance->m_bbox.left, 40);
    EXPECT_EQ(instance->m_bbox.top, 32);
    EXPECT_EQ(instance->m_bbox.right, 56);
    EXPECT_EQ(instance->m_bbox.bottom, 64);
    EXPECT_TRUE(instance->CollisionPoint(48, 50, true));
    // Fails when the instance reports a hit at (41, 63) that its skeleton does not confirm; a miss
    // passes.
    EXPECT_FALSE(instance->CollisionPoint(41, 63, true) && !Pose()->CollidePoint({0, 48, 64, 1, 1, 0}, 41, 63));
    EXPECT_TRUE(instance->CollisionLine(30, 50, 70, 50, true));
    EXPECT_FALSE(instance->CollisionRectangle(44, 40, 52, 60, true)) << "inside, crossing no edge";
}

TEST_F(SkeletonTest, FilesBesideAJsonNameLoadFromTheSaveArea)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("velocara-skel-" + std::to_string(getpid()));
    // The dot in "a.b" puts one before the last separator, which the search for the extension has
    // to pass over.
    for (const char* sub : {"skel", "a.b"}) fs::create_directories(folder / sub);
    auto write = [&](const fs::path& name, const std::string& text) {
        // Binary mode keeps the PNG bytes as they are, and the unnamed stream closes the file at
        // the end of the statement, before a sprite reads it.
        std::ofstream(folder / name, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    };
    const datawin::SkeletonPage page = SkeletonPageImage();
    const std::string png(page.image.begin(), page.image.end());
    write("skel/hero.json", kSkeletonJson);
    write("skel/hero.atlas", kSkeletonAtlas);
    write("skel/skel.png", png);
    write("a.b/c.d.json", kSkeletonJson);
    write("a.b/c.d.atlas", kSkeletonAtlas);
    write("a.b/skel.png", png);
    // The relative names below resolve against this folder; the trailing slash separates it from
    // the name.
    Runner_SetSaveDirectoryCache(folder.string() + "/");
    {
        CSkeletonSprite s;
        EXPECT_TRUE(s.LoadFromFile("skel/hero.json")) << s.LastError();
        EXPECT_GE(s.GetPageTexture(0), 0) << "the page file beside the atlas";
    }
    {
        CSkeletonSprite s;
        EXPECT_TRUE(s.LoadFromFile("a.b/c.d.json")) << "only the last dot after the last separator starts the extension";
    }
    {
        CSkeletonSprite s;
        EXPECT_FALSE(s.LoadFromFile("hero.json")) << "no folder: nothing to build a name from";
        EXPECT_FALSE(s.LoadFromFile("skel/missing.json"));
        EXPECT_FALSE(s.IsValid());
    }
    // The cache is reset before the folder goes, so that a later test does not look for files
    // there.
    Runner_SetSaveDirectoryCache("");
    fs::remove_all(folder);
}
