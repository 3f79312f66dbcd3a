// Drawing the debug overlay over the finished frame: the time bars, the frame
// rate, the menu, and the small text and rectangle routines the overlay and
// the virtual keys use. Everything is drawn in back-buffer pixels with the GPU
// state pushed and the matrices saved, so the game's own drawing state is as
// it was afterwards.
//
// The overlay's font is built in: 95 glyphs (codes 32 to 126, lower case drawn
// as upper case) of 3 x 5 cells, each cell 2 x 2 texels, packed on a 256 x 128
// texture made on first use.
#include "Debug/DebugOverlay.h"
#include "Debug/Debug_NetworkInterface.h"

#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kFontTextureWidth = 256, kFontTextureHeight = 128;
constexpr int kCellWidth = 8, kCellHeight = 12;  // texels a glyph cell
constexpr int kGlyphsPerRow = kFontTextureWidth / kCellWidth;
constexpr int kLineHeight = kCellHeight + 2;
constexpr float kBarScale = 66666.664f;  // µs across the full width
constexpr float kTextDepth = 0.7f, kBarDepth = 0.5f, kTickDepth = 0.4f;

// Five rows of three cells each, left cell the high bit, as octal digits.
const char* const kGlyphRows[95] = {
    "00000", "22202", "55000", "57575", "36236", "41241", "25253", "22000",  //  !"#$%&'
    "12221", "42224", "05250", "02720", "00024", "00700", "00002", "11244",  // ()*+,-./
    "75557", "26227", "71747", "71317", "55711", "74717", "74757", "71122",  // 01234567
    "75757", "75717", "02020", "02024", "12421", "07070", "42124", "71302",  // 89:;<=>?
    "75543", "25755", "65656", "34443", "65556", "74647", "74644", "34553",  // @ABCDEFG
    "55755", "72227", "11152", "55655", "44447", "57755", "65555", "25552",  // HIJKLMNO
    "65644", "25563", "65655", "34216", "72222", "55557", "55552", "55775",  // PQRSTUVW
    "55255", "55222", "71247", "64446", "44211", "31113", "25000", "00007",  // XYZ[\]^_
    "42000", "25755", "65656", "34443", "65556", "74647", "74644", "34553",  // `abcdefg
    "55755", "72227", "11152", "55655", "44447", "57755", "65555", "25552",  // hijklmno
    "65644", "25563", "65655", "34216", "72222", "55557", "55552", "55775",  // pqrstuvw
    "55255", "55222", "71247", "32623", "22222", "62326", "03600",           // xyz{|}~
};

struct OverlayDraw
{
    int32_t fontTexture = -1;
    const DeviceTexture* fontDevice = nullptr;  // tells the font from a later texture given the same id
    bool saved = false;
    Matrix44 world, view, projection;
    int width = 0, height = 0;  // back buffer
};
OverlayDraw g_Draw;

