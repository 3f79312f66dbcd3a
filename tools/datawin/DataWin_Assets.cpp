/*
 * Turns sets of sprites, tile sets, fonts, objects and rooms into the records and texture pages of
 * a game data image. AddAssets works in phases that share one list of page entries: it packs the
 * pictures, paints them into pages at the packed places, builds records that name each other by
 * index, and then writes the entries ahead of the records that hold their marks. One inside test
 * serves both painting and collision masks, so a shape's outline in the picture and in the mask
 * come from the same rules. ContactSheet is a separate route that paints the same sprites,
 * enlarged and numbered, into one image for viewing.
 */
#include "tools/datawin/DataWin_Assets.h"

#include "tools/datawin/DataWin_Background.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Font.h"
#include "tools/datawin/DataWin_Image.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "tools/datawin/DataWin_Texture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <stdexcept>

namespace datawin {

namespace {

// Bounds a shelf, not a picture: a wider picture is still placed at x 0 and widens its page, so a
// strip 600 across ends up on a page 1024 wide.
constexpr int32_t kPageWidth = 512;

// A linear search in which the first of two equal names wins. The index found is what the records
// store, so the order of the lists in the set is the numbering in the file.
template <typename T> int32_t IndexOf(const std::vector<T>& list, const std::string& name, const char* kind)
{
    // An empty name is a valid way to say "none" and gives -1; only a name that is given but not
    // found throws.
    if (name.empty()) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int32_t(i);
    throw std::runtime_error(std::string("unknown ") + kind + " \"" + name + "\"");
}

// Tests a pixel against a shape stretched over the full w x h frame. Pixels off the frame count as
// outside, which lets DrawShape probe the neighbours of a border pixel without checks of its own.
bool InsideWhole(const Shape& s, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    // Measures from the middle of the pixel grid, scaled so that 1 is half the frame. With w = h =
    // 8 the centre is 3.5: pixel (0, 3) gives -0.875 and -0.125, a squared sum of 0.78 and so
    // inside a disc, while (0, 0) gives 1.53 and is outside.
    const float cx = (float(w) - 1.0f) / 2.0f, cy = (float(h) - 1.0f) / 2.0f;
    const float dx = (float(x) - cx) / (float(w) / 2.0f), dy = (float(y) - cy) / (float(h) / 2.0f);
    if (s.kind == "disc") return dx * dx + dy * dy <= 1.0f;
    if (s.kind == "ring") {
        // This is the squared distance, so the bound of 0.25 puts the hole at half the radius.
        const float r = dx * dx + dy * dy;
        return r <= 1.0f && r > 0.25f;
    }
    if (s.kind == "diamond") return std::fabs(dx) + std::fabs(dy) <= 1.0f;
    // A triangle: how far along its length the pixel's centre lies (0 at the
    // point, 1 at the base) bounds how far it may stray from the middle line.
    const float fx = (float(x) + 0.5f) / float(w), fy = (float(y) + 0.5f) / float(h);
    // The extra half pixel keeps the point from vanishing at even widths. At 8 x 8 the top row has
    // fy = 0.0625, so the limit is 0.031 + 0.0625 = 0.094 and columns 3 and 4, each 0.0625 from
    // the middle, are kept; without the extra the row would be empty.
    if (s.kind == "up") return std::fabs(fx - 0.5f) <= fy / 2.0f + 0.5f / float(w);
    if (s.kind == "down") return std::fabs(fx - 0.5f) <= (1.0f - fy) / 2.0f + 0.5f / float(w);
    if (s.kind == "left") return std::fabs(fy - 0.5f) <= fx / 2.0f + 0.5f / float(h);
    if (s.kind == "right") return std::fabs(fy - 0.5f) <= (1.0f - fx) / 2.0f + 0.5f / float(h);
    if (s.kind == "pixels") {
        // Each source pixel covers scale x scale frame pixels, and a scale below 1 counts as 1 to
        // avoid dividing by zero. The pixels list must hold columns * rows values.
        const int32_t scale = std::max(1, s.scale), col = x / scale, row = y / scale;
        if (col >= s.columns || row >= s.rows) return false;
        // Opacity is the top byte of the colour; any value above zero counts as inside, however
        // faint.
        return (s.pixels[size_t(row) * size_t(s.columns) + size_t(col)] >> 24) != 0;
    }
    // Box, stripes and gradient fill the whole frame, and so does a kind that no branch above
    // names.
    return true;
}

// Mixes the four bytes separately, the top one included: bytes 16 and 32 at t = 0.5 give 24. Keep
// t within 0 to 1, since a result outside 0 to 255 would spill into the neighbouring bytes.
uint32_t Blend(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const float ca = float((a >> (8 * c)) & 0xFF), cb = float((b >> (8 * c)) & 0xFF);
        out |= uint32_t(std::lround(ca + (cb - ca) * t)) << (8 * c);
    }
    return out;
}

// The pages' widest width, and the height past which a new page starts. A game draws
// from a few pages at a time and each page is decoded when it is first drawn
// from, so pages of moderate size keep that first draw short.
constexpr int32_t kPageHeight = 512;

// Where each image goes: shelves left to right, top to bottom, on one page
// after another. A picture taller than a page has a page of its own.
struct Packer
{
    // The next free spot is (x, y) on the current page; shelf is the height of the tallest picture
    // on the current shelf so far.
    int32_t page = 0, x = 0, y = 0, shelf = 0;
    // Both start with one element, so a set without pictures still yields one page, which the fit
    // step makes 1 x 1.
    std::vector<int32_t> widths{0}, heights{0};  // the width and height used on each page
    // Places pictures in call order and does not go back to an earlier shelf or page. Two pictures
    // of 300 x 20 and 300 x 10 land at (0, 0) and (0, 21): the second would reach 601, so it
    // starts a new shelf below the first, one pixel apart.
    void Place(int32_t w, int32_t h, int16_t& outPage, int16_t& outX, int16_t& outY)
    {
        if (x + w > kPageWidth) {
            x = 0;
            y += shelf + 1;
            shelf = 0;
        }
        // The second half of the test keeps an over-tall picture on a page that is still fresh,
        // where opening another would only leave an empty page behind.
        if (y + h > kPageHeight && (x > 0 || y > 0)) {
            ++page;
            widths.push_back(0);
            heights.push_back(0);
            x = y = shelf = 0;
        }
        outPage = int16_t(page);
        outX = int16_t(x);
        outY = int16_t(y);
        widths.back() = std::max(widths.back(), x + w);
        x += w + 1;
        shelf = std::max(shelf, h);
        // Must follow the update of shelf, or a picture that is the tallest on its shelf would not
        // count towards the page's height.
        heights.back() = std::max(heights.back(), y + shelf);
    }
};

// Whether (x, y) of a w x h frame lies inside the shape, within its part of the frame.
bool Inside(const Shape& s, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // A width of zero or less marks a shape without a box of its own, which fills the frame.
    if (s.w <= 0) return InsideWhole(s, x, y, w, h);
    if (x < s.x || y < s.y || x >= s.x + s.w || y >= s.y + s.h) return false;
    // Moves to the part's own coordinates, so the shape is stretched to the part: for a disc with
    // x = 4 and w = 8, frame column 4 is tested as column 0.
    return InsideWhole(s, x - s.x, y - s.y, s.w, s.h);
}

}  // namespace

