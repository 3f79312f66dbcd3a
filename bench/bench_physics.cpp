// The physics layer's cost over the rigid-body library it calls, and the
// engine's own particles.
//
// BM_PhysicsPile: 1,000 boxes of 8 x 8 pixels in a 40 x 25 grid, each an
// instance with a body bound through physics_fixture_bind, fall into a walled
// pit (10 pixels to the metre, gravity 10 m/s^2, 60 steps a second, 10
// velocity and 10 position iterations) for 600 frames; a frame is
// CPhysicsWorld::Update: the library's step, the instances synced from their
// bodies and the recorded contacts dispatched as collision events (the boxes'
// object has an empty collision event with itself, so every touching pair is
// recorded and performed). "us_per_frame" is the mean frame.
//
// The peer is bench/peer/love_physics (run as "love <dir> <frames>"): the same
// scene in LOVE 11.4's physics, which is Box2D underneath, reading every
// body's position and angle back after each step. "x_love" is our frame over
// LOVE's step: the layer's overhead as a ratio. It should stay under 1.5: the
// engine's frame also records every contact and performs its events, which
// LOVE's does not (about 1.2 when this was written: 3.3 ms against 2.8 ms, the
// pile ending at the same mean height). Without love the comparison is left out.
// The other peer is the same scene on the same Box2D library the engine links,
// called directly in this process ("plain_us"): bodies made, stepped and their
// positions and angles read back, with no contact listener. "x_box2d" is our
// frame over its step: the layer's own cost, apart from the library's version
// and build (LOVE carries its own copy of Box2D).
//
// BM_PhysicsParticles: 10,201 particles (a 101 x 101 group) falling onto
// nothing, one world update each: the particle step alone (about 0.45 ms when
// this was written; it should stay under 1 ms).
#include "Code/Code_Script.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Variable.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Physics/Physics.h"
#include "Physics/PhysicsWorld.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Reset.h"
#include "Variable/Variable_BuiltIn.h"
#include "peer/LovePeer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 600;

double Call(const char* name, std::initializer_list<double> args, CInstance* self = nullptr)
{
    int index = -1;
    if (!Function_Find(name, &index)) return -1;
    std::vector<RValue> values;
    for (double d : args)
        values.push_back(RValue_Real(d));
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    RValue result;
    result.kind = static_cast<uint32_t>(RValueKind::Undefined);
    VM_CallBuiltin(self, self, result, int(values.size()), index, pointers.data());
    const double d = result.val;
    RValue_Free(&result);
    return d;
}

void NoEvent(CInstance*, CInstance*) {}

// A room of its own with one object that collides with itself.
struct Scene
{
    Scene()
    {
        Engine_Reset();
        g_InstanceVariableCount = 8;
        Code_Variable_Init(4, 8);
        Variable_BuiltIn_Init();
        Object_Init();
        g_bGameRunning = true;
        g_bHeadless = true;
        Function_Clear();
        Physics_Shutdown();
        InitFunctions_Physics();
        room = new CRoom();
        room->m_width = 640;
        room->m_height = 640;
        room->m_speed = 60;
        Run_Room = room;
        object = Object_Add();
        entry = std::make_unique<CompiledFunctionEntry>(CompiledFunctionEntry{"collision", NoEvent, nullptr});
        // The event owns its code and deletes it with the object.
        auto* code = new CCode(-1, 0);
        code->m_compiled = entry.get();
        auto* event = new CEvent();
        event->m_code = code;
        event->m_owner = object;
        Object_Get(object)->m_events[Event_Key(ev_collision, object)] = event;
        ObjectLists_Build();
        Call("physics_world_create", {0.1});
        world = room->m_pPhysicsWorldObj;
        world->updateSpeed = 60;
    }
    ~Scene()
    {
        Physics_RoomDeleteWorld(room);
        Run_Room = nullptr;
        delete room;
        Physics_Shutdown();
        Function_Clear();
        Engine_Reset();
        Variable_FreeTables();
        Code_Variable_Free();
        Error_Reset();
    }
    void Wall(float x, float y, float hw, float hh)
    {
        const double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_box_shape", {f, hw, hh});
        Call("physics_fixture_bind", {f, -1}, room->CreateInstance(x, y, object));
    }
    void Pile()
    {
        Wall(320, 620, 320, 20);
        Wall(-20, 300, 20, 340);
        Wall(660, 300, 20, 340);
        const double f = Call("physics_fixture_create", {});
        Call("physics_fixture_set_box_shape", {f, 4, 4});
        Call("physics_fixture_set_density", {f, 1});
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 40; ++col)
                Call("physics_fixture_bind", {f, -1}, room->CreateInstance(20.0f + col * 15, 20.0f + row * 12, object));
    }

    CRoom* room = nullptr;
    CPhysicsWorld* world = nullptr;
    int object = 0;
    std::unique_ptr<CompiledFunctionEntry> entry;
};

struct LoveResult
{
    bool ok = false;
    int bodies = 0;
    double stepUs = 0, meanY = 0;
    std::string why;
};

