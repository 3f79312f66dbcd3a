// The collision scene: a controller that makes the balls and sets them moving,
// and balls whose collision event with each other counts itself.
#include "support/CollisionScene.h"

#include "Code/Code_Interface.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Object/Object_Event.h"
#include "game/kit/Kit.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "tools/datawin/DataWin_Sprite.h"

#include <random>

// Builds a small game image in memory whose events are native functions here, found by name
// through a link table. CollisionScene_Build keeps its options and writes the image,
// CollisionScene_Install clears the counts and makes Link the source of the compiled code, and the
// events then run from the engine and add to the counts. The options and counts are shared by the
// whole process, so one scene is live at a time, and a later build also changes what an earlier
// image's controller does.
CollisionSceneCounts CollisionScene_Counts;

namespace {

// The ball count, speed and seed are not written into the image; the controller's create event
// reads them from here.
CollisionSceneOptions s_options;

kit::Builtin instance_create_depth("instance_create_depth");
kit::Builtin motion_set("motion_set");
kit::Builtin move_wrap("move_wrap");

void tsl_Object_o_ctrl_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_ctrl_Create_0");
    // The standard fixes this generator's output, so one seed gives the same positions and
    // directions on each run, provided the order of draws stays x, y, direction.
    std::mt19937 random(s_options.seed);
    // Must not be zero, as it is the divisor below; a size of 640 gives positions 0 to 639.
    const auto size = uint32_t(s_options.roomSize);
    for (int k = 0; k < s_options.balls; ++k) {
        const double x = double(random() % size), y = double(random() % size);
        const double id = instance_create_depth.Real(
            self, other, {kit::Real(x), kit::Real(y), kit::Real(0), kit::Real(kCollisionSceneBall)});
        CInstance* ball = Instance_Find(int(id));
        // A skipped ball is not counted and draws no direction, which shifts the random values of
        // the balls after it.
        if (ball == nullptr) continue;
        ++CollisionScene_Counts.created;
        motion_set.Do(ball, ball, {kit::Real(double(random() % 360)), kit::Real(s_options.speed)});
    }
}

void tsl_Object_o_ball_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_ball_Step_0");
    move_wrap.Do(self, other, {kit::Real(1), kit::Real(1), kit::Real(0)});
}

void tsl_Object_o_ball_Collision_1(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_ball_Collision_1");
    ++CollisionScene_Counts.events;
}

// One table serves both Link and Code, so the indices written into the image agree with the
// functions the engine is given.
kit::LinkTables& Tables()
{
    static kit::LinkTables tables({
        kit::EventRow("tsl_Object_o_ctrl_Create_0", tsl_Object_o_ctrl_Create_0),
        kit::EventRow("tsl_Object_o_ball_Step_0", tsl_Object_o_ball_Step_0),
        kit::EventRow("tsl_Object_o_ball_Collision_1", tsl_Object_o_ball_Collision_1),
    });
    return tables;
}

CompiledGameLink* Link(CompiledGameLink* link) { return Tables().Fill(link); }

int Code(const char* name) { return Tables().IndexOf(name); }

}  // namespace

void CollisionScene_Install()
{
    CollisionScene_Counts = CollisionSceneCounts{};
    CompiledGameLink_SetSource(Link);
}

void CollisionScene_Uninstall() { CompiledGameLink_SetSource(nullptr); }

std::vector<uint8_t> CollisionScene_Build(const CollisionSceneOptions& options)
{
    using namespace datawin;
    s_options = options;
    DataWin w;
    // Known chunks the scene has no use for are still written, but empty.
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "CollisionScene";
            h.model = 1;
            h.roomOrder = {0};
            h.lastInstanceId = 100001;
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            Options o;
            // Whole-pixel boxes in both modes, so the two modes see the same shapes.
            o.flags |= 0x8000000;
            if (options.tree) o.flags |= 0x4000000;
            AddOptions(w, o);
        } else if (tag == "SPRT") {
            Sprite ball;
            ball.name = "spr_ball";
            ball.width = ball.height = 8;
            ball.left = ball.top = 0;
            // The edges are inclusive: 0 to 7 covers all 8 pixels.
            ball.right = ball.bottom = 7;
            ball.bboxMode = 2;
            ball.collisionKind = 0;
            ball.originX = ball.originY = 4;
            ball.frames = {Mark{}};
            AddSprites(w, {ball}, false);
        } else if (tag == "OBJT") {
            std::vector<Object> objects(2);
            objects[kCollisionSceneCtrl].name = "o_ctrl";
            objects[kCollisionSceneCtrl].events = {{ev_create, 0, Code("tsl_Object_o_ctrl_Create_0")}};
            objects[kCollisionSceneBall].name = "o_ball";
            objects[kCollisionSceneBall].sprite = 0;
            // The event's subtype is the object collided with, here the ball's own index.
            objects[kCollisionSceneBall].events = {
                {ev_collision, kCollisionSceneBall, Code("tsl_Object_o_ball_Collision_1")}};
            if (options.wrap)
                objects[kCollisionSceneBall].events.push_back(
                    {ev_step, ev_step_normal, Code("tsl_Object_o_ball_Step_0")});
            AddObjects(w, objects);
        } else if (tag == "ROOM") {
            Room room;
            room.name = "rm_balls";
            room.width = room.height = options.roomSize;
            room.speed = 60;
            // Only the controller is placed; it makes the balls at run time.
            room.instances = {{0, 0, kCollisionSceneCtrl, 100001}};
            AddRooms(w, {room});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}