// Paints one shape into the w x h area whose top left corner is (x0, y0). Pixels outside the shape
// are left as they were, which is what lets overlays be painted over a frame.
void DrawShape(Image& image, int32_t x0, int32_t y0, int32_t w, int32_t h, const Shape& part)
{
    if (part.w > 0) {
        Shape whole = part;
        // Clearing the box makes the nested call take the whole-frame path, so the recursion stops
        // after one level.
        whole.x = whole.y = whole.w = whole.h = 0;
        const int32_t pw = std::min(part.w, w - part.x), ph = std::min(part.h, h - part.y);
        if (part.x < 0 || part.y < 0 || pw <= 0 || ph <= 0) return;
        DrawShape(image, x0 + part.x, y0 + part.y, pw, ph, whole);
        return;
    }
    const Shape& s = part;
    // An outline of 0 means none. Stripes and gradient use the outline field as their second
    // colour, and pixel art carries its own colours, so these get no border.
    const bool edged = s.outline != 0 && s.kind != "stripes" && s.kind != "gradient" && s.kind != "pixels";
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!Inside(s, x, y, w, h)) continue;
            uint32_t c = s.fill;
            // Diagonal bands four steps wide: x + y of 0 to 3 takes the fill, 4 to 7 the outline,
            // 8 to 11 the fill again.
            if (s.kind == "stripes" && ((x + y) / 4) % 2 == 1) c = s.outline != 0 ? s.outline : s.fill;
            // Runs from the fill in the top row to the outline colour in the bottom one, so row 2
            // of 5 is an even mix. A frame one row high would divide by zero and takes the fill
            // instead.
            if (s.kind == "gradient") c = Blend(s.fill, s.outline, h > 1 ? float(y) / float(h - 1) : 0.0f);
            if (s.kind == "pixels") {
                const int32_t scale = std::max(1, s.scale);
                // The index stays within the list because the inside test above has already
                // rejected columns and rows beyond the art.
                c = s.pixels[size_t(y / scale) * size_t(s.columns) + size_t(x / scale)];
            }
            // A pixel is on the edge when one of its four direct neighbours is outside, so the
            // border is one pixel thick and lies within the shape. Diagonal neighbours do not
            // count.
            const bool edge = !Inside(s, x - 1, y, w, h) || !Inside(s, x + 1, y, w, h) || !Inside(s, x, y - 1, w, h) ||
                              !Inside(s, x, y + 1, w, h) || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (edge && edged) c = s.outline;
            image.Set(x0 + x, y0 + y, c);
        }
}

