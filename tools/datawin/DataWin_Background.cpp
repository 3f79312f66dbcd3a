/*
 * Writes backgrounds and tile sets as records behind an offset table, skipping those marked empty
 * without shifting the indexes of the rest.
 */
#include "tools/datawin/DataWin_Background.h"

namespace datawin {

Chunk& AddBackgrounds(DataWin& w, const std::vector<Background>& backgrounds)
{
    Chunk& c = w.Add("BGND");
    c.Align(4);
    Table table = c.BeginTable(static_cast<uint32_t>(backgrounds.size()));
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const Background& b = backgrounds[i];
        if (b.empty) continue;
        const uint32_t at = c.Size();
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        c.Str(b.name).U32(b.transparent).U32(b.smooth).U32(b.preload).U32(0).I32(b.tilesetFormat);
        if (b.tilesetFormat >= 2) {
            c.I32(b.tileWidth).I32(b.tileHeight).I32(b.hborder).I32(b.vborder).I32(b.tilesPerRow);
            c.I32(b.framesPerTile).I32(b.tileCount).U32(0).U64(static_cast<uint64_t>(b.frameTime));
            for (uint32_t t : b.tileTable)
                c.U32(t);
        }
        // The word at 0x10, after the name and three flags, was written as 0 and is patched here.
        // A shared entry wins over the background's own size; without either the word stays 0. An
        // own entry is 22 bytes, padded so the next record starts aligned.
        if (b.entry.Valid()) {
            c.PatchRef(at + 0x10, b.entry);
        } else if (b.width != 0 || b.height != 0) {
            c.PatchRef(at + 0x10, c.Here());
            c.U16(0).U16(0).I16(b.width).I16(b.height).U16(0).U16(0).I16(b.width).I16(b.height);
            c.I16(b.width).I16(b.height).U16(0).Align(4);
        }
    }
    return c;
}

}  // namespace datawin
