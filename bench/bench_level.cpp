// The busiest shipped level (the map with the most objects in
// game/data/levels) played by its own input recording, in process on the
// software device:
//
// - a step with all game code and no drawing (draw events off), and
// - a whole frame drawn at the window's default 1280 x 720,
//
// in processor milliseconds, the median of several batches. The recording
// starts over, with the room, whenever it ends. VELOCARA_BENCH_LEVEL names
// another level to time instead. Reported against the 33 ms
// budget of a 30 steps-a-second game.
#include "Code/CompiledGameLink.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Variable.h"
#include "game/Assets.h"
#include "game/kit/Value.h"
#include "support/Harness.h"

#include "host/fs/Fs.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// FindBusiest turns the letters L, R, J and C of a recording into these codes, and Step hands them
// to the harness as the keys held down.
constexpr int vk_left = 37, vk_right = 39, vk_space = 32, vk_down = 40;

// Counts processor time of every thread in the process, so work the engine gives to other threads
// is included and time spent asleep is not.
double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string BuildDir()
{
    const std::string exe = host::Fs_Host().ExecutablePath();
    // Cuts the path at its last slash, so "/a/build/bench" gives "/a/build", where Start looks for
    // data.win.
    return exe.substr(0, exe.find_last_of('/'));
}

struct Busiest
{
    std::string name;
    // One entry per game step, listing the keys held during it. It stays empty when no level
    // qualified, which Start takes as failure.
    std::vector<std::vector<int>> steps;
};

// The level map with the most placed objects that has a recording, or the
// one named by VELOCARA_BENCH_LEVEL (a map's file name without ".txt").
Busiest FindBusiest()
{
    Busiest best;
    size_t most = 0;
    const char* chosen = std::getenv("VELOCARA_BENCH_LEVEL");
    const std::filesystem::path dir = std::filesystem::path(VELOCARA_SOURCE_DIR) / "game/data/levels";
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives a loop with no turns instead of
    // an exception, so the result has no steps.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".txt") continue;
        std::filesystem::path keys = entry.path();
        keys.replace_extension(".keys");
        if (!std::filesystem::exists(keys)) continue;
        // An environment variable set to an empty string counts as unset.
        if (chosen != nullptr && *chosen != '\0' && entry.path().stem() != chosen) continue;
        std::ifstream in(entry.path());
        std::string line;
        size_t count = 0;
        while (std::getline(in, line)) {
            // Every character after "map " other than a dot or a space counts as one object, so
            // "map ..#.o" adds 2.
            const size_t at = line.find("map ");
            if (at == std::string::npos) continue;
            for (char c : line.substr(at + 4))
                count += c != '.' && c != ' ';
        }
        // Since most starts at 0, a map without objects is never taken, even when named by the
        // variable. On a tie the map met first stays.
        if (count <= most) continue;
        most = count;
        best.name = entry.path().stem().string();
        best.steps.clear();
        std::ifstream k(keys);
        while (std::getline(k, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            int n = 0;
            std::string held;
            // A line is a step count and the letters held: "12 LR" adds twelve steps with left and
            // right down. A count alone adds steps with no key down, and a line that does not
            // start with a number leaves n at 0 and adds nothing.
            words >> n >> held;
            std::vector<int> down;
            for (char c : held) {
                if (c == 'L') down.push_back(vk_left);
                if (c == 'R') down.push_back(vk_right);
                if (c == 'J') down.push_back(vk_space);
                if (c == 'C') down.push_back(vk_down);
            }
            for (int i = 0; i < n; ++i)
                best.steps.push_back(down);
        }
    }
    return best;
}

// Calls a built-in with numbers only. An unknown name and a result that is not a number both come
// back as 0, so the caller cannot tell them from a real 0.
double Builtin(const char* name, std::initializer_list<double> args)
{
    int index = -1;
    if (!Function_Find(name, &index)) return 0;
    std::vector<RValue> values;
    for (double d : args)
        values.push_back(RValue_Real(d));
    // The pointers are taken only once values is full, because growing the vector could move its
    // elements and leave earlier pointers dangling.
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    RValue result;
    VM_CallBuiltin(nullptr, nullptr, result, int(values.size()), index, pointers.data());
    const double d = result.Kind() == RValueKind::Number ? RValue_ToReal(&result) : 0;
    RValue_Free(&result);
    return d;
}

void SetGlobal(const char* name, double v)
{
    // The variable's number is offset by VARIABLE_SLOT_BASE, which has to come off to give the
    // index GlobalSlot takes.
    kit::Put(kit::GlobalSlot(Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE), v);
}