// A new kind has to be added here as well as to the tests in InsideWhole and DrawShape. Checking
// names with this matters because an unknown kind is otherwise painted as a plain box.
bool ShapeKindKnown(const std::string& kind)
{
    for (const char* k : {"box", "disc", "diamond", "stripes", "ring", "up", "down", "left", "right", "gradient", "pixels"})
        if (kind == k) return true;
    return false;
}

// Gives one byte per pixel, 0 or 1, row by row. The result is the union of the frame's shape and
// its overlays, unless the frame has mask shapes of its own, which then replace both. Fill colours
// play no part: only pixel art can have holes through transparency.
std::vector<uint8_t> FrameMask(const SpriteAsset& s, size_t f)
{
    std::vector<uint8_t> mask(size_t(s.width) * size_t(s.height), 0);
    // The list of masks may be shorter than the list of frames, or hold empty items; such frames
    // fall back to what is drawn.
    const bool own = f < s.masks.size() && !s.masks[f].empty();
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            bool in = false;
            if (own) {
                for (const Shape& m : s.masks[f])
                    in = in || Inside(m, x, y, s.width, s.height);
            } else {
                in = Inside(s.frames[f], x, y, s.width, s.height);
                if (f < s.overlays.size())
                    for (const Shape& o : s.overlays[f])
                        in = in || Inside(o, x, y, s.width, s.height);
            }
            mask[size_t(y) * size_t(s.width) + size_t(x)] = in;
        }
    return mask;
}

