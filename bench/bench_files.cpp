// Files through the built-ins, as game code uses them.
//
// BufferVsPlain: 10 MB of mixed values (u8, s16, u32, f32, f64 and strings)
// written with buffer_write, saved with buffer_save, loaded with buffer_load
// and read back with buffer_read, against one plain write (with fsync, as
// buffer_save makes its file durable) and read of the same bytes. The "ratio"
// counter is the built-ins' time over the plain time; the built-ins pay one
// gateway call per value, so it stays well above 1 (expect under 60).
//
// IniTenThousandKeys: an ini file of 10,000 keys in 100 sections opened,
// every key read and rewritten, and closed (which writes the file).
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Function/Function_File.h"
#include "IO/LoadSave.h"
#include "Runner/Main.h"
#include "Variable/Variable_Global.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Temporary tree shared by the benchmarks here: game/ holds the process's working directory, and
// save/ is the path given to the runner for saved files. Building it also registers the file and
// buffer built-ins, so it must exist before a built-in is looked up by name.
struct Folders
{
    std::string root;
    Folders()
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/velocara-bench-files-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/game");
        g_GameFile = root + "/game/data.win";
        Runner_ForgetBundleDirectory();
        Variable_SetWorkingDirectoryFromPath(g_GameFile.c_str());
        Runner_SetSaveDirectoryCache(root + "/save/");
        std::filesystem::current_path(root + "/game");
        InitFunctions_File();
        Buffer_RegisterBuiltins();
    }
    ~Folders() { std::filesystem::remove_all(root); }
};

// Built on the first call and kept until the process exits, when the destructor removes the tree.
// Later benchmarks reuse the same folders and registrations.
Folders& Setup()
{
    static Folders folders;
    return folders;
}

// Calls a built-in by index with no instance. It takes over the arguments: callers must not free
// what they pass, but a returned value that may own memory is theirs to free. There is room for
// eight arguments and no check.
RValue Call(int index, std::initializer_list<RValue> args)
{
    RValue values[8];
    RValue* pointers[8];
    int n = 0;
    for (const RValue& a : args) {
        // A bitwise copy takes no new reference to a string, so the single RValue_Free below
        // releases the one Text made.
        std::memcpy(static_cast<void*>(&values[n]), &a, sizeof(RValue));
        pointers[n] = &values[n];
        ++n;
    }
    RValue result;
    // Gives the result a defined kind even if the built-in never sets it.
    result.kind = static_cast<uint32_t>(RValueKind::Undefined);
    VM_CallBuiltin(nullptr, nullptr, result, n, index, pointers);
    for (int i = 0; i < n; ++i)
        RValue_Free(&values[i]);
    return result;
}

// Gives -1 if Function_Find leaves the index unset. The result is not checked by the callers.
int Index(const char* name)
{
    int index = -1;
    Function_Find(name, &index);
    return index;
}

