// Builders for the texture chunks: TXTR (texture pages as "RAW " or PNG
// images), TPAG (texture-page entries), EMBI (embedded images) and TGIN
// (texture groups).
#pragma once

#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Image.h"

#include <string>
#include <utility>
#include <vector>

namespace datawin {

struct TexturePage
{
    enum class Form
    {
        Png,
        Raw32,
        Raw16,  // 5-6-5 pixels
        Bytes,  // `bytes` written as they are
        None,   // data offset 0
    };
    Form form = Form::Png;
    Image image;
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;  // bit 0: scalable
    uint32_t extra = 0;  // written with the newer model only
    bool empty = false;  // an empty slot of the table
};
// The "RAW " form of an image: the tag, width, height, type, then the pixels.
std::vector<uint8_t> EncodeRaw(const Image& image, bool sixteenBits = false);
// newerModel: entries of three words (flags, extra, data) instead of two.
Chunk& AddTexturePages(DataWin& w, const std::vector<TexturePage>& pages, bool newerModel);

// One texture-page entry: an area of page `page` and how it sits in the full image.
struct PageEntry
{
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t trimX = 0, trimY = 0, cropWidth = 0, cropHeight = 0;
    int16_t fullWidth = 0, fullHeight = 0;
    int16_t page = 0;
};
// The whole image at (x, y) on the page, untrimmed.
PageEntry WholeEntry(int16_t page, int16_t x, int16_t y, int16_t width, int16_t height);
// Writes the TPAG chunk; the marks of the entries, in order, for the records
// that refer to them.
std::vector<Mark> AddTexturePageEntries(DataWin& w, const std::vector<PageEntry>& entries);

// EMBI, version 1: {name, entry} pairs (an invalid mark writes 0).
Chunk& AddEmbeddedImages(DataWin& w, const std::vector<std::pair<std::string, Mark>>& images);

// TGIN: groups of pages, sprites, skeleton sprites, fonts and tile sets.
struct TextureGroupRecord
{
    std::string name;
    std::vector<uint32_t> pages, sprites, skeletons, fonts, tilesets;
};
Chunk& AddTextureGroups(DataWin& w, const std::vector<TextureGroupRecord>& groups, uint32_t version = 1);

}  // namespace datawin