namespace {

// Digits three pixels wide and five high, a row of three bits each, for the
// sheet's labels.
void DrawNumber(Image& image, int32_t x, int32_t y, int32_t scale, int number, uint32_t colour)
{
    static const uint16_t kDigits[10] = {075557, 026222, 071747, 071717, 055711, 074717, 074757, 071111, 075757, 075717};
    const std::string text = std::to_string(number);
    for (size_t i = 0; i < text.size(); ++i) {
        // The number must not be negative, as a minus sign would index outside the table. Bit 14
        // is the top left cell and bit 0 the bottom right, and each digit moves on four cells:
        // three columns and a blank.
        const uint16_t d = kDigits[text[i] - '0'];
        for (int32_t row = 0; row < 5; ++row)
            for (int32_t col = 0; col < 3; ++col)
                if ((d >> ((4 - row) * 3 + (2 - col))) & 1)
                    image.FillRect(x + (int32_t(i) * 4 + col) * scale, y + row * scale, scale, scale, colour);
    }
}

}  // namespace

// Works in two passes, because the sheet's height is known only once all the strips have been laid
// out.
Image ContactSheet(const std::vector<SpriteAsset>& sprites, int32_t scale)
{
    constexpr int32_t kSheetWidth = 1600, kGap = 6;
    constexpr uint32_t kNight = 0xFF302018, kLabel = 0xFFB0B0B0, kCell = 0xFF402A20;
    scale = std::max(1, scale);
    // Five rows of digit and two blank rows above each strip.
    const int32_t label = 7 * scale;
    // Flow each sprite's strip of frames left to right, wrapping at the sheet's width.
    struct Spot
    {
        int32_t x, y;
    };
    // Runs parallel to sprites: the second pass looks up each strip's corner by the sprite's
    // index.
    std::vector<Spot> spots;
    int32_t x = kGap, y = kGap, line = 0;
    for (const SpriteAsset& s : sprites) {
        const int32_t w = int32_t(s.frames.size()) * (s.width * scale + 2), h = s.height * scale + label;
        // A strip wider than the sheet stays on the line it starts; the second condition prevents
        // a pointless wrap when the line is still empty.
        if (x + w > kSheetWidth && x > kGap) {
            x = kGap;
            y += line + kGap;
            line = 0;
        }
        spots.push_back({x, y});
        // Reserves at least room for a five-digit label at four cells a digit, so the numbers of
        // narrow sprites do not run into each other.
        x += std::max(w, 5 * scale * 4) + kGap;
        line = std::max(line, h);
    }
    Image sheet(kSheetWidth, y + line + kGap, kNight);
    for (size_t i = 0; i < sprites.size(); ++i) {
        const SpriteAsset& s = sprites[i];
        DrawNumber(sheet, spots[i].x, spots[i].y, scale, int(i), kLabel);
        for (size_t f = 0; f < s.frames.size(); ++f) {
            // Each frame is painted at its true size first and enlarged afterwards, so the sheet
            // shows the same pixels as the game's pages.
            Image frame(s.width, s.height, 0);
            DrawShape(frame, 0, 0, s.width, s.height, s.frames[f]);
            if (f < s.overlays.size())
                for (const Shape& o : s.overlays[f])
                    DrawShape(frame, 0, 0, s.width, s.height, o);
            const int32_t fx = spots[i].x + int32_t(f) * (s.width * scale + 2), fy = spots[i].y + label;
            sheet.FillRect(fx, fy, s.width * scale, s.height * scale, kCell);
            for (int32_t py = 0; py < s.height; ++py)
                for (int32_t px = 0; px < s.width; ++px) {
                    const uint32_t c = frame.Get(px, py);
                    const float a = float(c >> 24) / 255.0f;
                    // Forcing the top byte of c to full keeps the result opaque, and the pixel's
                    // own opacity becomes the mixing weight: 128 gives about 0.5, halfway between
                    // cell and colour.
                    if (a > 0) sheet.FillRect(fx + px * scale, fy + py * scale, scale, scale, Blend(kCell, c | 0xFF000000u, a));
                }
        }
    }
    return sheet;
}

// AddEmptyOtherChunks leaves these tags out, so that the chunks AddAssets is responsible for are
// not also added in empty form.
const std::vector<std::string>& AssetTags()
{
    static const std::vector<std::string> tags = {"TPAG", "SPRT", "BGND", "FONT", "OBJT", "ROOM", "TXTR"};
    return tags;
}

