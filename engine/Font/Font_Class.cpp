// CFontTS: glyph lookup, measuring and drawing one line of text.
#include "Base/Common.h"
#include "Font/Font_Internal.h"
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMissingGlyph = 9647;  // U+25AF, the white vertical rectangle
// Characters whose glyph row is remembered once looked up (most text is in
// this range), and the mark of a row not looked up yet.
constexpr uint32_t kRememberedCharacters = 256;
// Differs from -1, which SearchGlyph gives for an absent character: absence is remembered too, and
// is not searched for again.
constexpr int32_t kRowUnknown = -2;

// Fills one corner. The depth comes from the shared view state, so all the corners of a line lie
// at the current drawing depth.
void Put(VertexTextured& v, float x, float y, float u, float vv, uint32_t colour)
{
    v.u = u;
    v.v = vv;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = Graphics_View.drawDepth;
}

// Share of the line at which a glyph edge sits; a line of width 0 has all its
// glyphs at its start.
float Along(float d, int32_t lineWidth) { return lineWidth > 0 ? d / float(lineWidth) : 0.0f; }

// Colour_Merge of a and b at t. Merging a colour with itself gives it back
// whenever the share is finite and not huge (each channel's two products are
// exact in double precision): the usual one-colour line skips the arithmetic.
constexpr float kShareLimit = 0x1p28f;
uint32_t MergeAlong(uint32_t a, uint32_t b, float t)
{
    // A share that is not a number fails the comparison and so goes through Colour_Merge as well.
    return a == b && std::fabs(t) < kShareLimit ? a : Colour_Merge(a, b, t);
}

}  // namespace

// The clock of the glyph cache: FindGlyph stamps slots with it to show when they were last used.
int64_t Font_FrameNumber() { return int64_t(VertexBuilder_State.frame); }

