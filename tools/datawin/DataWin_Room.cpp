/*
 * Writes rooms as fixed-size records whose lists follow them, and assembles whole games around
 * such rooms. AddRooms puts out a record with zeroed list words, then appends each list through
 * WriteList and patches its place into the record. Asset layers nest the same scheme one level
 * deeper. An instance on a layer exists twice, as a record in the room and as an id in the layer,
 * and the two must agree.
 */
#include "tools/datawin/DataWin_Room.h"

#include "tools/datawin/DataWin_Chunks.h"

#include <algorithm>

namespace datawin {

namespace {

// Writes a list (count, then item offsets) whose items the callback writes;
// returns the list's mark.
template <typename Items, typename WriteItem> Mark WriteList(Chunk& c, const Items& items, WriteItem write)
{
    // The offset words must all stand before the first item, as items may vary in size and write
    // lists of their own. With three items, the words lie at slots, slots + 4 and slots + 8. An
    // empty list is its count of 0 alone.
    Mark list = c.Here();
    c.U32(static_cast<uint32_t>(items.size()));
    const uint32_t slots = c.Size();
    c.Zeros(items.size() * 4);
    for (size_t i = 0; i < items.size(); ++i) {
        c.PatchRef(slots + static_cast<uint32_t>(i) * 4, c.Here());
        write(items[i]);
    }
    return list;
}

// Twelve words, the same for a room's legacy tiles and an asset layer's tiles.
void WriteTile(Chunk& c, const RoomTileRecord& t)
{
    c.I32(t.x).I32(t.y).I32(t.background).I32(t.left).I32(t.top).I32(t.width).I32(t.height);
    c.I32(t.depth).I32(t.id).F32(t.xscale).F32(t.yscale).U32(t.colour);
}

// A common head, then a body that depends on the kind; an unknown kind gets the head alone.
void WriteLayer(Chunk& c, const RoomLayer& l)
{
    c.Str(l.name).I32(l.id).I32(l.kind).I32(l.depth).F32(l.xoffset).F32(l.yoffset).F32(l.hspeed).F32(l.vspeed);
    c.U32(l.visible);
    switch (l.kind) {
    case kLayerBackground:
        c.U32(l.bgVisible).U32(l.bgForeground).I32(l.bgSprite).U32(l.bgHTiled).U32(l.bgVTiled).U32(l.bgStretch);
        c.U32(l.bgColour).F32(l.bgImageIndex).F32(l.bgImageSpeed).I32(l.bgSpeedType);
        break;
    case kLayerInstances:
        c.U32(static_cast<uint32_t>(l.instances.size()));
        for (int32_t id : l.instances)
            c.I32(id);
        break;
    case kLayerAssets: {
        // Both offset words come before either list, so the second is reserved before the first
        // list is written.
        const uint32_t tilesSlot = c.Size();
        c.U32(0);
        const uint32_t spritesSlot = c.Size();
        c.U32(0);
        c.PatchRef(tilesSlot, WriteList(c, l.assetTiles, [&](const RoomTileRecord& t) { WriteTile(c, t); }));
        c.PatchRef(spritesSlot, WriteList(c, l.sprites, [&](const LayerSprite& s) {
                       c.Str(s.name).I32(s.sprite).I32(s.x).I32(s.y).F32(s.xscale).F32(s.yscale).U32(s.colour);
                       c.F32(s.imageSpeed).I32(s.speedType).F32(s.imageIndex).F32(s.angle);
                   }));
        break;
    }
    case kLayerTiles:
        c.I32(l.tileset).I32(l.tilesWide).I32(l.tilesHigh);
        // No cell count is written, only the two dimensions, so the caller must supply tilesWide x
        // tilesHigh cells.
        for (uint32_t cell : l.cells)
            c.U32(cell);
        break;
    default:
        break;
    }
}

}  // namespace

Room RoomWithOneInstance(const std::string& name, int32_t width, int32_t height)
{
    Room r;
    r.name = name;
    r.width = width;
    r.height = height;
    // The fields are x, y, object and id; the same id goes on the layer below.
    r.instances = {{0, 0, 0, 100001}};
    RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.instances = {100001};
    r.layers = {layer};
    return r;
}

// The first layer should be of the instance kind, since WriteLayer writes the ids for that kind
// only. Ids are not checked for duplicates.
void PlaceInstance(Room& room, int32_t object, int32_t x, int32_t y, int32_t id)
{
    if (room.layers.empty()) {
        RoomLayer layer;
        layer.name = "Instances";
        layer.id = 1;
        room.layers.push_back(layer);
    }
    RoomInstance inst;
    inst.x = x;
    inst.y = y;
    inst.object = object;
    inst.id = id;
    room.instances.push_back(inst);
    room.layers.front().instances.push_back(id);
}

std::vector<uint8_t> GameOfRooms(const std::string& gameName, const std::vector<Object>& objects,
                                 const std::vector<Room>& rooms)
{
    DataWin w;
    // The tag list sets which chunks there are and in what order; a tag without a builder here
    // still gets its empty chunk.
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = gameName;
            h.roomOrder = {0};
            // The header's last id stands above every placed instance's, so
            // that instances made at run time take new ids.
            for (const Room& room : rooms)
                for (const RoomInstance& inst : room.instances)
                    if (inst.id > 0) h.lastInstanceId = std::max(h.lastInstanceId, static_cast<uint32_t>(inst.id));
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "OBJT") {
            AddObjects(w, objects);
        } else if (tag == "ROOM") {
            AddRooms(w, rooms);
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

Chunk& AddRooms(DataWin& w, const std::vector<Room>& rooms, uint8_t version)
{
    Chunk& c = w.Add("ROOM");
    c.Align(4);
    Table table = c.BeginTable(static_cast<uint32_t>(rooms.size()));
    for (size_t i = 0; i < rooms.size(); ++i) {
        const Room& r = rooms[i];
        if (r.empty) continue;
        // Base for the patches below: ten words precede the first list word, hence 0x28, and the
        // layers word is the 23rd, at 0x58.
        const uint32_t at = c.Size();
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        uint32_t flags =
            (r.enableViews ? 1u : 0u) | (r.clearViewBackgrounds ? 2u : 0u) | (r.keepDisplayBuffer ? 4u : 0u);
        // The level fills the high half: level 2 with views enabled gives 0x00020001.
        flags |= static_cast<uint32_t>(static_cast<uint16_t>(r.layerLevel)) << 16;
        c.Str(r.name).Str(r.caption).I32(r.width).I32(r.height).I32(r.speed).U32(r.persistent).U32(r.colour);
        c.U32(r.showColour).I32(r.creationCode).U32(flags);
        c.Zeros(16);  // the four lists, patched below
        c.U32(r.physics).Zeros(16).F32(r.gravityX).F32(r.gravityY).F32(r.pixelsToMetres);
        // Stays 0 when the layer level is below 2, even if the room has layers.
        c.U32(0);  // layers list
        (void)version;
        c.PatchRef(at + 0x28, WriteList(c, r.backgrounds, [&](const RoomBackgroundSlot& b) {
                       c.U32(b.visible).U32(b.foreground).I32(b.index).I32(b.x).I32(b.y).U32(b.tileX).U32(b.tileY);
                       c.I32(b.hspeed).I32(b.vspeed).U32(b.stretch);
                   }));
        c.PatchRef(at + 0x2C, WriteList(c, r.views, [&](const RoomViewSlot& v) {
                       c.U32(v.visible).I32(v.viewX).I32(v.viewY).I32(v.viewW).I32(v.viewH).I32(v.portX).I32(v.portY);
                       c.I32(v.portW).I32(v.portH).I32(v.hborder).I32(v.vborder).I32(v.hspeed).I32(v.vspeed).I32(
                           v.object);
                   }));
        c.PatchRef(at + 0x30, WriteList(c, r.instances, [&](const RoomInstance& n) {
                       c.I32(n.x).I32(n.y).I32(n.object).I32(n.id).I32(n.creationCode).F32(n.xscale).F32(n.yscale);
                       c.F32(n.imageSpeed).I32(n.imageIndex).U32(n.colour).F32(n.angle).I32(n.preCreateCode);
                   }));
        c.PatchRef(at + 0x34, WriteList(c, r.tiles, [&](const RoomTileRecord& t) { WriteTile(c, t); }));
        if (r.layerLevel >= 2)
            c.PatchRef(at + 0x58, WriteList(c, r.layers, [&](const RoomLayer& l) { WriteLayer(c, l); }));
    }
    return c;
}

}  // namespace datawin