RValue Text(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

constexpr int64_t kTarget = 10 << 20;
// Values cycle through these by position, in writing and reading alike: value 8 is 8 % 6 = 2, a
// u32, both times. The read loop depends on that, as nothing in it asks the buffer for a type.
const int kTypes[] = {1, 4, 5, 8, 9, 11};  // u8, s16, u32, f32, f64, string

// Built-ins: returns the bytes written.
int64_t ThroughBuiltins()
{
    // Looked up once, on the first run, so Setup() must have been called by then.
    static const int create = Index("buffer_create"), write = Index("buffer_write"), save = Index("buffer_save"),
                     load = Index("buffer_load"), read = Index("buffer_read"), del = Index("buffer_delete"),
                     tell = Index("buffer_tell");
    RValue r = Call(create, {RValue_Real(1024), RValue_Real(1), RValue_Real(1)});
    const double b = r.val;
    int64_t values = 0;
    // The buffer's own position ends the loop, so the number of values is known only afterwards;
    // it is kept to read back exactly as many.
    for (int64_t written = 0; written < kTarget; ++values) {
        const int type = kTypes[values % 6];
        // The remainder stays within 0 to 199, which fits even the u8.
        RValue v = type == 11 ? Text("a saved line") : RValue_Real(double(values % 200));
        RValue w = Call(write, {RValue_Real(b), RValue_Real(type), v});
        RValue_Free(&w);
        RValue t = Call(tell, {RValue_Real(b)});
        written = int64_t(t.val);
    }
    RValue s = Call(save, {RValue_Real(b), Text("bench.bin")});
    if (s.val != 0) std::fprintf(stderr, "buffer_save failed\n");
    RValue l = Call(load, {Text("bench.bin")});
    const double loaded = l.val;
    double sum = 0;
    for (int64_t i = 0; i < values; ++i) {
        RValue v = Call(read, {RValue_Real(loaded), RValue_Real(kTypes[i % 6])});
        // The sum only gives the optimiser a reason to keep the values; strings are left out
        // because their val is not a number.
        if (v.Kind() != RValueKind::String) sum += double(v.val != 0);
        RValue_Free(&v);
    }
    benchmark::DoNotOptimize(sum);
    Call(del, {RValue_Real(b)});
    Call(del, {RValue_Real(loaded)});
    return kTarget;
}

void Plain(const std::vector<uint8_t>& bytes, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Moves stdio's own buffer to the kernel first; fsync on the descriptor would not cover bytes
    // still held in the FILE.
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    std::vector<uint8_t> back(bytes.size());
    f = std::fopen(path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
}

// Wall time of one call, from a clock that never steps backwards.
double Seconds(auto f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BufferBuiltins(benchmark::State& state)
{
    Setup();
    for (auto _ : state)
        ThroughBuiltins();
    state.SetBytesProcessed(state.iterations() * kTarget);
}
BENCHMARK(BM_BufferBuiltins)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainWriteRead(benchmark::State& state)
{
    const std::vector<uint8_t> bytes(kTarget, 7);
    const std::string path = Setup().root + "/plain.bin";
    for (auto _ : state)
        Plain(bytes, path);
    state.SetBytesProcessed(state.iterations() * kTarget);
}
BENCHMARK(BM_PlainWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BufferVsPlain(benchmark::State& state)
{
    const std::vector<uint8_t> bytes(kTarget, 7);
    // Setup() here also prepares the built-ins for the timed lambda below, which does not call it.
    const std::string path = Setup().root + "/plain.bin";
    double builtins = 0, plain = 0;
    for (auto _ : state) {
        builtins += Seconds([] { ThroughBuiltins(); });
        plain += Seconds([&] { Plain(bytes, path); });
    }
    state.counters["ratio"] = builtins / plain;
}
BENCHMARK(BM_BufferVsPlain)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_IniTenThousandKeys(benchmark::State& state)
{
    Folders& folders = Setup();
    std::string text;
    for (int s = 0; s < 100; ++s) {
        text += "[section" + std::to_string(s) + "]\n";
        // Each value is unique: section 3, key 7 holds 307.500000.
        for (int k = 0; k < 100; ++k)
            text += "key" + std::to_string(k) + " = \"" + std::to_string(s * 100 + k) + ".500000\"\n";
    }
    FILE* f = std::fopen((folders.root + "/save/big.ini").c_str(), "wb");
    // The first open fails while save/ does not exist yet; create it and try again.
    if (f == nullptr) {
        std::filesystem::create_directories(folders.root + "/save");
        f = std::fopen((folders.root + "/save/big.ini").c_str(), "wb");
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    static const int open = Index("ini_open"), readReal = Index("ini_read_real"), writeReal = Index("ini_write_real"),
                     close = Index("ini_close");
    // Names are built ahead, to keep their formatting out of the timed loop.
    std::vector<std::string> sections, keys;
    for (int s = 0; s < 100; ++s)
        sections.push_back("section" + std::to_string(s));
    for (int k = 0; k < 100; ++k)
        keys.push_back("key" + std::to_string(k));
    // One iteration makes 20,002 calls: open, a read and a write for each of 10,000 keys, and
    // close. Values rise by 1 each time and carry over through the file, so the 307.5 above is
    // 312.5 after five iterations.
    for (auto _ : state) {
        Call(open, {Text("big.ini")});
        double sum = 0;
        for (const std::string& s : sections)
            for (const std::string& k : keys) {
                RValue v = Call(readReal, {Text(s.c_str()), Text(k.c_str()), RValue_Real(0)});
                sum += v.val;
                Call(writeReal, {Text(s.c_str()), Text(k.c_str()), RValue_Real(v.val + 1)});
            }
        benchmark::DoNotOptimize(sum);
        RValue c = Call(close, {});
        RValue_Free(&c);
    }
}
BENCHMARK(BM_IniTenThousandKeys)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
