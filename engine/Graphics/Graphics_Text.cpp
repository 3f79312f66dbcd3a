/*
 * Splits UTF-8 text into lines of character codes, places them by the current alignment and passes
 * each line to the active font. The draw calls go through one of two placing templates, which
 * fetch the font, split the text and hand each line's position to a lambda that calls the font's
 * own drawing method; measuring uses the same split without placing. The font index and both
 * alignments persist in Text_State between calls, so the font must be set before measuring and the
 * alignments before drawing.
 */
#include "Graphics/Graphics_Text.h"

#include "Debug/DebugOverlay.h"
#include "Font/Font_Main.h"
#include "Function/Function_String.h"
#include "Graphics/Graphics_Draw.h"
#include "Option/Option_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TextState Text_State;

namespace {

constexpr uint32_t kLineFeed = 10, kReturn = 13, kSpace = 32;

// The text with "#" as a line break and "\#" as a literal "#", outside the
// newer model.
std::vector<uint32_t> Decode(const char* text)
{
    std::vector<uint32_t> out;
    out.reserve(std::strlen(text) + 1);  // no more characters than bytes, and the end mark
    const bool hashes = !g_GameInfo.newerModel;
    const char* p = text;
    while (*p != 0) {
        // A byte below 0x80 is its own character, as the reader would find.
        const auto lead = static_cast<unsigned char>(*p);
        const uint32_t c = lead < 0x80 ? (++p, uint32_t(lead)) : uint32_t(Utf8_ReadChar(&p));
        if (hashes && c == '#') {
            // The backslash is already stored, so the escape overwrites it: a\#b becomes a, #, b.
            // Of two backslashes before the hash, only the second is used up.
            if (!out.empty() && out.back() == '\\')
                out.back() = '#';
            else
                out.push_back(kLineFeed);
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// Only a negative separation falls back to the line height; 0 is kept and puts all lines at the
// same height.
int32_t ResolveSep(CFontTS* font, int32_t sep) { return sep < 0 ? font->GetLineHeight() : sep; }

}  // namespace

void Text_Init()
{
    Text_State.font = -1;
    Text_State.halign = 0;
    Text_State.valign = 0;
    Draw_State.alpha = 255;
    Draw_State.colour = 0xFF000000u;
}

void Text_Shutdown()
{
    delete Text_State.defaultFont;
    Text_State.defaultFont = nullptr;
    Text_Init();
}

CFontTS* Font_CreateDefault()
{
    if (Text_State.defaultFont == nullptr) {
        auto* font = new CFontTS();
        // The flag is read only when the font is built. A later change of it has no effect until
        // Text_Shutdown has dropped the font.
        if (g_GameInfo.newerModel)
            font->CreateBuiltin("builtin", 11, 32, 127, 0.0f);
        else
            font->CreateBuiltin("debug", 10, 32, 136, 0.5f);
        Text_State.defaultFont = font;
    }
    return Text_State.defaultFont;
}

CFontTS* Text_ActiveFont()
{
    // The index is looked up on each call, so when Font_Get gives null the default font steps in
    // while the stored index stays as it was.
    if (CFontTS* font = Font_Get(Text_State.font)) return font;
    return Font_CreateDefault();
}

// Works in place: an extra 0 is added at index n, and each line is ended by writing 0 over its
// break, over a space or over that extra 0. Line pointers therefore hold only while chars is not
// resized. A null text gives no lines.
void Text_SplitLines(CFontTS* font, const char* text, int32_t width, TextLineList& list)
{
    list.starts.clear();
    list.chars = text != nullptr ? Decode(text) : std::vector<uint32_t>();
    const int32_t n = int32_t(list.chars.size());
    list.chars.push_back(0);
    uint32_t* c = list.chars.data();
    int32_t start = 0;
    auto add = [&](int32_t from, int32_t end) {
        c[end] = 0;
        list.starts.push_back(from);
    };
    if (width < 0) {
        // Empty lines are kept here: a##b gives a, an empty line and b. A break at the very end
        // adds no further line, because start then equals n.
        while (start < n) {
            int32_t i = start;
            while (i < n && c[i] != kReturn && c[i] != kLineFeed)
                ++i;
            int32_t next = i + 1;
            if (i < n && next < n &&
                ((c[i] == kReturn && c[next] == kLineFeed) || (c[i] == kLineFeed && c[next] == kReturn)))
                ++next;
            add(start, i);
            start = next;
        }
        return;
    }
    const int64_t wrap = width;
    while (start < n) {
        int32_t i = start;
        // Leading spaces are left out of the measured width but stay in the line, which still
        // begins at start.
        while (i < n && c[i] == kSpace)
            ++i;
        int64_t sum = 0;
        int32_t j = i;
        while (j < n && c[j] != kLineFeed && sum < wrap) {
            sum += font->GlyphAdvance(c[j]);
            ++j;
        }
        // The loop may take one character that crosses the limit, and it is given back. With
        // advances of 10 and a width of 25, three characters reach 30 and two remain; with a width
        // of 30 all three stay.
        if (sum > wrap) --j;
        int32_t end, next;
        if (j < n && c[j] == kLineFeed) {
            end = j;
            next = j + 1;
        } else if (j == i && i < n) {
            return;  // not even one character fits: the rest is dropped
        } else if (j >= n || c[j] == kSpace) {
            end = j;
            while (end > start && c[end - 1] == kSpace)
                --end;
            next = j + 1;
        } else {
            int32_t k = j;
            // Backs up to the start of the word that did not fit. For "aa bb" with advances of 10
            // and a width of 35, j stops at index 3, so the line is "aa" and the next one starts
            // at the first b.
            while (k > i && c[k - 1] != kSpace)
                --k;
            if (k == i) {
                // A word wider than the line stands alone on it, unbroken.
                end = j;
                while (end < n && c[end] != kSpace && c[end] != kLineFeed)
                    ++end;
                next = end + 1;
            } else {
                end = k - 1;
                while (end > start && c[end - 1] == kSpace)
                    --end;
                next = k;
            }
        }
        // An empty line is dropped when wrapping, so it takes up no height, unlike with a negative
        // width.
        if (end > start) add(start, end);
        start = next;
    }
}

namespace {

// Whether placing a line measures it: its width places it when it is centred or
// right-aligned, and a font that caches glyphs as they are looked up is
// measured in any case, so that its cache fills in the order it always has.
bool PlacementMeasures(const CFontTS* font) { return Text_State.halign != 0 || font->GlyphLookupCaches(); }

// Places the lines of the plain forms; draw(font, x, y, line) per non-empty line.
template <typename DrawLine>
void PlaceLines(float x, float y, const char* text, int32_t sep, int32_t width, DrawLine draw)
{
    if (text == nullptr) return;
    CFontTS* font = Text_ActiveFont();
    TextLineList list;
    Text_SplitLines(font, text, width, list);
    const int32_t count = list.Count();
    sep = ResolveSep(font, sep);
    // The block counts one separation per line, and the half is an integer division: 3 lines of 15
    // make 45 and move the text up by 22.
    if (Text_State.valign == 1)
        y -= float(count * sep / 2);
    else if (Text_State.valign == 2)
        y -= float(count * sep);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t* line = list.Line(i);
        // An empty line is not drawn but keeps its row, since y is computed from i.
        if (*line == 0) continue;
        float lx = x;
        if (PlacementMeasures(font)) {
            const int32_t w = font->TextWidth(line);
            if (Text_State.halign == 1)
                lx = x - float(w / 2);
            else if (Text_State.halign == 2)
                lx = x - float(w);
        }
        draw(font, lx, y + float(i * sep), line);
    }
}

// Places lines as PlaceLines does, but along turned axes: from line to line the position moves by
// the vector (stepX, stepY). At angle 0 that is straight down; at 90 degrees the lines follow each
// other to the right. The vertical alignment therefore shifts both x and y.
template <typename DrawLine>
void PlaceTransformed(float x, float y, const char* text, int32_t sep, int32_t width, float xscale, float yscale,
                      float angle, DrawLine draw)
{
    if (text == nullptr) return;
    CFontTS* font = Text_ActiveFont();
    TextLineList list;
    Text_SplitLines(font, text, width, list);
    const int32_t count = list.Count();
    sep = ResolveSep(font, sep);
    const float s = std::sin(angle * 3.1415927f / 180.0f), c = std::cos(angle * 3.1415927f / 180.0f);
    const float stepX = s * yscale * float(sep), stepY = c * yscale * float(sep);
    if (Text_State.valign == 1) {
        x -= float(count) * stepX * 0.5f;
        y -= float(count) * stepY * 0.5f;
    } else if (Text_State.valign == 2) {
        x -= float(count) * stepX;
        y -= float(count) * stepY;
    }
    const float xs = font->m_scaleX * xscale, ys = font->m_scaleY * yscale;
    // The step sits in the loop header so that skipping an empty line still moves the position on.
    for (int32_t i = 0; i < count; ++i, x += stepX, y += stepY) {
        const uint32_t* line = list.Line(i);
        if (*line == 0) continue;
        float h = 0;
        if (PlacementMeasures(font)) {
            const float w = float(font->TextWidth(line));
            if (Text_State.halign == 1)
                h = -(w * xscale * 0.5f);
            else if (Text_State.halign == 2)
                h = -(w * xscale);
        }
        draw(font, x + h * c, y - h * s, line, xs, ys);
    }
}

}  // namespace

void Text_Draw(float x, float y, const char* text, int32_t sep, int32_t width)
{
    TimeBar_Begin(0xFFFF00, "Text");
    const uint32_t colour = Draw_State.colour & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    PlaceLines(x, y, text, sep, width, [&](CFontTS* font, float lx, float ly, const uint32_t* line) {
        font->Draw(lx, ly, line, colour, alpha);
    });
    TimeBar_End();
}

void Text_DrawColour(float x, float y, const char* text, int32_t sep, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha)
{
    PlaceLines(x, y, text, sep, width, [&](CFontTS* font, float lx, float ly, const uint32_t* line) {
        font->DrawColour(lx, ly, line, c1, c2, c3, c4, alpha);
    });
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t sep, int32_t width, float xscale, float yscale,
                          float angle)
{
    TimeBar_Begin(0xFFFF00, "Text");
    const uint32_t colour = Draw_State.colour & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    PlaceTransformed(x, y, text, sep, width, xscale, yscale, angle,
                     [&](CFontTS* font, float lx, float ly, const uint32_t* line, float xs, float ys) {
                         font->DrawTransformed(lx, ly, line, xs, ys, angle, colour, alpha);
                     });
    TimeBar_End();
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t sep, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha)
{
    PlaceTransformed(x, y, text, sep, width, xscale, yscale, angle,
                     [&](CFontTS* font, float lx, float ly, const uint32_t* line, float xs, float ys) {
                         font->DrawTransformedColour(lx, ly, line, xs, ys, angle, c1, c2, c3, c4, alpha);
                     });
}

// The result can exceed the wrap width, because a word wider than the line is kept whole.
int32_t Text_Width(const char* text, int32_t width)
{
    if (text == nullptr) return 0;
    CFontTS* font = Text_ActiveFont();
    TextLineList list;
    Text_SplitLines(font, text, width, list);
    int32_t widest = 0;
    for (int32_t i = 0; i < list.Count(); ++i)
        widest = std::max(widest, font->TextWidth(list.Line(i)));
    return widest;
}

int32_t Text_Height(const char* text, int32_t sep, int32_t width)
{
    if (text == nullptr) return 0;
    CFontTS* font = Text_ActiveFont();
    TextLineList list;
    Text_SplitLines(font, text, width, list);
    if (list.Count() == 0) return 0;
    // The last line counts with its line height, not the separation: 3 lines of height 16 at
    // separation 20 give 16 + 40 = 56.
    return font->GetLineHeight() + ResolveSep(font, sep) * (list.Count() - 1);
}

void Text_SetFont(int32_t index)
{
    if (Font_Exists(index)) {
        Text_State.font = index;
        return;
    }
    // An unknown index is not remembered: Text_GetFont then returns -1, and the default font is
    // built at once.
    Text_State.font = -1;
    Font_CreateDefault();
}

void Text_SetHAlign(int32_t value) { Text_State.halign = value == 1 || value == 2 ? value : 0; }
void Text_SetVAlign(int32_t value) { Text_State.valign = value == 1 || value == 2 ? value : 0; }
int32_t Text_GetFont() { return Text_State.font; }
int32_t Text_GetHAlign() { return Text_State.halign; }
int32_t Text_GetVAlign() { return Text_State.valign; }
