// The draw path's costs, side by side in one run, each against its peer:
//
// - 10,000 32 x 32 sprites a frame drawn through draw_sprite_ext (called through
//   the gateway, as game code calls it) into a 640 x 360 frame on the software
//   device, against SDL2's software renderer drawing the same scene: an opaque
//   sprite, a soft-edged alpha-blended one, and the opaque one turned and scaled.
//   Rounds of each by turns; the medians of the rounds' ratios (SDL2's time over
//   the engine's, so more is better: the goal is 2 or more), on one rasteriser
//   thread in processor time and on the device's default (four) in wall time.
//   These are the Sprites benchmark (--benchmark_filter=Sprites runs them alone);
//   SpriteFrames/N/T draws one scene's frames alone on T threads, for a profiler.
// - The sample room's frame (1280 x 720) on the software device, in milliseconds
//   of processor time (all the process's threads), the best of several batches:
//   the goal is under 1.5 ms.
// - The idle sample game at 60 frames a second, as a process, headless and in a
//   window on Xvfb: processor time over wall time, under 10% and 20% of a core;
//   in the window once on the software device and once on the OpenGL device
//   (forced: on Xvfb that is Mesa's llvmpipe, which the start-up would refuse).
// - Bytes per instance of a 10,000-instance room (peak resident memory of the
//   program on it, less that on the same room empty), against LOVE running the
//   same objects as tables of fields: the goal is under 2x.
// - Start-up to the main loop against reading the data file (cat), in processor
//   time, the best of interleaved runs: the goal is under 1.5x. The program runs
//   from a copy of it and its files in a folder of their own, as installed; the
//   same from the build folder follows, for reference.
//
// The machine may be busy: ratios come from interleaved runs and the best or the
// median of several; run it on a quiet machine (taskset pins it) for figures to quote.
// Xvfb and love are looked up on the PATH; a part whose peer is missing says so.
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/CompiledGameLink.h"
#include "Code/RValue.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Option/Option_Main.h"
#include "InstalledCopy.h"
#include "ProcessCpu.h"
#include "Runner/Runner_Reader.h"
#include "SaveArea.h"
#include "Sprite/Sprite_Main.h"
#include "SpriteScene.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "tools/datawin/DataWin_Texture.h"

#include "host/fs/Fs.h"
#include "host/gpu/Gpu.h"
#include "host/gpu/GpuSoft.h"
#include "host/window/Window.h"

#include <SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace spritescene;

// The programs the benchmark starts write their settings here rather than into
// the user's save area.
const BenchSaveArea kSaveArea;

// ---------------------------------------------------------------------------
// Clocks and processes.