int32_t Utf32_StrLen(const uint32_t* text)
{
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

CFontTS::~CFontTS() { Clear(); }

// Releases what the font owns and puts every setting back to its default, so the object can be
// filled again. The texts and the row table come from the C allocator and need free, while the
// owned page entry needs delete. m_pTPE is only dropped, because an entry the font owns is held by
// m_pOwnedTPE.
void CFontTS::Clear()
{
    m_cache.Free();
    std::free(m_pFontName);
    std::free(m_ppGlyphs);
    std::free(m_pSourceFile);
    std::free(m_pCharacters);
    delete m_pOwnedTPE;
    FreeTexture();
    m_pFontName = nullptr;
    m_ppGlyphs = nullptr;
    m_pSourceFile = nullptr;
    m_pCharacters = nullptr;
    m_pOwnedTPE = nullptr;
    m_pTPE = nullptr;
    m_ownedGlyphs.clear();
    ForgetGlyphRows();
    m_fileData.clear();
    m_cacheSlots.clear();
    m_texWidth = m_texHeight = 0;
    m_size = 12.0f;
    m_yOffset = 0;
    m_bold = m_italic = false;
    m_first = 32;
    m_last = 128;
    m_charset = 0;
    m_antialias = 0;
    m_scaleX = m_scaleY = 1.0f;
    m_pad = 0.0f;
    m_glyphCount = 0;
    m_maxGlyphHeight = 0;
    m_fromSprite = -1;
    m_proportional = false;
    m_separation = 0;
}

// The cache keeps its own copy of the texture id and pointer, so both are reset along with the
// font's. An id of -1 means no texture, which makes a second call harmless.
void CFontTS::FreeTexture()
{
    if (m_textureId >= 0) Texture_Free(m_textureId);
    m_textureId = -1;
    m_cache.textureId = -1;
    m_cache.texture = nullptr;
}

// Copies the records into one block and points the rows into it. Records may differ in size: two
// of 16 and 20 bytes would start at offsets 0 and 16.
void CFontTS::SetOwnedGlyphs(const std::vector<std::vector<uint8_t>>& records)
{
    size_t total = 0;
    for (const auto& r : records)
        total += r.size();
    // Sized once, before any row points into it; growing the block later could move it and leave
    // the rows dangling.
    m_ownedGlyphs.assign(total, 0);
    std::free(m_ppGlyphs);
    // Remembered row numbers refer to the old table and would pick wrong glyphs from the new one.
    ForgetGlyphRows();
    m_glyphCount = int32_t(records.size());
    // At least one element is requested, so a null return means that memory ran out and not that
    // the font is empty.
    m_ppGlyphs = static_cast<FontGlyph**>(std::calloc(records.empty() ? 1 : records.size(), sizeof(FontGlyph*)));
    if (m_ppGlyphs == nullptr) std::abort();
    size_t at = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        std::memcpy(&m_ownedGlyphs[at], records[i].data(), records[i].size());
        m_ppGlyphs[i] = reinterpret_cast<FontGlyph*>(&m_ownedGlyphs[at]);
        at += records[i].size();
    }
    // Sorted by character; equal characters keep their order.
    std::stable_sort(m_ppGlyphs, m_ppGlyphs + m_glyphCount,
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
}

// Binary search giving the row number or -1. With rows for 32, 65 and 66, looking for 66 tries row
// 1, moves lo to 2 and finds row 2. An empty font starts with hi at -1 and gives -1 at once.
int32_t CFontTS::SearchGlyph(uint32_t character) const
{
    // The rows of a game-data font are in the data's order, which is meant to
    // be sorted: whatever this search answers for a row out of order is the
    // answer.
    int32_t lo = 0, hi = m_glyphCount - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint32_t c = m_ppGlyphs[mid]->character;
        if (c == character) return mid;
        if (c < character)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Emptying the vector is enough, since FindGlyph fills it again with the unknown mark on the next
// lookup.
void CFontTS::ForgetGlyphRows()
{
    m_glyphRows.clear();
    m_missingRow = kRowUnknown;
}

// Gives the glyph to use for a character: its own, else the white rectangle's, else null. Callers
// must handle null, and those here skip the character without advancing. For a caching font the
// call can change the sheet, so it is more than a lookup.
FontGlyph* CFontTS::FindGlyph(uint32_t character)
{
    int32_t found;
    if (character < kRememberedCharacters) {
        if (m_glyphRows.empty()) m_glyphRows.assign(kRememberedCharacters, kRowUnknown);
        found = m_glyphRows[character];
        // Characters from 256 up take the other branch and are searched for each time.
        if (found == kRowUnknown) found = m_glyphRows[character] = SearchGlyph(character);
    } else {
        found = SearchGlyph(character);
    }
    if (found < 0) {
        if (character == kMissingGlyph) return nullptr;
        if (m_missingRow == kRowUnknown) m_missingRow = SearchGlyph(kMissingGlyph);
        found = m_missingRow;
        if (found < 0) return nullptr;
    }
    FontGlyph* glyph = m_ppGlyphs[found];
    // m_cacheSlots runs parallel to the rows, so the row number serves as its index.
    if (m_cache.face != nullptr && size_t(found) < m_cacheSlots.size()) {
        // Both coordinates at -1 mark a glyph that has no place on the sheet and must be rendered
        // before its position is read.
        if (glyph->x == -1 && glyph->y == -1)
            m_cacheSlots[size_t(found)] = m_cache.RenderGlyph(glyph, Font_FrameNumber(), m_antialias != 0);
        // A slot may since have been given to another glyph, so it is stamped only if it still
        // holds this one.
        if (GlyphCacheSlot* slot = m_cacheSlots[size_t(found)]; slot != nullptr && slot->glyph == glyph)
            slot->lastUsed = Font_FrameNumber();
    }
    return glyph;
}

// The advance is unscaled, unlike the sum made by TextWidth.
int32_t CFontTS::GlyphAdvance(uint32_t character)
{
    const FontGlyph* g = FindGlyph(character);
    return g != nullptr ? g->shift : 0;
}

// The width is cut to a whole number after each glyph, not once at the end. Two glyphs of shift 5
// at scale 1.5 give 7, then 7 + 7.5 cut to 14, where a single final cut would give 15.
int32_t CFontTS::TextWidth(const uint32_t* text)
{
    if (text == nullptr) return 0;
    int32_t width = 0;
    for (; *text != 0; ++text)
        if (const FontGlyph* g = FindGlyph(*text)) width = int32_t(float(width) + float(g->shift) * m_scaleX);
    return width;
}

// The fraction is dropped: a tallest glyph of 17 at scale 1.5 gives 25.
int32_t CFontTS::GetLineHeight() const { return int32_t(float(m_maxGlyphHeight) * m_scaleY); }

// A font on a texture page answers with a handle made from its entry; one with its own sheet
// answers with the plain texture id.
int32_t CFontTS::GetTexture() const
{
    if (m_pTPE != nullptr) return TextureHandle_FromEntry(const_cast<TexturePageEntry*>(m_pTPE));
    return m_textureId;
}

// Finds the texture holding the glyphs, with the texel size and origin that turn glyph positions
// into texture coordinates. For a page entry the origin is the entry's corner on the page,
// otherwise 0. On null the outputs are left unset, so callers must test the result before reading
// them.
DeviceTexture* CFontTS::SheetTexture(float* texelW, float* texelH, float* originX, float* originY,
                                     bool* fromEntry) const
{
    const int32_t id = m_pTPE != nullptr ? m_pTPE->texture : m_textureId;
    const TextureEntry* t = Texture_GetEntry(id);
    if (t == nullptr || t->texture == nullptr) return nullptr;
    *texelW = t->texelWidth;
    *texelH = t->texelHeight;
    *originX = m_pTPE != nullptr ? float(m_pTPE->x) : 0.0f;
    *originY = m_pTPE != nullptr ? float(m_pTPE->y) : 0.0f;
    *fromEntry = m_pTPE != nullptr;
    return t->texture;
}

// Draws at the font's own scale without turning. The pen starts at x and moves by each glyph's
// scaled shift, while the whole line is raised by the scaled m_yOffset.
void CFontTS::Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha)
{
    if (line == nullptr) return;
    const float xs = m_scaleX, ys = m_scaleY;
    const float top = y - float(m_yOffset) * ys;
    float pen = x;
    if (IsSpriteFont()) {
        CSprite* sprite = Sprite_Get(m_fromSprite);
        if (sprite == nullptr) return;
        for (; *line != 0; ++line) {
            const FontGlyph* g = FindGlyph(*line);
            if (g == nullptr) continue;
            // A sprite font keeps the frame number in the glyph's width field. A space has no
            // picture to draw but still moves the pen.
            if (g->character != ' ')
                sprite->DrawExt(float(g->width), pen + float(g->offset) * xs, top, xs, ys, 0, colour, alpha);
            pen += float(g->shift) * xs;
        }
        return;
    }
    float tw, th, ox, oy;
    bool entry;
    // Tested once ahead of the loop, so a font without a texture draws nothing and looks up no
    // glyphs.
    if (SheetTexture(&tw, &th, &ox, &oy, &entry) == nullptr) return;
    const uint32_t* corners = Draw_GetCornerColours(colour, alpha);
    const float pad = m_pad;
    for (; *line != 0; ++line) {
        const FontGlyph* g = FindGlyph(*line);
        if (g == nullptr) continue;
        // Looking a glyph up may have recycled a cache cell and flushed: take
        // the texture again for each quad.
        DeviceTexture* texture = SheetTexture(&tw, &th, &ox, &oy, &entry);
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
        if (v == nullptr) return;
        // The quad takes in a one-pixel border around the glyph, hence width + 2. With pen 100,
        // offset 2, width 8, scale 1 and no pad, it runs from 101 to 111.
        const float left = pen + float(g->offset) * xs - 1 - pad;
        const float right = pen + float(g->offset) * xs - 1 + float(g->width + 2) * xs + pad;
        const float qtop = top - 1 - pad;
        const float bottom = top - 1 + float(g->height + 2) * ys + pad;
        // On a page entry the source area grows by the pad along with the quad. On a runtime sheet
        // only the quad grows, so the same texels are stretched over it.
        const float p = entry ? pad : 0.0f;
        // Positions are in texels until the multiplication: origin 64, x 10 and width 8 without
        // pad cover texels 73 to 83.
        const float u0 = (ox + float(g->x) - 1 - p) * tw, u1 = (ox + float(g->x) - 1 + float(g->width + 2) + p) * tw;
        const float v0 = (oy + float(g->y) - 1 - p) * th, v1 = (oy + float(g->y) - 1 + float(g->height + 2) + p) * th;
        // Two triangles share the diagonal from top left to bottom right, so those two corners are
        // written twice. The colours go clockwise from the top left.
        Put(v[0], left, qtop, u0, v0, corners[0]);
        Put(v[1], right, qtop, u1, v0, corners[1]);
        Put(v[2], right, bottom, u1, v1, corners[2]);
        Put(v[3], right, bottom, u1, v1, corners[2]);
        Put(v[4], left, bottom, u0, v1, corners[3]);
        Put(v[5], left, qtop, u0, v0, corners[0]);
        pen += float(g->shift) * xs;
    }
}

void CFontTS::DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha)
{
    if (line == nullptr) return;
    // Cosine 1 and sine 0 keep the pen on a level line, and the final false selects the
    // untransformed cell offsets.
    const GradientPlacement place{x, y - float(m_yOffset) * m_scaleY, m_scaleX, m_scaleY, 1.0f, 0.0f, 0.0f, false};
    DrawGradientLine(place, line, c1, c2, c3, c4, alpha);
}