// 0xAARRGGBB (as the overlay names its colours) to the vertex order 0xAABBGGRR.
uint32_t VertexColourOf(uint32_t argb)
{
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

int32_t FontTexture()
{
    if (g_Draw.fontTexture >= 0 && Texture_Exists(g_Draw.fontTexture) &&
        Texture_GetDeviceTexture(g_Draw.fontTexture) == g_Draw.fontDevice)
        return g_Draw.fontTexture;
    std::vector<uint32_t> pixels(size_t(kFontTextureWidth) * kFontTextureHeight, 0u);
    for (int i = 0; i < 95; ++i) {
        const int cx = (i % kGlyphsPerRow) * kCellWidth, cy = (i / kGlyphsPerRow) * kCellHeight + 1;
        for (int row = 0; row < 5; ++row) {
            const int bits = kGlyphRows[i][row] - '0';
            for (int col = 0; col < 3; ++col) {
                if ((bits & (4 >> col)) == 0) continue;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        pixels[size_t(cy + row * 2 + dy) * kFontTextureWidth + size_t(cx + col * 2 + dx)] = 0xFFFFFFFFu;
            }
        }
    }
    g_Draw.fontTexture = Texture_CreateFromPixels(kFontTextureWidth, kFontTextureHeight,
                                                  reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
    g_Draw.fontDevice = Texture_GetDeviceTexture(g_Draw.fontTexture);
    return g_Draw.fontTexture;
}

// The glyph cell of a character, or -1 for one the font lacks (drawn as a blank).
int GlyphIndex(unsigned char c) { return c >= 32 && c <= 126 ? c - 32 : -1; }

int Advance(float scaleX) { return int(float(kCellWidth) * scaleX); }

void Rect(float x1, float y1, float x2, float y2, float depth, uint32_t colour, VertexColour* v)
{
    v[0] = VertexColour{x1, y1, depth, colour};
    v[1] = VertexColour{x2, y1, depth, colour};
    v[2] = VertexColour{x1, y2, depth, colour};
    v[3] = VertexColour{x2, y1, depth, colour};
    v[4] = VertexColour{x2, y2, depth, colour};
    v[5] = VertexColour{x1, y2, depth, colour};
}

int VPrintf(float x, float y, uint32_t outline, uint32_t colour, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    for (const float d : {-1.0f, 1.0f})
        for (const float e : {-1.0f, 1.0f})
            DebugOverlay_DrawText(x + d, y + e, 1.0f, 1.0f, outline, text, -1);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, -1) + 2;
}

void DrawTimeBars()
{
    const int count = TimeBar_Count();
    if (count <= 0) return;
    const float w = float(g_Draw.width);
    const int64_t start = TimeBar_FrameStart();
    const int64_t now = Timing_Time();
    auto* v = static_cast<VertexColour*>(
        VertexBuilder_Reserve(PR_TRIANGLELIST, nullptr, VF_COLOUR, 6 * (count + 1)));
    if (v == nullptr) return;
    const TimeBarMark* total = TimeBar_Get(0);
    const int64_t frameEnd = total->end >= 0 ? total->end : now;
    Rect(0, 10, w * float(frameEnd - total->start) / kBarScale, 20, kBarDepth, 0xFFFFFFFFu, v);
    for (int i = 0; i < count; ++i) {
        const TimeBarMark* m = TimeBar_Get(i);
        const int64_t end = m->end >= 0 ? m->end : now;
        Rect(float(m->start - start) / kBarScale * w, 10, float(end - start) / kBarScale * w, 20, kBarDepth,
             VertexColourOf(m->colour), v + 6 * (i + 1));
    }
    auto* ticks = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_LINELIST, nullptr, VF_COLOUR, 10));
    if (ticks == nullptr) return;
    for (int i = 0; i < 5; ++i) {
        const float x = w * float(i) / 4.0f;
        ticks[2 * i] = VertexColour{x, 8, kTickDepth, 0xFFFFFFFFu};
        ticks[2 * i + 1] = VertexColour{x, 20, kTickDepth, 0xFFFFFFFFu};
    }
}

// ---- The menu's taps -------------------------------------------------------------------------

// A step of a tap sequence: a cell of a 10 x 10 grid over the window, and how
// many cells away a tap may land.
struct TapStep
{
    int cellX, cellY, tolerance;
};
// Opening the menu: the four corners round, then across and back.
constexpr TapStep kOpenSequence[7] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {9, 9, 1}, {0, 0, 1}};
// Showing the switches: along the top twice, then along the bottom twice.
constexpr TapStep kSwitchSequence[8] = {{0, 0, 1}, {9, 0, 1}, {0, 0, 1}, {9, 0, 1},
                                        {0, 9, 1}, {9, 9, 1}, {0, 9, 1}, {9, 9, 1}};

struct TapState
{
    int position = 0;  // steps of the current sequence matched so far
};
TapState g_Taps;

// True when the tap completes the sequence; a tap off the next step starts it over.
template <size_t N>
bool Step(const TapStep (&sequence)[N], int cellX, int cellY)
{
    const TapStep& s = sequence[size_t(g_Taps.position) % N];
    if (std::abs(cellX - s.cellX) > s.tolerance || std::abs(cellY - s.cellY) > s.tolerance) {
        g_Taps.position = 0;
        return false;
    }
    if (++g_Taps.position < int(N)) return false;
    g_Taps.position = 0;
    return true;
}