std::string BuildDir()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string exe(buf.data(), static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

// The full path of a program on the PATH, or empty.
std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// A live process's peak resident bytes (VmHWM), or -1.
double PeakResident(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
    return -1;
}

// A child process with its standard output on a pipe.
class Child
{
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
    {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const std::string& e : extraEnv) {
            const std::string key = e.substr(0, e.find('=') + 1);
            env.erase(
                std::remove_if(env.begin(), env.end(), [&](const std::string& s) { return s.rfind(key, 0) == 0; }),
                env.end());
            env.push_back(e);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_start = Now();
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            m_pid = -1;
            return;
        }
        m_out = out[0];
    }
    ~Child() { Reap(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Ok() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    double Started() const { return m_start; }

    // Reads its output until `text` appears; false at the end of it.
    bool WaitFor(const std::string& text)
    {
        char buf[4096];
        while (m_text.find(text) == std::string::npos) {
            if (m_out < 0) return false;
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_text.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // Reads its output's first line; false at the end of it.
    bool ReadLine(std::string& line)
    {
        if (!WaitFor("\n")) return false;
        line = m_text.substr(0, m_text.find('\n'));
        return true;
    }
    // Stops it (unless it ended) and waits for it; its peak resident memory in bytes.
    // The kernel's high-water mark of the process's own memory is read before it goes:
    // rusage's maximum counts the spawning process's memory too, which the child
    // shared until it started its program.
    double Reap(int signal = SIGKILL)
    {
        if (m_pid <= 0) return m_peak;
        m_peak = PeakResident(m_pid);
        kill(m_pid, signal);
        if (m_out >= 0) close(m_out);
        m_out = -1;
        int status = 0;
        rusage usage{};
        wait4(m_pid, &status, 0, &usage);
        m_pid = -1;
        return m_peak;
    }
    // Reads to the end of its output and waits for it; its processor seconds.
    double Finish()
    {
        char buf[4096];
        while (m_out >= 0) {
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        int status = 0;
        rusage usage{};
        if (m_pid > 0) wait4(m_pid, &status, 0, &usage);
        m_pid = -1;
        if (m_out >= 0) close(m_out);
        m_out = -1;
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    double m_start = 0;
    double m_peak = -1;
    std::string m_text;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A fresh folder under /tmp, removed (with what is in it) when done.
struct TempDir
{
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/bench_draw_path_XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~TempDir()
    {
        if (path.empty()) return;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') std::remove((path + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(path.c_str());
    }
    std::string Write(const std::string& name, const void* data, size_t size) const
    {
        const std::string file = path + "/" + name;
        if (FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        return file;
    }
};

struct SpriteFigures
{
    double sdlMs[3][2] = {};     // per scene: processor time, wall time
    double engineMs[3][2] = {};  // per scene: one thread, the device's default
    double ratio[3][2] = {};
    bool ok = false;
};

SpriteFigures MeasureSprites()
{
    SpriteFigures f;
    SdlRig sdl;
    EngineRig engine;
    if (!sdl.Ok() || !engine.Ok()) return f;
    constexpr int kRounds = 7;
    for (int s = 0; s < 3; ++s) {
        sdl.Use(Scene(s));
        engine.Use(Scene(s));
        std::vector<double> sdlTimes[2], times[2], ratios[2];
        for (int round = 0; round < kRounds; ++round) {
            const FrameTime base = TimePerFrame(sdl);
            sdlTimes[0].push_back(base.cpu);
            sdlTimes[1].push_back(base.wall);
            for (int k = 0; k < 2; ++k) {
                host::GpuQueue_SetMaxThreads(k == 0 ? 1 : 4);
                const FrameTime t = TimePerFrame(engine);
                // One thread against one thread in processor time, which time spent
                // waiting for a core leaves out; four threads in wall time.
                times[k].push_back(k == 0 ? t.cpu : t.wall);
                ratios[k].push_back(k == 0 ? base.cpu / t.cpu : base.wall / t.wall);
            }
        }
        host::GpuQueue_SetMaxThreads(4);
        for (int k = 0; k < 2; ++k) {
            f.sdlMs[s][k] = Median(sdlTimes[k]) * 1e3;
            f.engineMs[s][k] = Median(times[k]) * 1e3;
            f.ratio[s][k] = Median(ratios[k]);
        }
    }
    f.ok = true;
    return f;
}

// ---------------------------------------------------------------------------
// The sample room, in process.

std::string SampleFile() { return BuildDir() + "/data.win"; }

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> data;
    host::Fs_Host().ReadFile(path, data, uint64_t(64) << 20);
    return data;
}

// Processor milliseconds of one frame, the best batch of several; negative on failure.
double SampleRoomFrameMs()
{
    const std::vector<uint8_t> data = ReadAll(SampleFile());
    if (data.empty()) return -1;
    // The sample game's code entries are the compiled game's functions; the files
    // it writes go to a save area of the benchmark's own.
    const BenchSaveArea save;
    if (!save.Ok()) return -1;
    struct Cleanup
    {
        ~Cleanup() { CompiledGameLink_SetSource(nullptr); }
    } cleanup;
    CompiledGameLink_SetSource(CompiledGame_GetLink);
    Harness h;
    if (!h.StartGame(data)) return -1;
    h.RecordPhases(false);
    h.RunFrames(20);
    double best = -1;
    for (int batch = 0; batch < 8; ++batch) {
        const double c0 = ProcessSeconds();
        h.RunFrames(50);
        const double ms = (ProcessSeconds() - c0) / 50 * 1e3;
        if (best < 0 || ms < best) best = ms;
    }
    h.Stop();
    return best;
}

// ---------------------------------------------------------------------------
// The program as a process.

// Its share of a core while the main loop runs for `seconds`; negative on failure.
double IdleShare(const std::vector<std::string>& extraEnv, bool headless, double seconds,
                 const std::vector<std::string>& extraArgs = {})
{
    const std::string dir = BuildDir();
    std::vector<std::string> args = {dir + "/velocara"};
    if (headless) args.push_back("-headless");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back("-game");
    args.push_back(SampleFile());
    Child c(args, extraEnv);
    if (!c.Ok() || !c.WaitFor("Entering main loop.")) return -1;
    // A moment to settle (the window shown, the first frames drawn).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double c0 = ProcessCpuSeconds(c.Pid()), t0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double c1 = ProcessCpuSeconds(c.Pid()), t1 = Now();
    if (kill(c.Pid(), 0) != 0) return -1;
    return (c1 - c0) / (t1 - t0);
}

// A private X server for the window run, on a display it picks itself (and tells
// on its output once it is ready); the display's name, empty when none started.
class Xserver
{
public:
    Xserver()
    {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            std::fprintf(stderr, "bench_draw_path: Xvfb is not installed; the window run is left out\n");
            return;
        }
        m_child = std::make_unique<Child>(
            std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        std::string number;
        if (m_child->Ok() && m_child->ReadLine(number) && !number.empty()) m_display = ":" + number;
    }
    // Ended as a server wants to be, so that it removes its lock and socket.
    ~Xserver()
    {
        if (m_child) m_child->Reap(SIGTERM);
    }
    Xserver(const Xserver&) = delete;
    Xserver& operator=(const Xserver&) = delete;
    const std::string& Display() const { return m_display; }

private:
    std::unique_ptr<Child> m_child;
    std::string m_display;
};

// A room of `count` instances of one object with no events, 100 to a row.
std::vector<uint8_t> PlainRoom(int count)
{
    std::vector<datawin::Object> objects(1);
    objects[0].name = "o_worker";
    objects[0].visible = false;
    datawin::Room room;
    room.name = "rm_busy";
    room.width = 4000;
    room.height = (count / 100 + 1) * 40;
    room.instances.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        datawin::PlaceInstance(room, 0, (i % 100) * 40, (i / 100) * 40, 100001 + i);
    return datawin::GameOfRooms("BusyRoom", objects, {room});
}

// Peak resident bytes of the program on a data file, a moment into its main loop.
double ProgramPeak(const std::string& file)
{
    Child c({BuildDir() + "/velocara", "-headless", "-game", file});
    if (!c.Ok() || !c.WaitFor("Entering main loop.")) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return c.Reap();
}

const char* kLoveConf = R"(function love.conf(t)
  t.window = nil
  t.modules.window = false
  t.modules.graphics = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
end
)";

// The same objects as bench_rooms's Lua peer, stepped for 30 frames.
const char* kLoveMain = R"(io.stdout:setvbuf("no")
local n = tonumber(arg[#arg]) or 0
local cos, sin = math.cos, math.sin
local objects = {}
function love.load()
  for i = 0, n - 1 do
    local x, y = (i % 100) * 40, math.floor(i / 100) * 40
    objects[i + 1] = {x = x, y = y, xstart = x, ystart = y, image_index = 0}
  end
end
local frames = 0
function love.update(dt)
  for i = 1, n do
    local self = objects[i]
    local a = self.xstart * 0.01 + self.image_index
    self.x = self.xstart + 4 * cos(a)
    self.y = self.ystart + 4 * sin(a)
    self.image_index = self.image_index + 0.1
  end
  frames = frames + 1
  if frames == 30 then print("ready") end
end
)";

double LovePeak(const std::string& love, const std::string& dir, int count)
{
    Child c({love, dir, std::to_string(count)});
    if (!c.Ok() || !c.WaitFor("ready")) return -1;
    // Stepping goes on; the objects are all made by now.
    return c.Reap();
}

struct MemoryFigures
{
    double engine = -1, love = -1;          // bytes per instance
    double enginePeak = -1, lovePeak = -1;  // peak resident bytes on the 10,000-instance room
};

MemoryFigures MeasureMemory()
{
    constexpr int kCount = 10000;
    MemoryFigures f;
    TempDir tmp;
    if (tmp.path.empty()) return f;
    const std::vector<uint8_t> empty = PlainRoom(0), busy = PlainRoom(kCount);
    const std::string emptyFile = tmp.Write("empty.win", empty.data(), empty.size());
    const std::string busyFile = tmp.Write("busy.win", busy.data(), busy.size());
    const std::string love = FindProgram("love");
    if (!love.empty()) {
        tmp.Write("conf.lua", kLoveConf, std::strlen(kLoveConf));
        tmp.Write("main.lua", kLoveMain, std::strlen(kLoveMain));
    } else {
        std::fprintf(stderr, "bench_draw_path: love is not installed; its side is left out\n");
    }
    // Peaks are steady from run to run; the smallest of a few is kept on each side.
    double e0 = -1, e1 = -1, l0 = -1, l1 = -1;
    auto keepLeast = [](double& best, double v) {
        if (v > 0 && (best < 0 || v < best)) best = v;
    };
    for (int i = 0; i < 3; ++i) {
        keepLeast(e0, ProgramPeak(emptyFile));
        keepLeast(e1, ProgramPeak(busyFile));
        if (!love.empty()) {
            keepLeast(l0, LovePeak(love, tmp.path, 0));
            keepLeast(l1, LovePeak(love, tmp.path, kCount));
        }
    }
    f.enginePeak = e1;
    f.lovePeak = l1;
    if (e0 > 0 && e1 > 0) f.engine = (e1 - e0) / kCount;
    if (l0 > 0 && l1 > 0) f.love = (l1 - l0) / kCount;
    return f;
}

struct StartupFigures
{
    double startMs = -1, readMs = -1;  // processor time
};


// The best of several starts of the program in each folder, against the best
// of as many reads of that folder's data file, the folders taken in turn.
std::vector<StartupFigures> MeasureStartup(const std::vector<std::string>& dirs)
{
    std::vector<StartupFigures> figures(dirs.size());
    for (int i = 0; i < 15; ++i) {
        for (size_t d = 0; d < dirs.size(); ++d) {
            StartupFigures& f = figures[d];
            const std::string file = dirs[d] + "/data.win";
            double start = -1;
            {
                Child c({dirs[d] + "/velocara", "-headless", "-game", file});
                if (c.Ok() && c.WaitFor("Entering main loop.")) start = StopAndReadCpuSeconds(c.Pid());
            }
            Child r({"/bin/cat", file});
            const double read = r.Ok() ? r.Finish() : -1;
            if (start > 0 && (f.startMs < 0 || start * 1e3 < f.startMs)) f.startMs = start * 1e3;
            if (read >= 0 && (f.readMs < 0 || read * 1e3 < f.readMs)) f.readMs = read * 1e3;
        }
    }
    return figures;
}

double Ratio(const StartupFigures& f) { return f.readMs > 0 && f.startMs > 0 ? f.startMs / f.readMs : 0.0; }

// The sprite scenes alone (--benchmark_filter=Sprites runs just these).
void Sprites(benchmark::State& state)
{
    SpriteFigures sprites;
    for (auto _ : state)
        sprites = MeasureSprites();
    std::printf("\n%-52s %12s %12s %8s %s\n", "figure", "engine", "SDL2", "ratio", "goal");
    if (!sprites.ok) {
        std::printf("10,000 sprites: the engine or SDL2's software renderer could not be set up\n");
        return;
    }
    for (int s = 0; s < 3; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "10,000 sprites, %s, 1 thread (CPU ms)", kSceneNames[s]);
        std::printf("%-52s %12.2f %12.2f %7.2fx %s\n", name, sprites.engineMs[s][0], sprites.sdlMs[s][0],
                    sprites.ratio[s][0], ">= 2x SDL2");
        std::snprintf(name, sizeof name, "10,000 sprites, %s, 4 threads (wall ms)", kSceneNames[s]);
        std::printf("%-52s %12.2f %12.2f %7.2fx %s\n", name, sprites.engineMs[s][1], sprites.sdlMs[s][1],
                    sprites.ratio[s][1], ">= 2x SDL2");
        state.counters[std::string("x_sdl_") + kSceneNames[s]] = sprites.ratio[s][0];
        state.counters[std::string("x_sdl_threads_") + kSceneNames[s]] = sprites.ratio[s][1];
    }
}
BENCHMARK(Sprites)->Iterations(1)->Unit(benchmark::kSecond);

// One scene's engine frames alone, on one rasteriser thread or the device's default four:
// what a profiler is pointed at (--benchmark_filter=SpriteFrames/0/1 for the opaque scene
// on one thread; 1 blended, 2 turned).
void SpriteFrames(benchmark::State& state)
{
    EngineRig engine;
    if (!engine.Ok()) {
        state.SkipWithError("the engine could not be set up");
        return;
    }
    engine.Use(Scene(state.range(0)));
    host::GpuQueue_SetMaxThreads(static_cast<int>(state.range(1)));
    for (auto _ : state)
        engine.Frame();
    host::GpuQueue_SetMaxThreads(4);
}
BENCHMARK(SpriteFrames)->ArgsProduct({{0, 1, 2}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

void DrawPath(benchmark::State& state)
{
    double roomMs = -1, headless = -1, windowed = -1, windowedGl = -1;
    MemoryFigures memory;
    StartupFigures installed, fromBuild;
    std::string display;
    for (auto _ : state) {
        roomMs = SampleRoomFrameMs();
        headless = IdleShare({}, true, 3.0);
        Xserver x;
        display = x.Display();
        if (!display.empty()) {
            // The window's own device choice (the software device where the only OpenGL is a
            // software rasteriser), then the OpenGL device forced.
            windowed = IdleShare({"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"}, false, 3.0, {"-software"});
            windowedGl = IdleShare({"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"}, false, 3.0, {"-hardware"});
        }
        memory = MeasureMemory();
        const InstalledCopy copy(BuildDir());
        if (!copy.Dir().empty()) {
            const std::vector<StartupFigures> both = MeasureStartup({copy.Dir(), BuildDir()});
            installed = both[0];
            fromBuild = both[1];
        } else {
            fromBuild = MeasureStartup({BuildDir()})[0];
        }
    }
    std::printf("\n%-44s %12s %12s %8s %s\n", "figure", "engine", "peer", "ratio", "goal");
    std::printf("%-44s %12.3f %12s %8s %s\n", "sample room frame, 1280x720 (CPU ms)", roomMs, "-", "-", "< 1.5 ms");
    std::printf("%-44s %11.1f%% %12s %8s %s\n", "idle at 60 fps, headless (share of a core)", headless * 100, "-", "-",
                "< 10%");
    if (!display.empty()) {
        std::printf("%-44s %11.1f%% %12s %8s %s\n", "idle at 60 fps, window on Xvfb", windowed * 100, "-", "-",
                    "< 20%");
        std::printf("%-44s %11.1f%% %12s %8s %s\n", "idle at 60 fps, window on Xvfb, OpenGL", windowedGl * 100, "-",
                    "-", "-");
    } else
        std::printf("idle in a window: no X server could be started (Xvfb); left out\n");
    if (memory.love > 0) {
        std::printf("%-44s %12.0f %12.0f %7.2fx %s\n", "bytes per instance, 10,000 (vs LOVE)", memory.engine,
                    memory.love, memory.engine / memory.love, "< 2x");
        std::printf("%-44s %12.1f %12.1f %7.2fx\n", "peak resident, 10,000 instances (MB)", memory.enginePeak / 1e6,
                    memory.lovePeak / 1e6, memory.enginePeak / memory.lovePeak);
    } else
        std::printf("%-44s %12.0f %12s %8s %s\n", "bytes per instance, 10,000", memory.engine, "-", "-", "< 2x LOVE");
    if (installed.startMs > 0)
        std::printf("%-44s %12.2f %12.2f %7.2fx %s\n", "start-up to main loop vs cat (CPU ms)", installed.startMs,
                    installed.readMs, Ratio(installed), "< 1.5x");
    else
        std::printf("start-up, installed copy: the program could not be copied to a folder of its own; left out\n");
    std::printf("%-44s %12.2f %12.2f %7.2fx\n", "  the same, from the build folder", fromBuild.startMs,
                fromBuild.readMs, Ratio(fromBuild));
    state.counters["room_ms"] = roomMs;
    state.counters["idle_headless"] = headless;
    state.counters["idle_window"] = windowed;
    state.counters["idle_window_gl"] = windowedGl;
    state.counters["bytes_per_instance"] = memory.engine;
    state.counters["x_love_bytes"] = memory.love > 0 ? memory.engine / memory.love : 0.0;
    state.counters["x_read"] = Ratio(installed);
    state.counters["x_read_build_folder"] = Ratio(fromBuild);
}
BENCHMARK(DrawPath)->Iterations(1)->Unit(benchmark::kSecond);

// The bytes per instance alone (--benchmark_filter=InstanceMemory), for
// bench/compare.py and for a look at the memory after a change.
void InstanceMemory(benchmark::State& state)
{
    MemoryFigures memory;
    for (auto _ : state)
        memory = MeasureMemory();
    std::printf("\nbytes per instance, 10,000: %.0f (LOVE %.0f); peak resident %.1f MB (LOVE %.1f MB)\n",
                memory.engine, memory.love, memory.enginePeak / 1e6, memory.lovePeak / 1e6);
    state.counters["bytes_per_instance"] = memory.engine;
    state.counters["love_bytes_per_instance"] = memory.love;
    state.counters["x_love_bytes"] = memory.love > 0 ? memory.engine / memory.love : 0.0;
}
BENCHMARK(InstanceMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