// Scale and angle come from the caller, and the font's own scale is not applied. The angle is in
// degrees; since y grows downwards, a positive one turns the line counter-clockwise, so the pen
// moves by (c, -s) per unit of advance.
void CFontTS::DrawTransformed(float x, float y, const uint32_t* line, float xs, float ys, float angle, uint32_t colour,
                              float alpha)
{
    if (line == nullptr) return;
    const float pad = m_pad;
    // Angles below a thousandth of a degree count as level, which skips the trigonometry and takes
    // the simpler corner sums.
    const bool rotated = std::fabs(angle) >= 0.001f;
    const float s = rotated ? std::sin(angle * 0.017453292f) : 0.0f;
    const float c = rotated ? std::cos(angle * 0.017453292f) : 1.0f;
    float penX = x, penY = y;
    if (rotated) {
        // The vertical offset is applied at right angles to the line: at 90 degrees, an offset of
        // 3 with ys 1 moves the start 3 to the left and not up.
        penX -= s * ys * float(m_yOffset);
        penY -= c * ys * float(m_yOffset);
    } else {
        penY = y - float(m_yOffset) * ys;
    }
    if (IsSpriteFont()) {
        CSprite* sprite = Sprite_Get(m_fromSprite);
        if (sprite == nullptr) return;
        for (; *line != 0; ++line) {
            const FontGlyph* g = FindGlyph(*line);
            if (g == nullptr) continue;
            // Here the glyph offset lies along the line, so it is split into both axes by the
            // cosine and sine.
            const float o = float(g->offset) * xs;
            if (g->character != ' ')
                sprite->DrawExt(float(g->width), penX + o * c, penY - o * s, xs, ys, rotated ? angle : 0, colour,
                                alpha);
            penX += float(g->shift) * xs * c;
            penY -= float(g->shift) * xs * s;
        }
        return;
    }
    float tw, th, ox, oy;
    bool entry;
    if (SheetTexture(&tw, &th, &ox, &oy, &entry) == nullptr) return;
    const uint32_t* corners = Draw_GetCornerColours(colour, alpha);
    for (; *line != 0; ++line) {
        const FontGlyph* g = FindGlyph(*line);
        if (g == nullptr) continue;
        // Fetched again for each glyph, for the same reason as in Draw: the lookup just above may
        // have changed the cache sheet.
        DeviceTexture* texture = SheetTexture(&tw, &th, &ox, &oy, &entry);
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
        if (v == nullptr) return;
        const float gw = float(g->width + 2) * xs, gh = float(g->height + 2) * ys;
        float tlx, tly, trx, try_, brx, bry, blx, bly;
        if (!rotated) {
            // The border pixel is scaled with the text here: pen 100, offset 2 and xs 2 put the
            // left edge at 102 before padding.
            const float X = penX + float(g->offset - 1) * xs, Y = penY - ys;
            tlx = X - pad, tly = Y - pad;
            trx = X + gw + pad, try_ = Y - pad;
            brx = X + gw + pad, bry = Y + gh + pad;
            blx = X - pad, bly = Y + gh + pad;
        } else {
            // The cell's top-left, one pixel up and left of the glyph in the
            // line's own frame.
            const float dx = float(g->offset) * xs - 1, dy = -1;
            // Turns (dx, dy) from the line's frame to the screen. At 90 degrees, dx 3 and dy -1
            // give a point 1 left of the pen and 3 above it.
            const float px = penX + dx * c + dy * s, py = penY - dx * s + dy * c;
            tlx = px, tly = py;
            trx = px + gw * c, try_ = py - gw * s;
            blx = px + gh * s, bly = py + gh * c;
            brx = trx + gh * s, bry = try_ + gh * c;
            tlx -= pad, tly -= pad, trx -= pad, try_ -= pad;
            brx += pad, bry += pad, blx += pad, bly += pad;
        }
        const float p = entry ? pad : 0.0f;
        const float u0 = (ox + float(g->x) - 1 - p) * tw, u1 = (ox + float(g->x) - 1 + float(g->width + 2) + p) * tw;
        const float v0 = (oy + float(g->y) - 1 - p) * th, v1 = (oy + float(g->y) - 1 + float(g->height + 2) + p) * th;
        Put(v[0], tlx, tly, u0, v0, corners[0]);
        Put(v[1], trx, try_, u1, v0, corners[1]);
        Put(v[2], brx, bry, u1, v1, corners[2]);
        Put(v[3], brx, bry, u1, v1, corners[2]);
        Put(v[4], blx, bly, u0, v1, corners[3]);
        Put(v[5], tlx, tly, u0, v0, corners[0]);
        // The advance follows the turned line, so the next glyph starts where this one ends along
        // it.
        penX += float(g->shift) * xs * c;
        penY -= float(g->shift) * xs * s;
    }
}

