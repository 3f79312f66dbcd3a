// Builder for skeleton sprite bodies.
#include "tools/datawin/DataWin_Skeleton.h"

namespace datawin {

namespace {

// Low byte first: 0x0102 goes out as 02 01 00 00.
void Word(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

void ScrambleSkeletonText(std::string& text)
{
    uint8_t key = kSkeletonTextKey;
    for (char& c : text) {
        c = char(uint8_t(uint8_t(c) + key));
        // The key depends on position alone, so a reader can rebuild it: 0x5B, then 91 * 92 =
        // 8372, whose low byte is 0xB4. Running the function twice does not restore the text.
        key = uint8_t(key * (key + 1));
    }
}

std::vector<uint8_t> SkeletonBody(int32_t version, const std::string& json, const std::string& atlas,
                                  const std::vector<SkeletonPage>& pages)
{
    std::string j = json, a = atlas;
    ScrambleSkeletonText(j);
    ScrambleSkeletonText(a);
    std::vector<uint8_t> out;
    Word(out, uint32_t(version));
    Word(out, uint32_t(j.size()));
    Word(out, uint32_t(a.size()));
    // Used as the first page when there is none: zero size and no image bytes.
    const SkeletonPage none;
    const SkeletonPage& first = pages.empty() ? none : pages.front();
    if (version <= 1) {
        // Here the image size comes first; in the per-page form below it follows width and height.
        Word(out, uint32_t(first.image.size()));
        Word(out, uint32_t(first.width));
        Word(out, uint32_t(first.height));
    } else {
        Word(out, uint32_t(pages.size()));
    }
    out.insert(out.end(), j.begin(), j.end());
    out.insert(out.end(), a.begin(), a.end());
    if (version <= 1) {
        out.insert(out.end(), first.image.begin(), first.image.end());
    } else {
        for (const SkeletonPage& p : pages) {
            Word(out, uint32_t(p.width));
            Word(out, uint32_t(p.height));
            Word(out, uint32_t(p.image.size()));
            out.insert(out.end(), p.image.begin(), p.image.end());
        }
    }
    return out;
}

}  // namespace datawin
