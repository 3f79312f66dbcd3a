// Builder for the ROOM chunk: rooms with legacy backgrounds, views, stored
// instances and tiles, physics settings and (newer model) layers.
#pragma once

#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Objects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

struct RoomInstance
{
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 0;
    int32_t creationCode = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0.0f;
    int32_t preCreateCode = -1;
};

// A legacy tile, and the tile record of asset layers (background = sprite there).
struct RoomTileRecord
{
    int32_t x = 0, y = 0;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 16, height = 16;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

struct RoomBackgroundSlot
{
    bool visible = false, foreground = false;
    int32_t index = -1;
    int32_t x = 0, y = 0;
    bool tileX = true, tileY = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct RoomViewSlot
{
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewW = 640, viewH = 480;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    int32_t object = -1;
};

struct LayerSprite
{
    std::string name;
    int32_t sprite = -1;
    int32_t x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float imageIndex = 0.0f;
    float angle = 0.0f;
};

enum LayerKind : int32_t
{
    kLayerBackground = 1,
    kLayerInstances = 2,
    kLayerAssets = 3,
    kLayerTiles = 4
};

struct RoomLayer
{
    std::string name;
    int32_t id = 0;
    int32_t kind = kLayerInstances;
    int32_t depth = 0;
    float xoffset = 0.0f, yoffset = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    // Background layer.
    bool bgVisible = true, bgForeground = false;
    int32_t bgSprite = -1;
    bool bgHTiled = false, bgVTiled = false, bgStretch = false;
    uint32_t bgColour = 0xFFFFFFFF;
    float bgImageIndex = 0.0f, bgImageSpeed = 1.0f;
    int32_t bgSpeedType = 0;
    // Instance layer: the ids of the room's instances on it.
    std::vector<int32_t> instances;
    // Asset layer.
    std::vector<RoomTileRecord> assetTiles;
    std::vector<LayerSprite> sprites;
    // Tile layer: width x height cell words, row by row.
    int32_t tileset = -1;
    int32_t tilesWide = 0, tilesHigh = 0;
    std::vector<uint32_t> cells;
};

struct Room
{
    bool empty = false;
    std::string name;
    std::string caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = true;
    int32_t creationCode = -1;
    bool enableViews = false, clearViewBackgrounds = false, keepDisplayBuffer = false;
    int16_t layerLevel = 2;  // 2 or more writes the layers list
    std::vector<RoomBackgroundSlot> backgrounds = std::vector<RoomBackgroundSlot>(8);
    std::vector<RoomViewSlot> views = std::vector<RoomViewSlot>(8);
    std::vector<RoomInstance> instances;
    std::vector<RoomTileRecord> tiles;
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    std::vector<RoomLayer> layers;
};

// A room of the given size holding one instance (id 100001) of object 0 at the origin,
// on an instance layer "Instances": the smallest room a game's objects can run in.
Room RoomWithOneInstance(const std::string& name, int32_t width = 640, int32_t height = 480);

// Places an instance of `object` at (x, y) with `id` in the room and on its
// first layer, which is made ("Instances", id 1) when the room has none.
void PlaceInstance(Room& room, int32_t object, int32_t x, int32_t y, int32_t id);

// A whole game of these objects and rooms: a header named `gameName` whose room
// order starts at room 0, the default options, every other known chunk empty.
std::vector<uint8_t> GameOfRooms(const std::string& gameName, const std::vector<Object>& objects,
                                 const std::vector<Room>& rooms);

// ROOM for header format `version` (the physics fields from 6).
Chunk& AddRooms(DataWin& w, const std::vector<Room>& rooms, uint8_t version = 15);

}  // namespace datawin