// Sine and cosine are computed even for angle 0, where they come out as 0 and 1. The placement
// carries the angle in degrees as well, because the drawers called later want it in different
// units.
void CFontTS::DrawTransformedColour(float x, float y, const uint32_t* line, float xs, float ys, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (line == nullptr) return;
    const float s = std::sin(angle * 0.017453292f), c = std::cos(angle * 0.017453292f);
    const GradientPlacement place{
        x - s * ys * float(m_yOffset), y - c * ys * float(m_yOffset), xs, ys, c, s, angle, true};
    DrawGradientLine(place, line, c1, c2, c3, c4, alpha);
}

// The gradient runs along the line: each glyph's left corners take the colour
// at its start, its right corners the colour at its end.
void CFontTS::DrawGradientLine(const GradientPlacement& place, const uint32_t* line, uint32_t c1, uint32_t c2,
                               uint32_t c3, uint32_t c4, float alpha)
{
    // The line's width places each glyph's share of the gradient. A line of one
    // colour needs it only for a glyph edge whose share could be huge or not
    // finite (see MergeAlong): its share is at most its distance from the
    // start, so the width is measured then, if ever. A font that caches glyphs
    // as they are looked up measures first, as it always has, to keep its
    // cache's order.
    const uint32_t* const text = line;
    const bool oneColour = c1 == c2 && c2 == c3 && c3 == c4;
    bool measured = !oneColour || GlyphLookupCaches();
    int32_t lineWidth = measured ? TextWidth(text) : 0;
    const float xs = place.xscale, ys = place.yscale, c = place.cos, s = place.sin;
    // The texture drawers take radians, whereas the sprite call below is given place.angle in
    // degrees.
    const float radians = place.angle * 3.1415927f / 180.0f;
    float penX = place.x, penY = place.y, d = 0;
    CSprite* sprite = IsSpriteFont() ? Sprite_Get(m_fromSprite) : nullptr;
    if (IsSpriteFont() && sprite == nullptr) return;
    // The glyphs of an unturned line on a page entry go through one prepared
    // drawer (the same quads as the general part draw at angle 0).
    EntryPartDrawer parts;
    // Begin runs last, only once the other conditions hold. If it declines, the glyphs go through
    // TexturePageEntry_DrawGeneral instead. The sign test keeps a negative zero on that general
    // path too.
    const bool unturned = sprite == nullptr && m_pTPE != nullptr && radians == 0.0f && !std::signbit(radians) &&
                          parts.Begin(const_cast<TexturePageEntry*>(m_pTPE), alpha);
    for (; *line != 0; ++line) {
        const FontGlyph* g = FindGlyph(*line);
        if (g == nullptr) continue;
        const float a = float(g->shift) * xs;
        uint32_t tl = c1, tr = c1, br = c1, bl = c1;
        // Written as a negated "less than" so that a distance that is not a number also enters the
        // branch.
        if (!oneColour || !(std::fabs(d) < kShareLimit && std::fabs(d + a) < kShareLimit)) {
            if (!measured) {
                lineWidth = TextWidth(text);
                measured = true;
            }
            // With a line width of 40, a glyph from 10 to 20 gets the shares 0.25 and 0.5.
            const float start = Along(d, lineWidth), end = Along(d + a, lineWidth);
            // The top edge runs from c1 to c2 and the bottom edge from c4 to c3, so the four
            // colours belong to the line's corners, clockwise from the top left.
            tl = MergeAlong(c1, c2, start);
            tr = MergeAlong(c1, c2, end);
            br = MergeAlong(c4, c3, end);
            bl = MergeAlong(c4, c3, start);
        }
        // The cell's top-left: transformed text turns the cell's offset with
        // the line; plain text keeps its own offsets (and draws a runtime
        // sheet unscaled).
        float gx, gy, sx = xs, sy = ys;
        const float sheetX = float(g->x - 1), sheetY = float(g->y - 1);
        const float sheetW = float(g->width + 2), sheetH = float(g->height + 2);
        if (place.transformed) {
            const float o = float(g->offset - 1) * xs;
            gx = penX + o * c;
            gy = penY - o * s;
        } else if (sprite != nullptr) {
            gx = penX + float(g->offset) * xs;
            gy = penY;
        } else if (m_pTPE != nullptr) {
            gx = penX + float(g->offset) * xs - 1;
            gy = penY - 1;
        } else {
            gx = penX + float(g->offset) - 1;
            gy = penY - 1;
            sx = sy = 1;
        }
        if (sprite != nullptr) {
            // The width field is the frame number again, and the whole frame is drawn.
            if (g->character != ' ')
                sprite->DrawGeneral(g->width, 0, 0, float(sprite->m_width), float(sprite->m_height), gx, gy, xs, ys,
                                    place.angle, tl, tr, br, bl, alpha);
        } else if (unturned) {
            parts.Draw(sheetX, sheetY, sheetW, sheetH, gx, gy, sx, sy, tl, tr, br, bl);
        } else if (m_pTPE != nullptr) {
            TexturePageEntry_DrawGeneral(const_cast<TexturePageEntry*>(m_pTPE), sheetX, sheetY, sheetW, sheetH, gx, gy,
                                         sx, sy, radians, tl, tr, br, bl, alpha);
        } else {
            Texture_DrawGeneral(m_textureId, sheetX, sheetY, sheetW, sheetH, gx, gy, sx, sy, radians, tl, tr, br, bl,
                                alpha);
        }
        // The pen follows the turned line, while d stays the plain distance along it, which is
        // what the gradient shares are taken from.
        penX += a * c;
        penY -= a * s;
        d += a;
    }
}

