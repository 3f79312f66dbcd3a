// The game's asset indexes, compiled in from the one asset table
// (game/GameAssets.def) that the sample data file is also built from.
//
//   obj::o_hero, rm::Neon, spr::spr_wipe, snd::a_credits, fnt::fnt_main
#pragma once

#include "Code/Code_TextBlock.h"

#include <array>
#include <cstddef>
#include <type_traits>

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

// One row of a table: an index, its name and (objects) the creation depth.
struct Row
{
    int index;
    const char* name;
    int depth;
};

// A table's names in one block of texts and its numbers apart: a table of
// rows that held a pointer to each name would have every pointer written by
// the loader at each start (the program is position independent), this one
// has nothing to write and stays in read-only data. Reading a row gives it
// whole, its name pointing into the block.
template <class Names, size_t Count> struct Table
{
    struct Numbers
    {
        int index;
        int depth;
    };

    Names names;
    Numbers numbers[Count];

    static constexpr size_t size() { return Count; }
    constexpr Row operator[](size_t i) const { return {numbers[i].index, names[i], numbers[i].depth}; }

    struct Iterator
    {
        const Table* table;
        size_t at;

        constexpr Row operator*() const { return (*table)[at]; }
        constexpr Iterator& operator++()
        {
            ++at;
            return *this;
        }
        constexpr bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    constexpr Iterator begin() const { return {this, 0}; }
    constexpr Iterator end() const { return {this, Count}; }
};

// The table of the rows `list()` answers (a std::array of Row): `list` is a
// lambda without captures, so its names are read at compile time.
template <class List> consteval auto MakeTable(List)
{
    constexpr auto names = MakeTextBlock([] {
        constexpr auto rows = List{}();
        std::array<const char*, rows.size()> texts{};
        for (size_t i = 0; i < rows.size(); ++i)
            texts[i] = rows[i].name;
        return texts;
    });
    constexpr auto rows = List{}();
    Table<std::remove_const_t<decltype(names)>, rows.size()> table{names, {}};
    for (size_t i = 0; i < rows.size(); ++i)
        table.numbers[i] = {rows[i].index, rows[i].depth};
    return table;
}

#undef GAME_OBJECT
#define GAME_OBJECT(index, name, parent, depth, persistent, visible, sprite) {index, #name, depth},
inline constexpr auto kObjects = MakeTable([] {
    return std::to_array<Row>({
#include "game/GameAssets.def"
    });
});
#undef GAME_OBJECT
#define GAME_OBJECT(index, name, parent, depth, persistent, visible, sprite)

#undef GAME_ROOM
#define GAME_ROOM(index, name) {index, #name, 0},
inline constexpr auto kRooms = MakeTable([] {
    return std::to_array<Row>({
#include "game/GameAssets.def"
    });
});
#undef GAME_ROOM
#define GAME_ROOM(index, name)

#undef GAME_SPRITE
#define GAME_SPRITE(index, name, width, height, frames, xorigin, yorigin) {index, #name, frames},
// For sprites the third column is the frame count.
inline constexpr auto kSprites = MakeTable([] {
    return std::to_array<Row>({
#include "game/GameAssets.def"
    });
});
#undef GAME_SPRITE
#define GAME_SPRITE(index, name, width, height, frames, xorigin, yorigin)

#undef GAME_SOUND
#define GAME_SOUND(index, name, music) {index, #name, music},
// For sounds the third column is 1 for music.
inline constexpr auto kSounds = MakeTable([] {
    return std::to_array<Row>({
#include "game/GameAssets.def"
    });
});
#undef GAME_SOUND
#define GAME_SOUND(index, name, music)

#undef GAME_FONT
#define GAME_FONT(index, name, size, bold) {index, #name, size},
inline constexpr auto kFonts = MakeTable([] {
    return std::to_array<Row>({
#include "game/GameAssets.def"
    });
});
#undef GAME_FONT

// Each table lists its assets densely from index 0, in index order.
template <class T> constexpr bool Dense(const T& rows)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].index != int(i)) return false;
    return true;
}
static_assert(Dense(kObjects) && Dense(kRooms) && Dense(kSprites) && Dense(kSounds) && Dense(kFonts),
              "the asset table lists every asset at its index, in order");
static_assert(kObjects.size() == 146, "the game has 146 objects");
static_assert(kRooms.size() == 59, "the game has rooms 0 to 58");

}  // namespace assets

#undef GAME_OBJECT
#undef GAME_ROOM
#undef GAME_SPRITE
#undef GAME_SOUND
#undef GAME_FONT
