// A room of moving balls with collision events against each other, shared by
// the collision tests and the collision benchmark. Its compiled code is the
// scene's own: install it before the harness starts the game.
//
//   CollisionScene_Install();
//   Harness h;
//   h.StartGame(CollisionScene_Build({.balls = 5000, .tree = true}));
//   h.RunFrames(10);
//   CollisionScene_Counts.events;   // collision events performed
#pragma once

#include <cstdint>
#include <vector>

struct CollisionSceneOptions
{
    int balls = 5000;
    bool tree = true;     // the collision-tree option (otherwise the object-pair lists)
    int roomSize = 2048;  // a square room; balls wrap around its edges
    float speed = 2.0f;   // every ball's speed, in a direction of its own
    uint32_t seed = 1;    // where the balls start and where they head
    bool wrap = true;     // each ball's step event wraps it around the room
};

struct CollisionSceneCounts
{
    int64_t events = 0;   // collision events performed
    int64_t created = 0;  // balls made by the controller
};
extern CollisionSceneCounts CollisionScene_Counts;

// The object indexes of the scene.
constexpr int kCollisionSceneCtrl = 0;
constexpr int kCollisionSceneBall = 1;

// The game data image; the options are also those the controller's create event uses.
std::vector<uint8_t> CollisionScene_Build(const CollisionSceneOptions& options);
// Hands the engine the scene's compiled code; Uninstall takes it back.
void CollisionScene_Install();
void CollisionScene_Uninstall();
