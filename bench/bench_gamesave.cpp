// Saving and loading a room of 10,000 instances (each with four variables)
// against writing the same bytes with one plain write, into memory and into a
// file. The counters give the saved game's size (about 2.9 MB). Every value
// goes through the buffer's typed write, so the save costs tens of times the
// plain write of its bytes (about 60 times when measured); the load, which
// reads the whole stream into a staging copy before it replaces anything,
// should stay within about three times the save.
#include "Run/Run_GameSave.h"
#include "support/MemoryBuffer.h"
#include "support/SaveScene.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kInstances = 10000;

std::vector<uint8_t> SavedBytes()
{
    MemoryBuffer buffer;
    Game_SaveToBuffer(&buffer);
    return buffer.Bytes();
}

void BM_SaveGameToBuffer(benchmark::State& state)
{
    SaveScene scene;
    scene.Build(kInstances);
    size_t bytes = 0;
    for (auto _ : state) {
        MemoryBuffer buffer;
        Game_SaveToBuffer(&buffer);
        bytes = buffer.Size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_LoadGameFromBuffer(benchmark::State& state)
{
    SaveScene scene;
    scene.Build(kInstances);
    const std::vector<uint8_t> bytes = SavedBytes();
    for (auto _ : state) {
        MemoryBuffer buffer(bytes);
        benchmark::DoNotOptimize(Game_LoadFromBuffer(&buffer));
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same bytes with one plain write: into memory, and into an open file.
void BM_PlainWriteToMemory(benchmark::State& state)
{
    SaveScene scene;
    scene.Build(kInstances);
    const std::vector<uint8_t> bytes = SavedBytes();
    for (auto _ : state) {
        std::vector<uint8_t> copy(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.begin());
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_PlainWriteToFile(benchmark::State& state)
{
    SaveScene scene;
    scene.Build(kInstances);
    const std::vector<uint8_t> bytes = SavedBytes();
    std::FILE* f = std::tmpfile();
    for (auto _ : state) {
        std::rewind(f);
        benchmark::DoNotOptimize(::write(fileno(f), bytes.data(), bytes.size()));
    }
    std::fclose(f);
    state.counters["bytes"] = double(bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace

BENCHMARK(BM_SaveGameToBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGameFromBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteToFile)->Unit(benchmark::kMillisecond);
