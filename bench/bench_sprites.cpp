// Sprites on the software device: decoding the texture pages of a data file
// (PNG pages, as the game's pages are stored: a synthetic file's and the
// sample game's own), and drawing 10,000 sprites of one page per frame into a
// 640 x 360 target. DrawSprites reports frames per second and the share of a
// 33 ms frame that one frame of sprites takes ("frame_share"); it should stay
// well under 1.
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/PNG_Main.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Reader.h"
#include "Sprite/Sprite_Main.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "tools/datawin/DataWin_Texture.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace datawin;

namespace {

constexpr int kWidth = 640, kHeight = 360;

// A data file of four 512 x 512 PNG pages and a sprite of 16 frames of 32 x 32
// on the first page.
struct SpriteFile
{
    std::vector<uint8_t> bytes;
    std::vector<Mark> pages;
    DataWin w;

    SpriteFile()
    {
        std::vector<PageEntry> entries;
        for (int16_t i = 0; i < 16; ++i)
            entries.push_back(WholeEntry(0, int16_t(32 * (i % 8)), int16_t(32 * (i / 8)), 32, 32));
        const std::vector<Mark> marks = AddTexturePageEntries(w, entries);
        Sprite s;
        s.name = "spr_bench";
        s.width = s.height = 32;
        s.right = s.bottom = 31;
        s.originX = s.originY = 16;
        s.frames = marks;
        AddSprites(w, {s}, true);
        std::vector<TexturePage> pages(4);
        for (int i = 0; i < 4; ++i) {
            Image image = PatternImage(512, 512);
            for (int y = 0; y < 512; y += 32)
                image.FillRect(0, y, 512, 2, 0x00000000u);  // transparent seams
            pages[size_t(i)].image = image;
        }
        AddTexturePages(w, pages, true);
        bytes = w.Build();
    }
};

SpriteFile& File()
{
    static SpriteFile file;
    return file;
}

// Where each texture page's image lies in a data file: offset and size.
std::vector<std::pair<uint32_t, uint32_t>> PageImages(const std::vector<uint8_t>& bytes)
{
    std::vector<std::pair<uint32_t, uint32_t>> images;
    ChunkLocation where;
    if (!FindChunk(bytes, "TXTR", &where)) return images;
    const uint32_t count = ReadU32(bytes, where.payload);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = ReadU32(bytes, where.payload + 4 + 4 * i);
        const uint32_t data = ReadU32(bytes, entry + 8);
        const uint32_t end = i + 1 < count ? ReadU32(bytes, ReadU32(bytes, where.payload + 8 + 4 * i) + 8)
                                           : where.payload + where.length;
        images.emplace_back(data, end - data);
    }
    return images;
}

void DecodeAll(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    const auto images = PageImages(bytes);
    if (images.empty()) {
        state.SkipWithError("no texture pages");
        return;
    }
    int64_t pixels = 0;
    for (auto _ : state) {
        for (const auto& [offset, size] : images) {
            int32_t w = 0, h = 0;
            uint8_t* p = PNG_DecodeToRGBA(bytes.data() + offset, size, &w, &h, 1);
            benchmark::DoNotOptimize(p);
            pixels += int64_t(w) * h;
            PNG_FreeDecoded(p);
        }
    }
    state.counters["Mpixels_per_s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// Four pages of a pattern that packs poorly, each row filtered as libpng chose.
void DecodePages(benchmark::State& state) { DecodeAll(state, File().bytes); }
BENCHMARK(DecodePages)->Unit(benchmark::kMillisecond);

// The sample game's own pages (data.win beside the benchmark), as its start decodes them.
void DecodeSamplePages(benchmark::State& state)
{
    std::vector<char> exe(4096);
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    std::string path = n > 0 ? std::string(exe.data(), size_t(n)) : std::string("./x");
    path = path.substr(0, path.rfind('/')) + "/data.win";
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.insert(bytes.end(), buf, buf + got);
        std::fclose(f);
    }
    if (bytes.empty()) {
        state.SkipWithError("data.win missing beside the benchmark (build the velocara target)");
        return;
    }
    DecodeAll(state, bytes);
}
BENCHMARK(DecodeSamplePages)->Unit(benchmark::kMillisecond);

void DrawSprites(benchmark::State& state)
{
    host::Window_Select(true);
    host::WindowCreateParams params;
    params.width = kWidth;
    params.height = kHeight;
    host::Window_Host().Create(params);
    host::Gpu_Select(true);
    if (!Graphics_Init(&host::Window_Host(), kWidth, kHeight, 0)) {
        state.SkipWithError("no device");
        return;
    }
    g_GameInfo.newerModel = true;
    SpriteFile& file = File();
    std::vector<uint8_t> bytes = file.bytes;
    ChunkLocation where;
    FindChunk(bytes, "SPRT", &where);
    ChunkReader sprites(bytes.data(), uint32_t(bytes.size()), "SPRT", where.payload, where.length);
    Sprite_LoadChunk(sprites);
    // The page: the first PNG page of the file as a texture of the table (id 0,
    // the page number its entries name).
    FindChunk(bytes, "TXTR", &where);
    const uint32_t entry = ReadU32(bytes, where.payload + 4);
    const uint32_t data = ReadU32(bytes, entry + 8);
    Texture_LoadImage(bytes.data() + data, bytes.size() - data, false);
    CSprite* sprite = Sprite_Get(0);

    constexpr int kSprites = 10000;
    for (auto _ : state) {
        Graphics_BeginFrame();
        Graphics_SetView2D(0, 0, kWidth, kHeight, 0);
        for (int i = 0; i < kSprites; ++i) {
            const float x = float((i * 37) % kWidth), y = float((i * 53) % kHeight);
            sprite->DrawExt(float(i), x, y, 1, 1, 0, 0xFFFFFF, 1);
        }
        Graphics_EndFrame(false);
    }
    const double seconds = state.iterations() > 0 ? 1.0 : 0.0;
    (void)seconds;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frame_share"] = benchmark::Counter(double(state.iterations()) * 0.033,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Sprite_FreeAll();
    Texture_FreeAll();
    Graphics_Shutdown();
    host::Window_Host().Destroy();
}
BENCHMARK(DrawSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
