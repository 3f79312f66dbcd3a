// The game's asset indexes, compiled in from the one asset table
// (game/GameAssets.def) that the sample data file is also built from.
//
//   obj::o_hero, rm::Neon, spr::spr_wipe, snd::a_credits, fnt::fnt_main
#pragma once

#define GAME_OBJECT(index, name, parent, depth, persistent, visible, sprite)
#define GAME_ROOM(index, name)
#define GAME_SPRITE(index, name, width, height, frames, xorigin, yorigin)
#define GAME_SOUND(index, name, music)
#define GAME_FONT(index, name, size, bold)

namespace obj {
#undef GAME_OBJECT
#define GAME_OBJECT(index, name, parent, depth, persistent, visible, sprite) name = index,
enum Index : int {
#include "game/GameAssets.def"
};
#undef GAME_OBJECT
#define GAME_OBJECT(index, name, parent, depth, persistent, visible, sprite)
}  // namespace obj

namespace rm {
#undef GAME_ROOM
#define GAME_ROOM(index, name) name = index,
enum Index : int {
#include "game/GameAssets.def"
};
#undef GAME_ROOM
#define GAME_ROOM(index, name)
}  // namespace rm

namespace spr {
#undef GAME_SPRITE
#define GAME_SPRITE(index, name, width, height, frames, xorigin, yorigin) name = index,
enum Index : int {
#include "game/GameAssets.def"
};
#undef GAME_SPRITE
#define GAME_SPRITE(index, name, width, height, frames, xorigin, yorigin)
}  // namespace spr

namespace snd {
#undef GAME_SOUND
#define GAME_SOUND(index, name, music) name = index,
enum Index : int {
#include "game/GameAssets.def"
};
#undef GAME_SOUND
#define GAME_SOUND(index, name, music)
}  // namespace snd

namespace fnt {
#undef GAME_FONT
#define GAME_FONT(index, name, size, bold) name = index,
enum Index : int {
#include "game/GameAssets.def"
};
#undef GAME_FONT
#define GAME_FONT(index, name, size, bold)
}  // namespace fnt

namespace assets {

// One row of the table: an index, its name and (objects) the creation depth.
struct Row
{
    int index;
    const char* name;
    int depth;
};

#undef GAME_OBJECT
#define GAME_OBJECT(index, name, parent, depth, persistent, visible, sprite) {index, #name, depth},
inline constexpr Row kObjects[] = {
#include "game/GameAssets.def"
};
#undef GAME_OBJECT
#define GAME_OBJECT(index, name, parent, depth, persistent, visible, sprite)

#undef GAME_ROOM
#define GAME_ROOM(index, name) {index, #name, 0},
inline constexpr Row kRooms[] = {
#include "game/GameAssets.def"
};
#undef GAME_ROOM
#define GAME_ROOM(index, name)

#undef GAME_SPRITE
#define GAME_SPRITE(index, name, width, height, frames, xorigin, yorigin) {index, #name, frames},
// For sprites the third column is the frame count.
inline constexpr Row kSprites[] = {
#include "game/GameAssets.def"
};
#undef GAME_SPRITE
#define GAME_SPRITE(index, name, width, height, frames, xorigin, yorigin)

#undef GAME_SOUND
#define GAME_SOUND(index, name, music) {index, #name, music},
// For sounds the third column is 1 for music.
inline constexpr Row kSounds[] = {
#include "game/GameAssets.def"
};
#undef GAME_SOUND
#define GAME_SOUND(index, name, music)

#undef GAME_FONT
#define GAME_FONT(index, name, size, bold) {index, #name, size},
inline constexpr Row kFonts[] = {
#include "game/GameAssets.def"
};
#undef GAME_FONT

// Each table lists its assets densely from index 0, in index order.
template <int N> constexpr bool Dense(const Row (&rows)[N])
{
    for (int i = 0; i < N; ++i)
        if (rows[i].index != i) return false;
    return true;
}
static_assert(Dense(kObjects) && Dense(kRooms) && Dense(kSprites) && Dense(kSounds) && Dense(kFonts),
              "the asset table lists every asset at its index, in order");
static_assert(sizeof kObjects / sizeof kObjects[0] == 146, "the game has 146 objects");
static_assert(sizeof kRooms / sizeof kRooms[0] == 59, "the game has rooms 0 to 58");

}  // namespace assets

#undef GAME_OBJECT
#undef GAME_ROOM
#undef GAME_SPRITE
#undef GAME_SOUND
#undef GAME_FONT