// The level in a started game, played step by step from its recording.
class LevelRun
{
public:
    bool Start(benchmark::State& state)
    {
        level = FindBusiest();
        if (level.steps.empty()) {
            state.SkipWithError("no level with a recording");
            return false;
        }
        std::vector<uint8_t> data;
        host::Fs_Host().ReadFile(BuildDir() + "/data.win", data, uint64_t(64) << 20);
        // mkdtemp overwrites the X's in place and returns this same array, so it must be writable,
        // and the name is copied into saveDir to outlive the call.
        char pattern[] = "/tmp/bench_level_save_XXXXXX";
        const char* save = mkdtemp(pattern);
        if (data.empty() || save == nullptr) {
            state.SkipWithError("data.win is missing beside the benchmark");
            return false;
        }
        saveDir = save;
        // The environment and the compiled game link are both set before StartGame, so they are in
        // place when the game starts.
        setenv("XDG_DATA_HOME", save, 1);
        CompiledGameLink_SetSource(CompiledGame_GetLink);
        if (!h.StartGame(data)) {
            state.SkipWithError(h.Output().c_str());
            return false;
        }
        h.RecordPhases(false);
        h.RunFrames(3);
        // Elements 0 to 31 of the global array are set to 1 before the first Restart. Later
        // restarts do not set them again.
        RValue* flags = kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE);
        for (int n = 0; n < 32; ++n)
            kit::Put(kit::At(flags, n), 1);
        Restart();
        return true;
    }
    // Sets the globals, looks the room up by the level's name and goes to it. The one frame run
    // without keys comes before the recording, so its first step is not used up by the room
    // change.
    void Restart()
    {
        SetGlobal("difficulty", 1);
        SetGlobal("playmode", 0);
        int index = -1;
        if (Function_Find("asset_get_index", &index)) {
            RValue name;
            RValue_MakeString(&name, level.name.c_str());
            RValue* args[1] = {&name};
            RValue result;
            VM_CallBuiltin(nullptr, nullptr, result, 1, index, args);
            room = int(RValue_ToReal(&result));
            RValue_Free(&result);
            RValue_Free(&name);
        }
        Builtin("room_goto", {double(room)});
        h.Input(0).keysDown = {};
        h.RunFrames(1);
        next = 0;
    }
    void Step()
    {
        // Start has refused an empty recording, so index 0 is valid after Restart. A restart
        // within a timed batch adds its own work and extra frame to that batch.
        if (next >= level.steps.size()) Restart();
        h.Input(0).keysDown = level.steps[next++];
        h.RunFrames(1);
    }
    // The game stops before its link and its save directory are taken away. The error code keeps a
    // failed removal from throwing out of the destructor.
    ~LevelRun()
    {
        h.Stop();
        CompiledGameLink_SetSource(nullptr);
        std::error_code ec;
        if (!saveDir.empty()) std::filesystem::remove_all(saveDir, ec);
    }
    Busiest level;
    Harness h;
    std::string saveDir;
    int room = -1;
    size_t next = 0;
};

void TimeLevel(benchmark::State& state, bool draw)
{
    LevelRun run;
    if (!run.Start(state)) return;
    Builtin("draw_enable_drawevent", {draw ? 1.0 : 0.0});
    // Thirty steps run before any clock is read, to keep the first costs of a fresh room out of
    // the batches.
    for (int i = 0; i < 30; ++i)
        run.Step();
    std::vector<double> batches;
    for (auto _ : state) {
        const double c0 = ProcessSeconds();
        for (int i = 0; i < 30; ++i)
            run.Step();
        // Turns a batch's seconds into milliseconds per step: 0.6 s over 30 steps gives 20.
        batches.push_back((ProcessSeconds() - c0) / 30 * 1e3);
    }
    std::sort(batches.begin(), batches.end());
    // With the 40 batches registered below this takes index 20, the upper of the two middle
    // values.
    const double median = batches.empty() ? 0 : batches[batches.size() / 2];
    state.counters["cpu_ms_per_step"] = median;
    // A fraction of the budget, not a percentage: 20 ms gives about 0.6.
    state.counters["share_of_33ms"] = median / 33.3333;
    state.SetLabel(run.level.name);
}

void BM_BusiestLevel_GameCodeOnly(benchmark::State& state) { TimeLevel(state, false); }
BENCHMARK(BM_BusiestLevel_GameCodeOnly)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_BusiestLevel_DrawnFrame1280x720(benchmark::State& state) { TimeLevel(state, true); }
BENCHMARK(BM_BusiestLevel_DrawnFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