// Builds glyph rows in which the i-th character of the text shows the i-th frame of the sprite.
// The text must not be the font's own m_pCharacters, because Clear frees that before the copy is
// made.
void CFontTS::CreateFromSprite(int32_t spriteIndex, const char* characters, bool proportional, int32_t separation)
{
    Clear();
    m_fromSprite = spriteIndex;
    m_pCharacters = Text_Copy(characters != nullptr ? characters : "");
    m_proportional = proportional;
    m_separation = separation;
    m_pFontName = Text_Copy("");
    CSprite* sprite = Sprite_Get(spriteIndex);
    // Without a usable first frame the font stays empty and is no longer tied to the sprite.
    if (sprite == nullptr || sprite->m_entries.empty() || sprite->GetFrameEntry(0) == nullptr) {
        m_fromSprite = -1;
        return;
    }
    std::vector<uint32_t> chars;
    bool hasSpace = false;
    // Decodes UTF-8: the lead byte tells how many bytes follow, and each of those adds six bits.
    // The bytes C3 A9 give 3, then 3 << 6 | 0x29, which is 0xE9. A stray continuation byte is
    // taken as a character by itself.
    for (const char* p = m_pCharacters; *p != 0;) {
        const auto lead = static_cast<unsigned char>(*p);
        uint32_t cp;
        int extra;
        if (lead < 0x80)
            cp = lead, extra = 0;
        else if (lead >= 0xF0)
            cp = lead & 0x07u, extra = 3;
        else if (lead >= 0xE0)
            cp = lead & 0x0Fu, extra = 2;
        else if (lead >= 0xC0)
            cp = lead & 0x1Fu, extra = 1;
        else
            cp = lead, extra = 0;
        ++p;
        // The test for the terminator stops a sequence cut short at the end of the text from
        // reading past it.
        for (int i = 0; i < extra && *p != 0; ++i, ++p)
            cp = cp << 6 | (static_cast<unsigned char>(*p) & 0x3Fu);
        if (cp == ' ') hasSpace = true;
        chars.push_back(cp);
    }
    const int32_t frames = sprite->m_frameCount;
    // Characters without a frame are dropped, and surplus frames stay unused: 10 characters on 8
    // frames leave 8.
    int32_t n = std::min(int32_t(chars.size()), frames);
    chars.resize(size_t(n));
    const bool appendSpace = !hasSpace;
    // The added space may get a frame number one past the last frame; that is never drawn, since
    // the draw methods skip spaces.
    if (appendSpace) {
        chars.push_back(' ');
        ++n;
    }
    std::vector<std::vector<uint8_t>> records;
    int32_t widest = -999;
    for (int32_t j = 0; j < n; ++j) {
        FontGlyph g{};
        g.character = uint16_t(chars[size_t(j)]);
        // Holds the frame number and not a width. Sorting the rows later therefore keeps each
        // character with its picture.
        g.width = int16_t(j);
        g.height = int16_t(sprite->m_height);
        m_maxGlyphHeight = std::max(m_maxGlyphHeight, int32_t(g.height));
        const bool appended = appendSpace && j == n - 1;
        if (proportional && j < frames && !appended) {
            int32_t left, right;
            const TexturePageEntry* e = sprite->GetFrameEntry(j);
            if (e != nullptr && sprite->m_kind != kSpriteVector) {
                left = e->trimX;
                right = left + e->cropWidth;
            } else {
                const SpriteRect r = sprite->GetFrameRect(j);
                left = r.left;
                right = r.right;
            }
            // With left 3, right 13 and separation 2, the shift is 12 and the offset -3, which
            // pulls the frame back over its empty left margin.
            g.shift = int16_t(separation + right - left);
            g.offset = int16_t(-left);
        } else {
            g.shift = int16_t(separation + sprite->m_width);
            g.offset = 0;
        }
        if (!appended && g.character != ' ') widest = std::max(widest, int32_t(g.shift));
        std::vector<uint8_t> bytes(sizeof g);
        std::memcpy(bytes.data(), &g, sizeof g);
        records.push_back(std::move(bytes));
    }
    // The added space advances as far as the widest other character: shifts of 8, 12 and 10 give
    // it 12. This must come before SetOwnedGlyphs, while the space is still the last record.
    if (appendSpace) {
        FontGlyph g;
        std::memcpy(&g, records.back().data(), sizeof g);
        g.shift = int16_t(widest);
        std::memcpy(records.back().data(), &g, sizeof g);
    }
    SetOwnedGlyphs(records);
    // The rows are sorted by now, so row 0 holds the lowest character.
    m_first = m_glyphCount > 0 ? m_ppGlyphs[0]->character : 0;
    m_last = m_first + n;
}