void HandleTaps(int width, int height)
{
    if (!IO_ButtonReleased(1, 0) || width <= 0 || height <= 0) return;
    // The window point in the room's (or the first view port's) units.
    float sx = 1.0f, sy = 1.0f;
    if (const CRoom* room = Run_Room) {
        const RoomView* view = room->m_enableViews ? room->m_pViews[0] : nullptr;
        sx = float(view != nullptr ? view->portW : room->m_width) / float(width);
        sy = float(view != nullptr ? view->portH : room->m_height) / float(height);
    }
    const float x = float(IO_GetMouseX(0)) * sx, y = float(IO_GetMouseY(0)) * sy;
    const int cellX = std::clamp(int(x * 10.0f / float(width)), 0, 9);
    const int cellY = std::clamp(int(y * 10.0f / float(height)), 0, 9);
    int32_t& flags = DebugOverlay_Flags;
    if ((flags & 0x1) == 0) {
        if (Step(kOpenSequence, cellX, cellY)) flags |= 0x1;
        return;
    }
    if (x >= float(width - 80) && x <= float(width - 16) && y >= 81 && y <= 95) {
        flags &= ~(0x1 | 0x8);
        g_Taps.position = 0;
        return;
    }
    if (flags & 0x8) {
        if (x >= 11 && x <= 73 && y >= 11 && y <= 25) flags ^= 0x2;
        else if (x >= 10 && x < 74 && y >= 30 && y < 46) flags ^= 0x10;
        return;
    }
    if (Step(kSwitchSequence, cellX, cellY)) flags |= 0x8;
}

// The version line's mark: an object of the game with the top bit of its flags word.
char VersionMark()
{
    for (int i = 0; i < Object_Count(); ++i) {
        const CObject* o = Object_Get(i);
        if (o != nullptr && (uint32_t(o->m_flags) & 0x80000000u) != 0) return '*';
    }
    return ' ';
}

void DrawMenu()
{
    const int w = g_Draw.width;
    DebugOverlay_DrawRect(0, 0, float(w), 100, 0xC0000000u);
    DebugOverlay_PrintCentred(40, w, 0xFFFFFFFFu, "Kito Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                              VersionMark());
    DebugOverlay_PrintCentred(54, w, 0xFFFFFFFFu, "Game : %s v%d.%d",
                              g_GameInfo.displayName != nullptr ? g_GameInfo.displayName : "",
                              g_Options.versionMajor, g_Options.versionMinor);
    DebugOverlay_PrintAt(float(w - 80), 80, 0xFFFFFFFFu, "CLOSE");
    if (DebugOverlay_Flags & 0x8) {
        DebugOverlay_PrintAt(10, 10, 0xFFFFFFFFu, "FPS : %s", (DebugOverlay_Flags & 0x2) ? "ON" : "OFF");
        DebugOverlay_PrintAt(10, 30, 0xFFFFFFFFu, "AUDIO : %s", (DebugOverlay_Flags & 0x10) ? "ON" : "OFF");
    }
}

}  // namespace

void DebugOverlay_Begin2D()
{
    VertexBuilder_Flush();
    Window_GetBackBufferSize(g_Draw.width, g_Draw.height);
    Graphics_GetMatrix(kMatrixWorld, g_Draw.world);
    Graphics_GetMatrix(kMatrixView, g_Draw.view);
    Graphics_GetMatrix(kMatrixProjection, g_Draw.projection);
    g_Draw.saved = true;
    CGPUState::PushState();
    CGPUState::SetRenderState(RS_ZENABLE, 0);
    CGPUState::SetRenderState(RS_CULLMODE, 0);
    CGPUState::SetRenderState(RS_ALPHATESTENABLE, 0);
    CGPUState::SetRenderState(RS_ALPHABLENDENABLE, 1);
    // Pixels to pixels, as the GUI layer maps them: the view moves the back
    // buffer's centre to the origin, the projection covers it with y downwards.
    Matrix44 view, projection;
    view.m[12] = -std::floor(float(g_Draw.width) / 2.0f);
    view.m[13] = -std::floor(float(g_Draw.height) / 2.0f);
    view.m[14] = 16000.0f;  // the overlay's depths land inside the projection's 1 to 32,000
    Matrix_BuildOrtho(projection, float(g_Draw.width), -float(g_Draw.height), 1.0f, 32000.0f);
    const Matrix44 identity;
    Graphics_SetMatrices(&identity, &view, &projection);
}

void DebugOverlay_End2D()
{
    VertexBuilder_Flush();
    if (!g_Draw.saved) return;
    Graphics_SetMatrices(&g_Draw.world, &g_Draw.view, &g_Draw.projection);
    CGPUState::PopState();
    g_Draw.saved = false;
}

void DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_TRIANGLESTRIP, nullptr, VF_COLOUR, 4));
    if (v == nullptr) return;
    const uint32_t c = VertexColourOf(colour);
    v[0] = VertexColour{x, y, kBarDepth, c};
    v[1] = VertexColour{x + w, y, kBarDepth, c};
    v[2] = VertexColour{x, y + h, kBarDepth, c};
    v[3] = VertexColour{x + w, y + h, kBarDepth, c};
    VertexBuilder_Flush();  // a strip joins nothing after it
}

int DebugOverlay_TextWidth(const char* text, int maxChars)
{
    int width = 0;
    for (int i = 0; text[i] != '\0' && (maxChars < 0 || i < maxChars); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        width = c == '\t' ? (width / 64 + 1) * 64 : width + Advance(1.0f);
    }
    return width;
}

int DebugOverlay_DrawText(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                          int maxChars)
{
    const int length = int(std::strlen(text));
    const int n = maxChars < 0 ? length : std::min(length, maxChars);
    DeviceTexture* texture = Texture_GetDeviceTexture(FontTexture());
    const uint32_t c = VertexColourOf(colour);
    float pen = 0.0f;
    for (int i = 0; i < n; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '\t') {
            pen = float((int(pen) / 64 + 1) * 64);
            continue;
        }
        const int glyph = GlyphIndex(ch);
        const float advance = float(Advance(scaleX));
        if (glyph <= 0 || texture == nullptr) {  // a blank or a code the font lacks: advance only
            pen += advance;
            continue;
        }
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
        if (v == nullptr) break;
        const float u0 = float((glyph % kGlyphsPerRow) * kCellWidth) / kFontTextureWidth;
        const float v0 = float((glyph / kGlyphsPerRow) * kCellHeight) / kFontTextureHeight;
        const float u1 = u0 + float(kCellWidth) / kFontTextureWidth, v1 = v0 + float(kCellHeight) / kFontTextureHeight;
        const float x0 = x + pen, y0 = y, x1 = x0 + float(kCellWidth) * scaleX, y1 = y + float(kCellHeight) * scaleY;
        v[0] = VertexTextured{u0, v0, c, x0, y0, kTextDepth};
        v[1] = VertexTextured{u1, v0, c, x1, y0, kTextDepth};
        v[2] = VertexTextured{u0, v1, c, x0, y1, kTextDepth};
        v[3] = VertexTextured{u1, v0, c, x1, y0, kTextDepth};
        v[4] = VertexTextured{u1, v1, c, x1, y1, kTextDepth};
        v[5] = VertexTextured{u0, v1, c, x0, y1, kTextDepth};
        pen += advance;
    }
    return int(pen);
}

int DebugOverlay_Printf(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int width = VPrintf(x, y, outline, colour, format, args);
    va_end(args);
    return width;
}

void DebugOverlay_PrintAt(float x, float y, uint32_t colour, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, -1);
}

void DebugOverlay_PrintCentred(float y, int width, uint32_t colour, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugOverlay_DrawText(float((width + 1 - DebugOverlay_TextWidth(text, -1)) / 2), y, 1.0f, 1.0f, colour, text, -1);
}

int DebugOverlay_LineHeight() { return kLineHeight; }

void DebugOverlay_Draw(int counterA, int counterB)
{
    int width = 0, height = 0;
    Window_GetBackBufferSize(width, height);
    HandleTaps(width, height);
    if ((DebugOverlay_Flags & (0x1 | 0x2)) == 0) return;
    DebugOverlay_Begin2D();
    if (DebugOverlay_Flags & 0x2) {
        // While the debugger holds the game the bars would show the held frame's wait.
        if (!Debug_Link.paused) DrawTimeBars();
        DebugOverlay_Printf(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", int(DebugOverlay_Stats().current),
                            counterA, counterB);
    }
    if (DebugOverlay_Flags & 0x1) DrawMenu();
    DebugOverlay_End2D();
}

void DebugOverlay_FreeFont()
{
    if (g_Draw.fontTexture >= 0 && Texture_Exists(g_Draw.fontTexture) &&
        Texture_GetDeviceTexture(g_Draw.fontTexture) == g_Draw.fontDevice)
        Texture_Free(g_Draw.fontTexture);
    g_Draw = OverlayDraw{};
    g_Taps = TapState{};
}
