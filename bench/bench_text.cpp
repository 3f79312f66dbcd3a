// Text on the software device: a screen of 80 x 25 characters drawn each
// frame into a 640 x 400 target with DejaVu Sans 10 (rasterised by the FONT
// builder at start). DrawTextScreen goes through the text module (splitting,
// alignment, glyph lookup); QuadLoopScreen writes the same glyph quads
// straight into the batch from a precomputed list, the floor any text path
// can reach. Both report glyphs per second and the share of a 33 ms frame
// that one screen takes ("frame_share"); the text module should stay within
// about 1.5 times the quad loop and well under 1 of a frame.
// OutlinedTextScreen draws outlined menu lines through the coloured text path
// (glyphs per second).
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"
#include "tools/datawin/DataWin_Font.h"
#include "tools/datawin/DataWin_Texture.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 400, kColumns = 80, kRows = 25;

struct Screen
{
    std::vector<uint8_t> bytes;
    std::vector<std::string> lines;
    bool ok = false;
};

// Starts the renderer and loads the font as font 0; the screen's lines.
bool Start(Screen& screen)
{
    host::Window_Select(true);
    host::WindowCreateParams params;
    params.width = kWidth;
    params.height = kHeight;
    host::Window_Host().Create(params);
    host::Gpu_Select(true);
    if (!Graphics_Init(&host::Window_Host(), kWidth, kHeight, 0)) return false;
    datawin::Font font;
    datawin::Image sheet;
    if (!datawin::RasteriseFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10, 32, 126, font, sheet, nullptr))
        return false;
    const int32_t page = Texture_CreateFromPixels(sheet.width, sheet.height, sheet.rgba.data(), sheet.rgba.size());
    datawin::DataWin w;
    const auto marks = datawin::AddTexturePageEntries(
        w, {datawin::WholeEntry(int16_t(page), 0, 0, int16_t(sheet.width), int16_t(sheet.height))});
    font.name = "fnt_bench";
    font.entry = marks[0];
    g_GameInfo.version = 17;
    datawin::AddFonts(w, {font}, 17);
    screen.bytes = w.Build();
    datawin::ChunkLocation where;
    if (!datawin::FindChunk(screen.bytes, "FONT", &where)) return false;
    Font_Init();
    if (!Font_LoadChunk(screen.bytes.data() + where.payload, where.length, screen.bytes.data(),
                        uint32_t(screen.bytes.size())))
        return false;
    Text_SetFont(0);
    Draw_SetColour(0xFFFFFF);
    for (int r = 0; r < kRows; ++r) {
        std::string line;
        for (int c = 0; c < kColumns; ++c)
            line += char(33 + (r * kColumns + c) % 94);
        screen.lines.push_back(line);
    }
    return true;
}

void Stop()
{
    Text_Shutdown();
    Font_Init();
    Texture_FreeAll();
    Graphics_Shutdown();
    host::Window_Host().Destroy();
}

void Report(benchmark::State& state)
{
    const double glyphs = double(state.iterations()) * kColumns * kRows;
    state.counters["glyphs_per_s"] = benchmark::Counter(glyphs, benchmark::Counter::kIsRate);
    state.counters["frame_share"] = benchmark::Counter(double(state.iterations()) * 0.033,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DrawTextScreen(benchmark::State& state)
{
    Screen screen;
    if (!Start(screen)) {
        state.SkipWithError("no device or font");
        return;
    }
    for (auto _ : state) {
        Graphics_BeginFrame();
        Graphics_SetView2D(0, 0, kWidth, kHeight, 0);
        for (int r = 0; r < kRows; ++r)
            Text_Draw(0, float(r * 16), screen.lines[size_t(r)].c_str(), -1, -1);
        Graphics_EndFrame(false);
    }
    Report(state);
    Stop();
}
BENCHMARK(DrawTextScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// Outlined menu text as a title screen draws it: each of eight short centred
// lines drawn nine times in one colour with draw_text_ext_colour's path (eight
// one-pixel shifts for the outline, then the text), 20 to 30 characters a line.
void OutlinedTextScreen(benchmark::State& state)
{
    Screen screen;
    if (!Start(screen)) {
        state.SkipWithError("no device or font");
        return;
    }
    constexpr int kLines = 8;
    constexpr int kShifts[9][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}, {0, 0}};
    std::vector<std::string> lines;
    int64_t glyphs = 0;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(screen.lines[size_t(i)].substr(0, size_t(20 + i)));
        glyphs += 9 * int64_t(lines.back().size());
    }
    Text_SetHAlign(1);
    for (auto _ : state) {
        Graphics_BeginFrame();
        Graphics_SetView2D(0, 0, kWidth, kHeight, 0);
        for (int i = 0; i < kLines; ++i) {
            for (int k = 0; k < 9; ++k) {
                const uint32_t colour = k < 8 ? 0x000000u : 0xFFFFFFu;
                Text_DrawColour(float(kWidth / 2 + kShifts[k][0]), float(40 + i * 40 + kShifts[k][1]),
                                lines[size_t(i)].c_str(), -1, -1, colour, colour, colour, colour, 1.0f);
            }
        }
        Graphics_EndFrame(false);
    }
    Text_SetHAlign(0);
    state.counters["glyphs_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(glyphs), benchmark::Counter::kIsRate);
    Stop();
}
BENCHMARK(OutlinedTextScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads from a list made once: position, texture rectangle, colour.
void QuadLoopScreen(benchmark::State& state)
{
    Screen screen;
    if (!Start(screen)) {
        state.SkipWithError("no device or font");
        return;
    }
    CFontTS* font = Font_Get(0);
    const TexturePageEntry* entry = font->m_pTPE;
    const TextureEntry* page = Texture_GetEntry(entry->texture);
    struct Quad
    {
        float l, t, r, b, u0, v0, u1, v1;
    };
    std::vector<Quad> quads;
    for (int row = 0; row < kRows; ++row) {
        float pen = 0;
        for (char ch : screen.lines[size_t(row)]) {
            const FontGlyph* g = font->FindGlyph(uint32_t(uint8_t(ch)));
            if (g == nullptr) continue;
            const float l = pen + float(g->offset) - 1, t = float(row * 16) - 1;
            quads.push_back({l, t, l + float(g->width + 2), t + float(g->height + 2),
                             float(entry->x + g->x - 1) * page->texelWidth,
                             float(entry->y + g->y - 1) * page->texelHeight,
                             float(entry->x + g->x + g->width + 1) * page->texelWidth,
                             float(entry->y + g->y + g->height + 1) * page->texelHeight});
            pen += float(g->shift);
        }
    }
    DeviceTexture* texture = page->texture;
    for (auto _ : state) {
        Graphics_BeginFrame();
        Graphics_SetView2D(0, 0, kWidth, kHeight, 0);
        for (const Quad& q : quads) {
            auto* v = static_cast<VertexTextured*>(VertexBuilder_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURED, 6));
            if (v == nullptr) break;
            const VertexTextured tl{q.u0, q.v0, 0xFFFFFFFFu, q.l, q.t, 0}, tr{q.u1, q.v0, 0xFFFFFFFFu, q.r, q.t, 0};
            const VertexTextured br{q.u1, q.v1, 0xFFFFFFFFu, q.r, q.b, 0}, bl{q.u0, q.v1, 0xFFFFFFFFu, q.l, q.b, 0};
            v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
        }
        Graphics_EndFrame(false);
    }
    Report(state);
    Stop();
}
BENCHMARK(QuadLoopScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
