/*
 * Serialises images and texture records into chunks that a DataWin collects. Pixel data is placed
 * after the records that point to it, so those pointers start as zero words and are patched once
 * the target's position is known. AddTexturePageEntries returns one mark per entry, and
 * AddEmbeddedImages turns such marks into references, so the entries have to be written before the
 * records that name them.
 */
#include "tools/datawin/DataWin_Texture.h"

namespace datawin {

// The 16-byte header is the tag and three little-endian words. The 16-bit form drops alpha and
// halves the pixel bytes; rgba must hold four bytes per pixel, as its length is not checked
// against width and height.
std::vector<uint8_t> EncodeRaw(const Image& image, bool sixteenBits)
{
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(image.width));
    put32(uint32_t(image.height));
    put32(sixteenBits ? 1 : 0);
    if (!sixteenBits) {
        out.insert(out.end(), image.rgba.begin(), image.rgba.end());
        return out;
    }
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        // Red takes the top five bits, green six, blue the low five: (255, 128, 0) gives 31, 32,
        // 0, so 0xFC00, stored as 00 FC.
        const uint16_t p =
            uint16_t((image.rgba[i] >> 3) << 11 | (image.rgba[i + 1] >> 2) << 5 | image.rgba[i + 2] >> 3);
        out.push_back(uint8_t(p));
        out.push_back(uint8_t(p >> 8));
    }
    return out;
}

Chunk& AddTexturePages(DataWin& w, const std::vector<TexturePage>& pages, bool newerModel)
{
    Chunk& c = w.Add("TXTR");
    c.Align(4);
    Table table = c.BeginTable(uint32_t(pages.size()));
    std::vector<uint32_t> dataRefs(pages.size(), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
        // Skipping SetSlot leaves the slot unset but keeps its position, so later pages keep their
        // indexes.
        if (pages[i].empty) continue;
        w.SetSlot(table, uint32_t(i), c.Here());
        c.U32(pages[i].flags);
        if (newerModel) c.U32(pages[i].extra);
        // Size() is taken before the zero word is written, so it is the offset of the word
        // PatchRef fills in below.
        dataRefs[i] = c.Size();
        c.U32(0);
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        const TexturePage& p = pages[i];
        if (p.empty || p.form == TexturePage::Form::None) continue;
        std::vector<uint8_t> bytes;
        switch (p.form) {
        case TexturePage::Form::Png:
            bytes = EncodePNG(p.image, PngKind::Rgba8, false, PngFilters::None, PngEffort::Fast);
            break;
        case TexturePage::Form::Raw32:
            bytes = EncodeRaw(p.image);
            break;
        case TexturePage::Form::Raw16:
            bytes = EncodeRaw(p.image, true);
            break;
        default:
            bytes = p.bytes;
            break;
        }
        // Padding must come before Here(), or the reference would point at the padding instead of
        // the image.
        c.Align(4);
        c.PatchRef(dataRefs[i], c.Here());
        c.Raw(bytes.data(), bytes.size());
    }
    c.Align(4);
    return c;
}

PageEntry WholeEntry(int16_t page, int16_t x, int16_t y, int16_t width, int16_t height)
{
    return PageEntry{x, y, width, height, 0, 0, width, height, width, height, page};
}

std::vector<Mark> AddTexturePageEntries(DataWin& w, const std::vector<PageEntry>& entries)
{
    Chunk& c = w.Add("TPAG");
    c.Align(4);
    Table table = c.BeginTable(uint32_t(entries.size()));
    std::vector<Mark> marks;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PageEntry& e = entries[i];
        marks.push_back(c.Here());
        w.SetSlot(table, uint32_t(i), c.Here());
        c.I16(e.x).I16(e.y).I16(e.width).I16(e.height).I16(e.trimX).I16(e.trimY).I16(e.cropWidth).I16(e.cropHeight);
        c.I16(e.fullWidth).I16(e.fullHeight).I16(e.page);
    }
    c.Align(4);
    return marks;
}

Chunk& AddEmbeddedImages(DataWin& w, const std::vector<std::pair<std::string, Mark>>& images)
{
    Chunk& c = w.Add("EMBI");
    c.U32(1).U32(uint32_t(images.size()));
    for (const auto& [name, entry] : images)
        c.Str(name).Ref(entry);
    return c;
}

Chunk& AddTextureGroups(DataWin& w, const std::vector<TextureGroupRecord>& groups, uint32_t version)
{
    Chunk& c = w.Add("TGIN");
    c.U32(version).U32(uint32_t(groups.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < groups.size(); ++i) {
        slots.push_back(c.Size());
        c.U32(0);
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupRecord& g = groups[i];
        c.PatchRef(slots[i], c.Here());
        const uint32_t at = c.Size();
        // The name takes one word and the 20 zero bytes hold five list pointers. With the record
        // at 100, they sit at 104, 108, 112, 116 and 120.
        c.Str(g.name).Zeros(20);
        // This order decides which pointer each list gets; an empty list still gets a pointer, to
        // a zero count.
        const std::vector<uint32_t>* lists[5] = {&g.pages, &g.sprites, &g.skeletons, &g.fonts, &g.tilesets};
        for (int k = 0; k < 5; ++k) {
            c.PatchRef(at + 4 + 4 * uint32_t(k), c.Here());
            c.U32(uint32_t(lists[k]->size()));
            for (uint32_t v : *lists[k])
                c.U32(v);
        }
    }
    return c;
}

}  // namespace datawin
