#include "tools/datawin/DataWin_Font.h"

#include <cmath>
#include <cstring>

namespace datawin {

Chunk& AddFonts(DataWin& w, const std::vector<Font>& fonts, uint8_t version)
{
    Chunk& c = w.Add("FONT");
    c.Align(4);
    Table table = c.BeginTable(static_cast<uint32_t>(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        const Font& f = fonts[i];
        if (f.empty) continue;
        const uint32_t at = c.Size();
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        uint32_t sizeWord;
        if (version >= 17 && f.size != std::floor(f.size)) {
            float neg = -std::fabs(f.size);
            std::memcpy(&sizeWord, &neg, 4);
        } else {
            sizeWord = static_cast<uint32_t>(static_cast<int32_t>(f.size));
        }
        c.Str(f.name).Str(f.fontName).U32(sizeWord).U32(f.bold).U32(f.italic).U32(f.rangeWord).I32(f.last);
        c.U32(0).F32(f.xscale).F32(f.yscale);
        if (version >= 17) c.I32(f.yOffset);
        c.U32(static_cast<uint32_t>(f.glyphs.size()));
        const uint32_t slots = c.Size();
        c.Zeros(f.glyphs.size() * 4);
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            c.PatchRef(slots + static_cast<uint32_t>(g) * 4, c.Here());
            const Glyph& gl = f.glyphs[g];
            c.U16(gl.character).U16(gl.x).U16(gl.y).U16(gl.width).U16(gl.height).I16(gl.advance).I16(gl.offset);
            c.Align(4);
        }
        if (f.texWidth != 0 || f.texHeight != 0) {
            c.PatchRef(at + 0x1C, c.Here());
            c.U16(0).U16(0).U16(f.texWidth).U16(f.texHeight).U16(0).U16(0).U16(f.texWidth).U16(f.texHeight);
            c.U16(f.texWidth).U16(f.texHeight).U16(0).Align(4);
        }
    }
    return c;
}

}  // namespace datawin