void AddEmptyOtherChunks(DataWin& w)
{
    for (const std::string& tag : KnownTags()) {
        // These two are not in AssetTags either, so neither this function nor AddAssets supplies
        // them.
        if (tag == "GEN8" || tag == "OPTN") continue;
        if (std::find(AssetTags().begin(), AssetTags().end(), tag) == AssetTags().end()) AddEmpty(w, tag);
    }
}

// Throws std::runtime_error for an unknown name, a font that fails or a tile character without a
// key. All of these arise before the first write to w, so w is still unchanged when they do.
void AddAssets(DataWin& w, const AssetSet& set)
{
    // Lay every picture out on the pages.
    Packer pack;
    // Holds sprite frames, then tile sets, then font sheets. Sprites with 3 and 2 frames give
    // spriteFirst = {0, 3}, and the first tile set is entry 5; later steps depend on this order.
    std::vector<PageEntry> entries;
    std::vector<size_t> spriteFirst, tilesetEntry;
    for (const SpriteAsset& s : set.sprites) {
        spriteFirst.push_back(entries.size());
        for (size_t f = 0; f < s.frames.size(); ++f) {
            // The page and position start as zeros and are filled in by Place through its
            // reference parameters.
            PageEntry e = WholeEntry(0, 0, 0, int16_t(s.width), int16_t(s.height));
            pack.Place(s.width, s.height, e.page, e.x, e.y);
            entries.push_back(e);
        }
    }
    for (const TilesetAsset& t : set.tilesets) {
        // One more than the tiles given, for a blank tile 0 at the left of the strip: 3 tiles of
        // 16 pixels make a strip 64 wide.
        const int32_t count = int32_t(t.tiles.size()) + 1;
        tilesetEntry.push_back(entries.size());
        PageEntry e = WholeEntry(0, 0, 0, int16_t(t.tileWidth * count), int16_t(t.tileHeight));
        pack.Place(t.tileWidth * count, t.tileHeight, e.page, e.x, e.y);
        entries.push_back(e);
    }
    std::vector<Font> fonts;
    std::vector<Image> sheets;
    std::vector<size_t> fontEntry;
    for (const FontAsset& f : set.fonts) {
        Font font;
        Image sheet;
        std::string error;
        // Fonts are rasterised during packing because the size of a sheet is known only
        // afterwards. The page width is passed along as the limit for the sheet.
        if (!RasteriseFont(f.file, f.size, f.first, f.last, font, sheet, &error, kPageWidth, f.extra))
            throw std::runtime_error("font " + f.name + ": " + error);
        font.name = f.name;
        fontEntry.push_back(entries.size());
        PageEntry e = WholeEntry(0, 0, 0, int16_t(sheet.width), int16_t(sheet.height));
        pack.Place(sheet.width, sheet.height, e.page, e.x, e.y);
        entries.push_back(e);
        fonts.push_back(std::move(font));
        sheets.push_back(std::move(sheet));
    }
    // Each page is the power of two in each direction that holds what is on it.
    auto fit = [](int32_t used) {
        // Doubles from 1 until the size fits: 300 gives 512, 512 stays 512, and an unused page
        // gives 1.
        int32_t side = 1;
        while (side < std::max(used, 1))
            side <<= 1;
        return side;
    };
    // Made only after the last Place call, since until then a page's used size can still grow.
    std::vector<Image> pages;
    for (size_t i = 0; i < pack.heights.size(); ++i)
        pages.emplace_back(fit(pack.widths[i]), fit(pack.heights[i]), 0);
    for (size_t i = 0; i < set.sprites.size(); ++i) {
        const SpriteAsset& s = set.sprites[i];
        for (size_t f = 0; f < s.frames.size(); ++f) {
            const PageEntry& e = entries[spriteFirst[i] + f];
            Image& page = pages[size_t(e.page)];
            DrawShape(page, e.x, e.y, s.width, s.height, s.frames[f]);
            if (f < s.overlays.size())
                for (const Shape& o : s.overlays[f])
                    DrawShape(page, e.x, e.y, s.width, s.height, o);
        }
    }
    for (size_t i = 0; i < set.tilesets.size(); ++i) {
        const TilesetAsset& t = set.tilesets[i];
        const PageEntry& e = entries[tilesetEntry[i]];
        // Tile k goes into slot k + 1, and slot 0 keeps the page's initial zeros as the blank
        // tile.
        for (size_t k = 0; k < t.tiles.size(); ++k)
            DrawShape(pages[size_t(e.page)], e.x + int32_t(k + 1) * t.tileWidth, e.y, t.tileWidth, t.tileHeight,
                      t.tiles[k]);
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
        const PageEntry& e = entries[fontEntry[i]];
        const Image& sheet = sheets[i];
        Image& page = pages[size_t(e.page)];
        // Copies a row at a time, as sheet and page differ in width; each pixel is four bytes in
        // both.
        for (int32_t y = 0; y < sheet.height; ++y)
            std::copy_n(&sheet.rgba[size_t(y) * size_t(sheet.width) * 4], size_t(sheet.width) * 4,
                        &page.rgba[(size_t(e.y + y) * size_t(page.width) + size_t(e.x)) * 4]);
    }

    // Records.
    std::vector<Sprite> sprites;
    std::vector<Background> backgrounds;
    std::vector<Object> objects;
    std::vector<Room> rooms;
    for (const SpriteAsset& s : set.sprites) {
        Sprite r;
        r.name = s.name;
        r.width = s.width;
        r.height = s.height;
        r.left = 0;
        r.top = 0;
        // Right and bottom are inclusive, so a sprite 16 wide has right = 15.
        r.right = s.width - 1;
        r.bottom = s.height - 1;
        r.originX = s.originX;
        r.originY = s.originY;
        // The speed is written in frames a game frame (the extended record
        // holds it), not frames a second: the game times its animations in
        // steps, and a slowed game (a lower room speed) must slow them alike.
        // In frames a second, at 12 steps a second a wipe went 2.5 frames a
        // step and skipped the frame at which it changes the room.
        r.speed = s.speed / 30.0f;
        // Marks the speed as frames per game step: an asset speed of 15 is stored as 0.5, a new
        // frame every second step whatever the room's speed.
        r.speedKind = 1;
        r.extended = true;
        r.collisionKind = 0;
        for (size_t f = 0; f < s.frames.size(); ++f) {
            std::vector<uint8_t> mask = FrameMask(s, f);
            // The bounding box is the mask's.
            int32_t left = s.width, top = s.height, right = -1, bottom = -1;
            for (int32_t y = 0; y < s.height; ++y)
                for (int32_t x = 0; x < s.width; ++x)
                    if (mask[size_t(y) * size_t(s.width) + size_t(x)]) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            // Only sprites drawn in parts take the mask's box (a whole-frame shape keeps the frame's).
            const bool overlaid = std::any_of(s.overlays.begin(), s.overlays.end(),
                                              [](const std::vector<Shape>& o) { return !o.empty(); });
            const bool parts = overlaid || s.frames[f].w > 0 || !s.masks.empty();
            // Frame 0 alone sets the box for the whole sprite. With an empty mask right is still
            // -1, and the full-frame box set earlier stays.
            if (f == 0 && right >= 0 && parts) {
                r.left = left, r.right = right, r.top = top, r.bottom = bottom;
            }
            r.masks.push_back(mask);
        }
        sprites.push_back(r);
    }
    for (const TilesetAsset& t : set.tilesets) {
        Background b;
        b.name = t.name;
        // Has to agree with the strip packed for this tile set, the blank tile included.
        b.width = int16_t(t.tileWidth * int32_t(t.tiles.size() + 1));
        b.height = int16_t(t.tileHeight);
        b.tilesetFormat = 2;
        b.tileWidth = t.tileWidth;
        b.tileHeight = t.tileHeight;
        b.tilesPerRow = int32_t(t.tiles.size()) + 1;
        b.framesPerTile = 1;
        b.tileCount = int32_t(t.tiles.size()) + 1;
        // With one frame per tile the table simply maps each tile to itself.
        for (int32_t k = 0; k < b.tileCount; ++k)
            b.tileTable.push_back(uint32_t(k));
        backgrounds.push_back(b);
    }
    for (const ObjectAsset& o : set.objects) {
        Object r;
        r.name = o.name;
        r.sprite = IndexOf(set.sprites, o.sprite, "sprite");
        r.depth = o.depth;
        r.visible = o.visible;
        r.persistent = o.persistent;
        // The whole set is searched, so a parent may be listed after its children.
        r.parent = IndexOf(set.objects, o.parent, "object");
        r.events = o.events;
        objects.push_back(r);
    }
    // Both counters run on through all the rooms, so ids are unique across the file. Instance ids
    // follow the order of placement: inserting one instance shifts all later ids, and code that
    // names an instance by number must follow.
    int32_t nextInstance = 100001, nextLayer = 1;
    for (const RoomAsset& ra : set.rooms) {
        Room r;
        r.name = ra.name;
        r.caption = ra.name;
        r.width = ra.width;
        r.height = ra.height;
        r.speed = ra.speed;
        r.colour = ra.colour;
        r.showColour = ra.showColour;
        r.enableViews = ra.enableViews;
        r.persistent = ra.persistent;
        r.creationCode = ra.creationCode;
        // Views beyond the room's fixed number are dropped, and slots not given keep their
        // defaults.
        for (size_t v = 0; v < ra.views.size() && v < r.views.size(); ++v)
            r.views[v] = ra.views[v];
        for (const LayerAsset& la : ra.layers) {
            RoomLayer l;
            // Collects the extra instance layers split off from this one; it starts empty for each
            // layer.
            std::vector<RoomLayer> byDepth;
            l.name = la.name;
            l.id = nextLayer++;
            l.depth = la.depth;
            l.visible = la.visible;
            switch (la.kind) {
            case LayerAsset::Kind::Background:
                l.kind = kLayerBackground;
                l.bgColour = la.colour;
                l.bgSprite = IndexOf(set.sprites, la.sprite, "sprite");
                // The picture is repeated both ways when there is one; without a sprite the layer
                // has only its colour.
                l.bgHTiled = l.bgVTiled = !la.sprite.empty();
                break;
            case LayerAsset::Kind::Tiles: {
                l.kind = kLayerTiles;
                l.tileset = IndexOf(set.tilesets, la.tileset, "tile set");
                const TilesetAsset& t = set.tilesets[size_t(l.tileset)];
                // Rounds up so that a partly covered column still gets cells: a room 330 wide with
                // tiles of 32 needs 11.
                l.tilesWide = (ra.width + t.tileWidth - 1) / t.tileWidth;
                l.tilesHigh = (ra.height + t.tileHeight - 1) / t.tileHeight;
                l.cells.assign(size_t(l.tilesWide) * size_t(l.tilesHigh), 0u);
                // Text beyond the room's edge is ignored, and cells that short or absent rows do
                // not reach keep 0, the blank tile.
                for (size_t row = 0; row < la.rows.size() && int32_t(row) < l.tilesHigh; ++row)
                    for (size_t col = 0; col < la.rows[row].size() && int32_t(col) < l.tilesWide; ++col) {
                        const char ch = la.rows[row][col];
                        // These two characters mean blank and are skipped before the key is
                        // searched, so a key entry for them has no effect.
                        if (ch == '.' || ch == ' ') continue;
                        auto it = std::find_if(la.key.begin(), la.key.end(),
                                               [ch](const std::pair<char, uint32_t>& k) { return k.first == ch; });
                        if (it == la.key.end())
                            throw std::runtime_error(std::string("no key for tile character '") + ch + "'");
                        // The key's value is stored as it is. Since tile 0 is the blank, the first
                        // tile of the set is written as 1.
                        l.cells[row * size_t(l.tilesWide) + col] = it->second;
                    }
                break;
            }
            case LayerAsset::Kind::Instances:
                l.kind = kLayerInstances;
                for (const LayerAsset::Placed& p : la.placed) {
                    RoomInstance inst;
                    inst.x = p.x;
                    inst.y = p.y;
                    inst.object = IndexOf(set.objects, p.name, "object");
                    inst.id = nextInstance++;
                    inst.creationCode = p.creationCode;
                    inst.xscale = p.xscale;
                    inst.yscale = p.yscale;
                    // The room holds the instance itself and layers hold only its id, so each one
                    // is listed here whichever layer it ends up in.
                    r.instances.push_back(inst);
                    // A placed instance takes the depth of its layer, and a layer
                    // draws its instances in list order; so each object depth gets
                    // an instance layer of its own (made at that depth beside this
                    // one), and the room draws as its depths say whatever order
                    // the instances are listed in.
                    const int32_t depth = inst.object >= 0 ? set.objects[size_t(inst.object)].depth : la.depth;
                    // For example, in a layer at depth 0 with objects at depths 100, 100 and 0,
                    // the first two share one new layer at 100 and the third stays here.
                    if (depth == la.depth) {
                        l.instances.push_back(inst.id);
                        continue;
                    }
                    auto same = std::find_if(byDepth.begin(), byDepth.end(),
                                             [depth](const RoomLayer& d) { return d.depth == depth; });
                    if (same == byDepth.end()) {
                        RoomLayer d;
                        d.name = la.name + "_Depth_" + std::to_string(depth);
                        d.depth = depth;
                        d.visible = la.visible;
                        d.kind = kLayerInstances;
                        byDepth.push_back(d);
                        // push_back may move the elements and invalidate the iterator, so it is
                        // taken again from the end.
                        same = byDepth.end() - 1;
                    }
                    same->instances.push_back(inst.id);
                }
                break;
            case LayerAsset::Kind::Assets:
                l.kind = kLayerAssets;
                for (const LayerAsset::Placed& p : la.placed) {
                    LayerSprite s;
                    s.name = p.name;
                    // In an asset layer the placed name refers to a sprite, whereas in an instance
                    // layer it refers to an object.
                    s.sprite = IndexOf(set.sprites, p.name, "sprite");
                    s.x = p.x;
                    s.y = p.y;
                    l.sprites.push_back(s);
                }
                break;
            }
            r.layers.push_back(l);
            for (RoomLayer& d : byDepth) {
                // Numbered only now, when the split layers join the room directly after the layer
                // they came from, so ids keep rising in list order.
                d.id = nextLayer++;
                r.layers.push_back(std::move(d));
            }
        }
        rooms.push_back(r);
    }

    // The records refer to the page entries, so the entries are written first;
    // the pages follow them, as the loader wants.
    const std::vector<Mark> entryMarks = AddTexturePageEntries(w, entries);
    // Marks are looked up by the same indexes as entries, so each frame gets the place it was
    // painted at.
    for (size_t i = 0; i < sprites.size(); ++i)
        for (size_t f = 0; f < set.sprites[i].frames.size(); ++f)
            sprites[i].frames.push_back(entryMarks[spriteFirst[i] + f]);
    for (size_t i = 0; i < backgrounds.size(); ++i)
        backgrounds[i].entry = entryMarks[tilesetEntry[i]];
    AddSprites(w, sprites, true);
    AddBackgrounds(w, backgrounds);
    if (!fonts.empty()) {
        for (size_t i = 0; i < fonts.size(); ++i)
            fonts[i].entry = entryMarks[fontEntry[i]];
        AddFonts(w, fonts, set.version);
    }
    AddObjects(w, objects);
    AddRooms(w, rooms);
    // Keeps the order of pages, because the entries already written refer to a page by its number.
    // The images are moved out, so pages must not be used after this.
    std::vector<TexturePage> texturePages(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        texturePages[i].image = std::move(pages[i]);
    AddTexturePages(w, texturePages, true);
}

}  // namespace datawin