LoveResult Love()
{
    LoveResult result;
    const std::string dir = std::string(VELOCARA_SOURCE_DIR) + "/bench/peer/love_physics";
    std::string text;
    if (!LovePeer_Run(dir, kFrames, "dummy", &text, &result.why)) return result;
    if (std::sscanf(text.c_str(), "bodies=%d step_us=%lf mean_y=%lf", &result.bodies, &result.stepUs,
                    &result.meanY) == 3)
        result.ok = true;
    else
        result.why = "love gave no result";
    return result;
}

struct PlainResult
{
    double stepUs = 0, meanY = 0;
};

// The pile on the library alone, in the engine's units (metres: 0.1 per pixel).
PlainResult PlainBox2D()
{
    b2World world(b2Vec2(0.0f, 10.0f));
    auto wall = [&](float x, float y, float hw, float hh) {
        b2BodyDef bd;
        bd.position.Set(x * 0.1f, y * 0.1f);
        b2Body* b = world.CreateBody(&bd);
        b2PolygonShape box;
        box.SetAsBox(hw * 0.1f, hh * 0.1f);
        b2FixtureDef fd;
        fd.shape = &box;
        fd.friction = 0.2f;
        b->CreateFixture(&fd);
    };
    wall(320, 620, 320, 20);
    wall(-20, 300, 20, 340);
    wall(660, 300, 20, 340);
    std::vector<b2Body*> boxes;
    b2PolygonShape box;
    box.SetAsBox(0.4f, 0.4f);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 40; ++col) {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position.Set((20.0f + float(col) * 15) * 0.1f, (20.0f + float(row) * 12) * 0.1f);
            b2Body* b = world.CreateBody(&bd);
            b2FixtureDef fd;
            fd.shape = &box;
            fd.density = 1.0f;
            fd.friction = 0.2f;
            b->CreateFixture(&fd);
            boxes.push_back(b);
        }
    std::vector<float> xs(boxes.size()), ys(boxes.size()), angles(boxes.size());
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kFrames; ++k) {
        world.Step(1.0f / 60.0f, 10, 10);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const b2Vec2 p = boxes[i]->GetPosition();
            xs[i] = p.x * 10.0f;
            ys[i] = p.y * 10.0f;
            angles[i] = boxes[i]->GetAngle();
        }
        benchmark::DoNotOptimize(xs.data());
        benchmark::DoNotOptimize(ys.data());
        benchmark::DoNotOptimize(angles.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PlainResult result;
    result.stepUs = seconds / kFrames * 1e6;
    double sum = 0;
    int n = 0;
    for (float y : ys)
        if (y < 600) {
            sum += y;
            ++n;
        }
    result.meanY = n > 0 ? sum / n : 0;
    return result;
}

// Each round runs our pile, then the peers': the sides take turns in one run,
// and each side's best round counts.
void BM_PhysicsPile(benchmark::State& state)
{
    double best = 1e30, meanY = 0;
    PlainResult bestPlain{1e30, 0};
    LoveResult bestLove;
    std::string why;
    for (auto _ : state) {
        auto scene = std::make_unique<Scene>();
        scene->Pile();
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kFrames; ++k)
            scene->world->Update(60, false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = std::min(best, seconds / kFrames * 1e6);
        double sum = 0;
        int n = 0;
        for (CInstance* i = scene->room->m_Active.head; i != nullptr; i = i->m_pNext)
            if (i->m_y < 600) {
                sum += i->m_y;
                ++n;
            }
        meanY = n > 0 ? sum / n : 0;
        scene.reset();
        const PlainResult plain = PlainBox2D();
        if (plain.stepUs < bestPlain.stepUs) bestPlain = plain;
        const LoveResult love = Love();
        if (!love.ok)
            why = love.why;
        else if (!bestLove.ok || love.stepUs < bestLove.stepUs)
            bestLove = love;
    }
    state.counters["bodies"] = 1000;
    state.counters["us_per_frame"] = best;
    state.counters["mean_y"] = meanY;
    state.counters["plain_us"] = bestPlain.stepUs;
    state.counters["plain_mean_y"] = bestPlain.meanY;
    state.counters["x_box2d"] = best / bestPlain.stepUs;
    if (bestLove.ok) {
        state.counters["love_us"] = bestLove.stepUs;
        state.counters["love_mean_y"] = bestLove.meanY;
        state.counters["x_love"] = best / bestLove.stepUs;
    } else {
        state.SetLabel(why);
    }
}
BENCHMARK(BM_PhysicsPile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_PhysicsParticles(benchmark::State& state)
{
    Scene scene;
    Call("physics_particle_set_radius", {2});
    Call("physics_particle_group_begin", {0, 0, 320, 200, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0});
    Call("physics_particle_group_box", {151, 151, 0});
    Call("physics_particle_group_end", {});
    const int count = scene.world->particles.Count();
    for (auto _ : state)
        scene.world->Update(60, false);
    state.counters["particles"] = count;
}
BENCHMARK(BM_PhysicsParticles)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
