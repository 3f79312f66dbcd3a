// The sample game left idle at 60 frames a second, as a process, against peers
// that do as little, side by side in one run (the sides take turns, each round
// every side once; each side's median round is kept):
//
// - headless, in the title room: the program's share of a core, against LOVE's
//   empty loop (no window, no graphics) where love is installed;
// - in a window on a private X server (Xvfb), in the title room and in a level
//   room: against a plain SDL2 program presenting a still 1280 x 720 frame
//   (bench/peer/SdlStillFrame.cpp). The level room is reached as a player does:
//   a save file whose room is the level, then [Space] on the title (sent with
//   xdotool, when installed).
//
// Shares are processor time (all the process's threads) over wall time; ratios
// are the program's over its peer's, lower is better. Xvfb, xdotool and love
// are looked up on the PATH; a part whose program is missing says so.
#include "ProcessCpu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string BuildDir()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string exe(buf.data(), static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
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

// A child process with its standard output on a pipe, its environment the
// benchmark's with some variables set; killed when it goes out of scope.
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
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) {
                return var.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            });
            if (!replaced) env.push_back(var);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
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
    ~Child() { Stop(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Ok() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool Alive() const { return m_pid > 0 && kill(m_pid, 0) == 0; }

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
    const std::string& Text() const { return m_text; }

    // Ends it (an X server wants SIGTERM, to remove its lock) and waits for it.
    void Stop(int signal)
    {
        if (m_pid <= 0) return;
        kill(m_pid, signal);
        if (m_out >= 0) close(m_out);
        m_out = -1;
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A running process's share of a core over the next `seconds`; negative when it
// ended meanwhile.
double ShareOver(const Child& c, double seconds)
{
    const double c0 = ProcessCpuSeconds(c.Pid()), t0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double c1 = ProcessCpuSeconds(c.Pid()), t1 = Now();
    if (!c.Alive()) return -1;
    return (c1 - c0) / (t1 - t0);
}

constexpr double kSettle = 1.0;    // seconds from start (or a room change) to the measurement
constexpr double kMeasure = 3.0;  // seconds measured

// A save area of its own for each run: the program's settings, and its first save
// slot where a room is wanted.
class SaveArea
{
public:
    explicit SaveArea(int room = -1)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_idle_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        if (room < 0) return;
        std::error_code error;
        std::filesystem::create_directories(m_dir + "/Velocara", error);
        std::ofstream save(m_dir + "/Velocara/Velocara_Save_1.ini");
        save << "[Player]\nsaveroom=\"" << room << ".000000\"\nsavex=\"0.000000\"\nsavey=\"0.000000\"\n"
             << "prevroom=\"-1.000000\"\n";
    }
    ~SaveArea()
    {
        std::error_code error;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, error);
    }
    SaveArea(const SaveArea&) = delete;
    SaveArea& operator=(const SaveArea&) = delete;
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

// The first level room of the sample game.
constexpr int kLevelRoom = 11;

// The program idle, headless or in a window on `display`; in the level room when
// `level` is set (with xdotool at `xdotool`). Negative on failure.
double ProgramShare(const std::string& display, bool level, const std::string& xdotool)
{
    const SaveArea save(level ? kLevelRoom : -1);
    if (save.Dir().empty()) return -1;
    const std::string dir = BuildDir();
    std::vector<std::string> args = {dir + "/velocara"};
    std::vector<std::string> env = {"XDG_DATA_HOME=" + save.Dir()};
    if (display.empty()) {
        args.push_back("-headless");
    } else {
        args.push_back("-software");
        env.push_back("DISPLAY=" + display);
        env.push_back("SDL_AUDIODRIVER=dummy");
    }
    args.insert(args.end(), {"-game", dir + "/data.win"});
    Child c(args, env);
    if (!c.Ok() || !c.WaitFor("Entering main loop.")) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    if (level) {
        // [Space] on the title (once it takes keys) opens the first save slot, in the level.
        std::this_thread::sleep_for(std::chrono::duration<double>(2 * kSettle));
        Child key({xdotool, "search", "--sync", "--pid", std::to_string(c.Pid()), "--name", "", "key", "--window", "%@", "space"},
                  {"DISPLAY=" + display});
        if (!key.Ok()) return -1;
        key.WaitFor("\n");
        std::this_thread::sleep_for(std::chrono::duration<double>(2 * kSettle));
    }
    return ShareOver(c, kMeasure);
}

double SdlPeerShare(const std::string& display)
{
    Child c({BuildDir() + "/sdl_still_frame"}, {"DISPLAY=" + display});
    if (!c.Ok() || !c.WaitFor("ready")) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    return ShareOver(c, kMeasure);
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
const char* kLoveMain = R"(io.stdout:setvbuf("no")
print("ready")
function love.update(dt) end
)";

double LoveShare(const std::string& love, const std::string& dir)
{
    Child c({love, dir});
    if (!c.Ok() || !c.WaitFor("ready")) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
    return ShareOver(c, kMeasure);
}

double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Idle(benchmark::State& state)
{
    constexpr int kRounds = 3;
    std::vector<double> headless, love, peer, title, level;
    std::string display;
    const std::string loveProgram = FindProgram("love"), xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool");
    for (auto _ : state) {
        const SaveArea loveDir;
        if (!loveProgram.empty()) {
            std::ofstream(loveDir.Dir() + "/conf.lua") << kLoveConf;
            std::ofstream(loveDir.Dir() + "/main.lua") << kLoveMain;
        }
        std::unique_ptr<Child> x;
        if (!xvfb.empty()) {
            x = std::make_unique<Child>(
                std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
            if (x->Ok() && x->WaitFor("\n")) display = ":" + x->Text().substr(0, x->Text().find('\n'));
        }
        for (int round = 0; round < kRounds; ++round) {
            headless.push_back(ProgramShare({}, false, {}));
            if (!loveProgram.empty()) love.push_back(LoveShare(loveProgram, loveDir.Dir()));
            if (display.empty()) continue;
            peer.push_back(SdlPeerShare(display));
            title.push_back(ProgramShare(display, false, {}));
            if (!xdotool.empty()) level.push_back(ProgramShare(display, true, xdotool));
        }
        if (x) x->Stop(SIGTERM);
    }
    const double h = Median(headless), l = Median(love), p = Median(peer), t = Median(title), v = Median(level);
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    std::printf("\n%-48s %10s %10s %8s %s\n", "idle at 60 fps (share of a core)", "engine", "peer", "ratio", "goal");
    std::printf("%-48s %9.2f%% %9.2f%% %7.2fx %s\n", "headless, title room (peer: LOVE's empty loop)", h * 100,
                l * 100, ratio(h, l), "<= 1% of a core");
    if (loveProgram.empty()) std::printf("  love is not installed: its side is left out\n");
    if (display.empty()) {
        std::printf("in a window: no X server could be started (Xvfb); left out\n");
    } else {
        std::printf("%-48s %9.2f%% %9.2f%% %7.2fx %s\n", "window on Xvfb, title room (peer: SDL2 still)", t * 100,
                    p * 100, ratio(t, p), "<= 1.0x");
        if (xdotool.empty())
            std::printf("  xdotool is not installed: the level room is left out\n");
        else
            std::printf("%-48s %9.2f%% %9.2f%% %7.2fx %s\n", "window on Xvfb, level room (peer: SDL2 still)",
                        v * 100, p * 100, ratio(v, p), "<= 1.0x");
    }
    state.counters["idle_headless"] = h;
    state.counters["idle_love"] = l;
    state.counters["x_love_idle"] = ratio(h, l);
    state.counters["idle_window_title"] = t;
    state.counters["idle_window_level"] = v;
    state.counters["idle_sdl_still"] = p;
    state.counters["x_sdl_title"] = ratio(t, p);
    state.counters["x_sdl_level"] = ratio(v, p);
}
BENCHMARK(Idle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
