// Loading a large game data file (tens of MB, many assets) through both passes
// against only reading the same file into memory. LoadVsRead reports the ratio
// of the two in its "ratio" counter; it should stay under 2.
#include "Code/CompiledGameLink.h"
#include "Runner/Runner_Form.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Chunks.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace datawin;

namespace {

// A file with many sprites, texture-page entries, sounds, scripts and strings,
// and a few hundred blocks of audio data (about 40 MB in all).
const std::string& LargeFile()
{
    // Kept between calls, so the file is built once and the benchmarks share it.
    static std::string path;
    if (!path.empty()) return path;
    DataWin w;
    Header h;
    h.roomOrder = {0};
    AddHeader(w, h);
    AddEmpty(w, "OPTN");

    Chunk& tpag = w.Add("TPAG");
    const uint32_t kPages = 50000;
    Table pages = tpag.BeginTable(kPages);
    // Remembers where each page entry begins, so that the sprites written later can refer to it.
    std::vector<Mark> pageMarks;
    for (uint32_t i = 0; i < kPages; ++i) {
        pageMarks.push_back(tpag.Here());
        w.SetSlot(pages, i, tpag.Here());
        // Eleven 16-bit values take 22 bytes, which would leave the next entry off a 4-byte
        // boundary without the Align that follows. The largest value, 49999 + 10, still fits in 16
        // bits.
        for (int f = 0; f < 11; ++f)
            tpag.U16(static_cast<uint16_t>(i + f));
        tpag.Align(4);
    }

    Chunk& sprt = w.Add("SPRT");
    const uint32_t kSprites = 20000;
    Table sprites = sprt.BeginTable(kSprites);
    for (uint32_t i = 0; i < kSprites; ++i) {
        w.SetSlot(sprites, i, sprt.Here());
        // Sprite i refers to page entry i, so kSprites must not exceed kPages or pageMarks would
        // be read past its end.
        sprt.Str("spr_" + std::to_string(i)).U32(16).U32(16).Zeros(40).U32(1).Ref(pageMarks[i]).U32(0);
    }

    Chunk& sond = w.Add("SOND");
    const uint32_t kSounds = 2000;
    Table sounds = sond.BeginTable(kSounds);
    for (uint32_t i = 0; i < kSounds; ++i) {
        w.SetSlot(sounds, i, sond.Here());
        sond.Str("snd_" + std::to_string(i)).U32(0).U32(0).Str("snd.ogg").Zeros(20);
    }

    std::vector<Script> scripts;
    for (int i = 0; i < 5000; ++i)
        scripts.push_back({"scr_" + std::to_string(i), i});
    AddScripts(w, scripts);

    Chunk& audo = w.Add("AUDO");
    const uint32_t kWaves = 400;
    Table waves = audo.BeginTable(kWaves);
    // The same 100,000 bytes are written 400 times, and these 40,000,000 bytes make up most of the
    // file.
    std::vector<uint8_t> samples(100000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(i * 31);
    for (uint32_t i = 0; i < kWaves; ++i) {
        w.SetSlot(waves, i, audo.Here());
        // Each block is its byte length followed by the bytes themselves.
        audo.U32(static_cast<uint32_t>(samples.size())).Raw(samples.data(), samples.size());
    }
    for (const char* tag : {"LANG", "EXTN", "AGRP", "BGND", "PATH", "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ROOM",
                            "DAFL", "TGIN", "CODE", "VARI", "FUNC", "TXTR", "EMBI", "TSEN"})
        AddEmpty(w, tag);

    char name[] = "/tmp/bench_loadXXXXXX";
    int fd = mkstemp(name);
    // mkstemp is used only to create a file with a unique name. Its descriptor is closed because
    // Write is given the path.
    if (fd >= 0) close(fd);
    // Being static, path can be used by the exit handler without a capture. It was constructed
    // before the handler is registered, so it is destroyed only after the handler has run.
    path = name;
    w.Write(path);
    // The file goes when the benchmark ends.
    std::atexit([] { std::remove(path.c_str()); });
    return path;
}

double ReadOnce(const std::string& path)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        std::fseek(f, 0, SEEK_END);
        // The size comes from the position at the end of the file. Resizing also zero-fills the
        // buffer, and that is part of the measured time.
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
    }
    benchmark::DoNotOptimize(bytes.data());
    // The clock is read before bytes is destroyed, so releasing the buffer is not counted, whereas
    // LoadOnce does count GameData_Free.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double LoadOnce(const std::string& path)
{
    auto start = std::chrono::steady_clock::now();
    // The passes run in this order and stop at the first failure, as each && needs the one before
    // it to succeed.
    bool ok =
        RunnerLoadGame(path.c_str()) && GameData_ReadHeaderChunks(GameData_Data(), GameData_Size()) && LoadGameData();
    // Runs after a failed load too, so the next round does not begin with this one's data. A
    // failure is printed after timing, and its time is still returned.
    GameData_Free();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) std::fprintf(stderr, "load failed: %s\n", GameData_LastError().c_str());
    return seconds;
}

void BM_ReadFile(benchmark::State& state)
{
    // Fetched before the loop, so building the file is not timed.
    const std::string& path = LargeFile();
    for (auto _ : state)
        ReadOnce(path);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State& state)
{
    const std::string& path = LargeFile();
    for (auto _ : state)
        LoadOnce(path);
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

void BM_LoadVsRead(benchmark::State& state)
{
    const std::string& path = LargeFile();
    double read = 0, load = 0;
    for (auto _ : state) {
        // Reading and loading take turns within an iteration, so a slow spell of the machine tends
        // to affect both sums.
        read += ReadOnce(path);
        load += LoadOnce(path);
    }
    // Divides the totals, not the single rounds: 0.3 s of loading over 0.2 s of reading gives 1.5.
    state.counters["ratio"] = read > 0 ? load / read : 0;
}
BENCHMARK(BM_LoadVsRead)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
