/*
 * Writes sprite records in a classic form and an extended one, with masks packed to one bit per
 * pixel. Both share the leading fields; bitmap sprites go on with frame references and masks,
 * while other extended kinds end in a ready-made body.
 */
#include "tools/datawin/DataWin_Sprite.h"

namespace datawin {

Chunk& AddSprites(DataWin& w, const std::vector<Sprite>& sprites, bool newerModel)
{
    Chunk& c = w.Add("SPRT");
    c.Align(4);
    Table table = c.BeginTable(uint32_t(sprites.size()));
    for (size_t i = 0; i < sprites.size(); ++i) {
        const Sprite& s = sprites[i];
        if (s.empty) continue;
        w.SetSlot(table, uint32_t(i), c.Here());
        c.Str(s.name).I32(s.width).I32(s.height).I32(s.left).I32(s.right).I32(s.bottom).I32(s.top);
        c.U32(s.transparent).U32(s.smooth).U32(s.preload).I32(s.bboxMode).I32(s.collisionKind);
        c.I32(s.originX).I32(s.originY);
        if (s.extended) {
            // The -1 stands where a classic record has its frame count, which tells the two forms
            // apart.
            c.I32(-1).I32(1).I32(s.kind);
            if (newerModel) c.F32(s.speed).I32(s.speedKind);
            if (s.kind != 0) {
                c.Raw(s.body.data(), s.body.size());
                c.Align(4);
                continue;
            }
            if (newerModel) c.I32(int32_t(s.frames.size()));
        } else {
            c.I32(int32_t(s.frames.size()));
        }
        for (const Mark& m : s.frames)
            c.Ref(m);
        c.I32(int32_t(s.masks.size()));
        // Rows start on a byte: width 10 takes 2 bytes.
        const size_t rowBytes = (size_t(s.width) + 7) / 8;
        for (const auto& mask : s.masks) {
            for (int32_t y = 0; y < s.height; ++y) {
                for (size_t b = 0; b < rowBytes; ++b) {
                    uint8_t byte = 0;
                    for (size_t bit = 0; bit < 8; ++bit) {
                        const size_t x = b * 8 + bit;
                        const size_t at = size_t(y) * size_t(s.width) + x;
                        // The leftmost pixel takes the high bit, so x = 9 sets 0x40 in the second
                        // byte. Padding bits and pixels past the end of a short mask stay 0.
                        if (x < size_t(s.width) && at < mask.size() && mask[at]) byte |= uint8_t(0x80 >> bit);
                    }
                    c.U8(byte);
                }
            }
        }
        c.Align(4);
    }
    return c;
}

}  // namespace datawin
