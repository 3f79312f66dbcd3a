// A small game's assets described by name, and their chunks: placeholder
// art drawn from simple shapes, packed onto texture pages, and the sprites,
// tile sets, objects and rooms that use it. mkdata reads these descriptions
// from text; tests and benchmarks build them in code.
//
// Names refer across kinds (an object's sprite, a room's tile set); indexes
// are the order of declaration within each kind.
#pragma once

#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Image.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datawin {

// A generated picture: a filled shape with a one-pixel outline. Colours are 0xAABBGGRR.
//   box, disc, diamond      filled, outlined when the outline is not 0
//   stripes                 diagonal bands of fill and outline
//   ring                    a disc with a hole (the inner half of its radius)
//   up, down, left, right   a triangle pointing that way across its part
//   gradient                fill at the top row blending to outline at the bottom
//   pixels                  a small bitmap: `pixels` row by row, each pixel drawn
//                           `scale` times larger; alpha 0 is not part of the shape
struct Shape
{
    std::string kind = "box";
    uint32_t fill = 0xFFFFFFFFu;
    uint32_t outline = 0;  // 0: none
    // The part of the frame it covers; a width of 0 covers the whole frame.
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint32_t> pixels = {};  // pixels: columns x rows, row-major
    int32_t columns = 0, rows = 0, scale = 1;
};

// The shape kinds a description may name.
bool ShapeKindKnown(const std::string& kind);

struct SpriteAsset
{
    std::string name;
    int32_t width = 16, height = 16;
    int32_t originX = 0, originY = 0;
    std::vector<Shape> frames = std::vector<Shape>(1);
    // Further shapes drawn over frame i (overlays[i]); the collision mask is
    // the union of every shape of the frame.
    std::vector<std::vector<Shape>> overlays = {};
    // Shapes that make frame i's collision mask in place of what is drawn
    // (masks[i] empty or missing: the drawn shapes), so the art can change
    // without moving what the game collides with.
    std::vector<std::vector<Shape>> masks = {};
    // Frames a second at image_speed 1 at the full game speed of 30 steps a
    // second (30: one frame a step, at whatever speed the game runs; 0 keeps a
    // picture on the frame its instance chose).
    float speed = 30.0f;
};

// Frame f's collision mask, width x height, 1 where the frame is solid.
std::vector<uint8_t> FrameMask(const SpriteAsset& sprite, size_t frame);

// Every frame of every sprite on one sheet, each pixel `scale` times larger,
// on the night colour, each sprite headed by its index; for looking at the art.
Image ContactSheet(const std::vector<SpriteAsset>& sprites, int32_t scale);

// A tile set of tiles one row of `columns` wide; tile 0 is the empty tile.
struct TilesetAsset
{
    std::string name;
    int32_t tileWidth = 16, tileHeight = 16;
    std::vector<Shape> tiles;  // tiles 1 .. n
};

// A font rasterised at build time from a TrueType file (see RasteriseFont).
struct FontAsset
{
    std::string name;
    std::string file;  // the TrueType or OpenType file
    float size = 12.0f;
    uint32_t first = 32, last = 126;
    std::vector<uint32_t> extra = {};  // characters beyond the range (arrows, letters with accents)
};

struct ObjectAsset
{
    std::string name;
    std::string sprite;  // empty: none
    int32_t depth = 0;
    bool visible = true;
    std::vector<ObjectEvent> events;  // compiled functions by code index
    bool persistent = false;
    std::string parent = {};  // empty: none
};

struct LayerAsset
{
    enum class Kind
    {
        Background,
        Tiles,
        Instances,
        Assets
    };
    Kind kind = Kind::Instances;
    std::string name;
    int32_t depth = 0;
    uint32_t colour = 0xFFFFFFFFu;               // background
    std::string sprite;                          // background (may be empty)
    std::string tileset;                         // tiles
    std::vector<std::string> rows;               // tiles: one character per cell
    std::vector<std::pair<char, uint32_t>> key;  // tiles: character to cell value ('.' and ' ' are empty)
    struct Placed
    {
        std::string name;  // object (instances) or sprite (assets)
        int32_t x = 0, y = 0;
        int32_t creationCode = -1;  // instances: the code run when it is made
        float xscale = 1.0f, yscale = 1.0f;  // instances: stretched over an area
    };
    std::vector<Placed> placed;
    bool visible = true;
};

struct RoomAsset
{
    std::string name;
    int32_t width = 640, height = 360, speed = 60;
    uint32_t colour = 0;  // 0x00BBGGRR
    bool showColour = true;
    bool enableViews = false;
    std::vector<RoomViewSlot> views;  // up to 8; the others stay hidden
    std::vector<LayerAsset> layers;
    bool persistent = false;
    int32_t creationCode = -1;
};

struct AssetSet
{
    std::vector<SpriteAsset> sprites;
    std::vector<TilesetAsset> tilesets;
    std::vector<ObjectAsset> objects;
    std::vector<RoomAsset> rooms;
    std::vector<FontAsset> fonts;
    uint8_t version = 15;  // the header's format version, which the FONT records follow
};

// Draws one shape into an image region.
void DrawShape(Image& image, int32_t x, int32_t y, int32_t w, int32_t h, const Shape& shape);

// Writes TPAG, SPRT, BGND, FONT, OBJT, ROOM and TXTR, in that order, for the set (newer
// model). Unknown names, and fonts that cannot be rasterised, throw std::runtime_error.
void AddAssets(DataWin& w, const AssetSet& set);
// The chunk tags AddAssets writes.
const std::vector<std::string>& AssetTags();
// Every other known chunk but the header and options, empty: after
// AddHeader, AddOptions and AddAssets it completes a loadable file.
void AddEmptyOtherChunks(DataWin& w);

}  // namespace datawin
