// Text drawing: the current font and alignment, splitting UTF-8 text into
// lines (explicit breaks and word wrapping at a pixel width), placing the
// lines by the alignment and asking the font to draw each one. The same
// splitting serves the measuring. Nothing is cached between calls: each
// operation builds and frees its own line list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFontTS;

// One text operation's lines: each an index into chars where a line starts;
// each line ends with a 0 written into chars.
struct TextLineList
{
    std::vector<uint32_t> chars;
    std::vector<int32_t> starts;
    int32_t Count() const { return int32_t(starts.size()); }
    const uint32_t* Line(int32_t i) const { return chars.data() + starts[size_t(i)]; }
};

struct TextState
{
    int32_t font = -1;   // font index, -1 for the built-in default font
    int32_t halign = 0;  // 0 left, 1 centre, 2 right
    int32_t valign = 0;  // 0 top, 1 middle, 2 bottom
    CFontTS* defaultFont = nullptr;
};
extern TextState Text_State;

// Font -1, both alignments 0, the draw colour opaque black.
void Text_Init();
// Deletes the built-in default font, then as Text_Init.
void Text_Shutdown();
// The built-in default font, made on first use.
CFontTS* Font_CreateDefault();
// The font the next operation uses: the current one, else the default font.
CFontTS* Text_ActiveFont();

// sep: line separation in pixels, negative for the font's line height; width:
// wrap width in pixels, negative for no wrapping. Colours 0x00BBGGRR, alpha 0..1,
// angles degrees. A null text draws nothing and measures 0.
void Text_Draw(float x, float y, const char* text, int32_t sep, int32_t width);
void Text_DrawColour(float x, float y, const char* text, int32_t sep, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t sep, int32_t width, float xscale, float yscale,
                          float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t sep, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
int32_t Text_Width(const char* text, int32_t width);
int32_t Text_Height(const char* text, int32_t sep, int32_t width);

void Text_SetFont(int32_t index);
void Text_SetHAlign(int32_t value);
void Text_SetVAlign(int32_t value);
int32_t Text_GetFont();
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();

// Splits UTF-8 text into lines with the font's advances for wrapping. "#" is a
// line break and "\#" a literal "#" outside the newer model.
void Text_SplitLines(CFontTS* font, const char* text, int32_t width, TextLineList& list);
