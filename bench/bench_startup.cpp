// The program's start-up on the sample data file.
//
// BM_StartupVsRead: from starting the process to "Entering main loop." on its
// output, against a process that only reads the same file (cat), both from a
// copy of the program and its files in a folder of their own, as installed;
// the program is stopped once it has printed, and its processor time read
// while it stands. Wall times, and the processor time both processes used ("cpu"),
// which a loaded machine disturbs less. "x_read" is the program's processor
// time over the reader's: the median of the rounds' ratios.
// BM_StartupInProcess: the engine's own start-up on the same file in the
// in-process harness (no process start, no dynamic loading), against reading
// the file (the sample game's code linked in); the game starts on the file
// itself, as the program does. Start-up should stay under 15 ms.
// BM_StartupToTitleRoom: the sample game itself, in process on the test clock,
// both ends in one run against reading the file: "x_read_main" is the start-up
// to the main loop over the read (the goal is under 1.5), "x_read" the start-up
// to the first frame drawn in the title room (room 0 with the controller's
// initialisation, then room 1) over the read (the goal is under 2). "faults"
// counts the page faults of the start-up to the title room's first frame.
// Both leave out the save area's first start, which writes the settings file
// ("first_ms", its wall time).
#include "Code/Code_Conversion.h"
#include "Code/CompiledGameLink.h"
#include "InstalledCopy.h"
#include "ProcessCpu.h"
#include "SaveArea.h"
#include "Variable/Variable_BuiltIn.h"
#include "support/Harness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The programs the benchmarks start, and the game in process, write their
// settings here rather than into the user's save area.
const BenchSaveArea kSaveArea;

std::string BuildDir()
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string exe(buf.data(), static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct ProcessTime
{
    double wall = -1;  // seconds; negative when the process failed or never printed the text
    double cpu = 0;
    long faults = 0;  // page faults up to the process's end (for the program, until it was stopped)
};

// Starts argv with its output on a pipe and reads until `until` appears (or,
// when empty, to the end).
ProcessTime TimeProcess(const std::vector<std::string>& args, const std::string& until)
{
    ProcessTime result;
    int out[2];
    if (pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double t0 = Now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return result;
    }
    // The reader drains the pipe a pipe's worth at a time and keeps only what
    // it looks for: a slow reader would leave the writer blocked on a full
    // pipe, switching back and forth, and count that against the reader.
    std::string text;
    static char buf[65536];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (until.empty()) result.wall = Now() - t0;
            break;
        }
        if (until.empty()) continue;
        text.append(buf, static_cast<size_t>(n));
        if (text.find(until) != std::string::npos) {
            result.wall = Now() - t0;
            result.cpu = StopAndReadCpuSeconds(pid);
            break;
        }
    }
    close(out[0]);
    if (!until.empty()) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.faults = usage.ru_minflt + usage.ru_majflt;
    if (until.empty())
        result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return result;
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}


void BM_StartupVsRead(benchmark::State& state)
{
    // From an installed copy where one can be made, else from the build folder.
    const InstalledCopy copy(BuildDir());
    const std::string dir = copy.Dir().empty() ? BuildDir() : copy.Dir();
    const std::string game = dir + "/data.win";
    const std::vector<std::string> program = {dir + "/velocara", "-headless", "-game", game};
    const std::vector<std::string> reader = {"/bin/cat", game};
    // The save area's first start, which writes the settings file, is left
    // out (as in BM_StartupToTitleRoom); its wall time is "first_ms".
    const ProcessTime first = TimeProcess(program, "Entering main loop.");
    double start = 0, read = 0, faults = 0;
    // Each round runs the two one after the other, so the load of a shared
    // machine falls on both alike; the figure is the median of the rounds'
    // ratios, which one disturbed round does not move ("x_read_best" sets
    // each side's best round against the other's).
    std::vector<double> startCpu, readCpu, ratios;
    for (auto _ : state) {
        const ProcessTime s = TimeProcess(program, "Entering main loop.");
        const ProcessTime r = TimeProcess(reader, "");
        if (s.wall < 0 || r.wall < 0) {
            state.SkipWithError("velocara or data.win missing beside the benchmark (build the velocara target)");
            return;
        }
        start += s.wall;
        read += r.wall;
        startCpu.push_back(s.cpu);
        readCpu.push_back(r.cpu);
        if (r.cpu > 0) ratios.push_back(s.cpu / r.cpu);
        faults += double(s.faults);
        state.SetIterationTime(s.wall);
    }
    const double n = static_cast<double>(state.iterations());
    const double bestStart = *std::min_element(startCpu.begin(), startCpu.end());
    const double bestRead = *std::min_element(readCpu.begin(), readCpu.end());
    state.counters["first_ms"] = first.wall * 1e3;
    state.counters["start_ms"] = start / n * 1e3;
    state.counters["read_ms"] = read / n * 1e3;
    state.counters["start_cpu_ms"] = Median(startCpu) * 1e3;
    state.counters["read_cpu_ms"] = Median(readCpu) * 1e3;
    state.counters["faults"] = faults / n;
    state.counters["x_read"] = Median(ratios);
    state.counters["x_read_best"] = bestRead > 0 ? bestStart / bestRead : 0.0;
    state.counters["installed_copy"] = copy.Dir().empty() ? 0 : 1;
}
BENCHMARK(BM_StartupVsRead)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads the whole file into memory, as a program that only reads it would;
// returns its size (0 when it cannot be read).
size_t ReadWhole(const std::string& path)
{
    // One read() of the whole file into a buffer of its size, the fastest a plain
    // reader can do, not a byte-at-a-time stream loop.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return 0;
    }
    std::vector<uint8_t> image(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < image.size()) {
        const ssize_t n = read(fd, image.data() + got, image.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(image.data());
    return got;
}

void BM_StartupInProcess(benchmark::State& state)
{
    const std::string game = BuildDir() + "/data.win";
    // The sample game's code entries are the compiled game's functions.
    CompiledGameLink_SetSource(CompiledGame_GetLink);
    double start = 0, startCpu = 0, read = 0;
    for (auto _ : state) {
        const double r0 = Now();
        if (ReadWhole(game) == 0) {
            state.SkipWithError("data.win missing beside the benchmark");
            return;
        }
        read += Now() - r0;
        Harness h;
        const double t0 = Now();
        const double c0 = ThreadSeconds();
        const bool ok = h.StartGameFile(game);
        startCpu += ThreadSeconds() - c0;
        const double wall = Now() - t0;
        start += wall;
        state.SetIterationTime(wall);
        if (!ok) {
            state.SkipWithError(h.Output().c_str());
            return;
        }
        h.Stop();
    }
    CompiledGameLink_SetSource(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["start_ms"] = start / n * 1e3;
    state.counters["start_cpu_ms"] = startCpu / n * 1e3;
    state.counters["read_ms"] = read / n * 1e3;
}
BENCHMARK(BM_StartupInProcess)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Page faults this thread has taken so far (minor and major).
long ThreadFaults()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return usage.ru_minflt + usage.ru_majflt;
}

int CurrentRoom()
{
    RValue out;
    if (!Variable_GetValue(nullptr, Variable_BuiltIn_Find("room"), ARRAY_INDEX_NONE, &out)) return -1;
    const int room = int(RValue_ToReal(&out));
    RValue_Free(&out);
    return room;
}

// One start of the sample game in process, to the first frame drawn in its
// title room.
struct TitleStart
{
    bool ok = false;
    double wall = 0, cpu = 0, toMainLoop = 0;  // seconds
    long faults = 0;
    std::string why;  // the game's output when it did not get there
};

TitleStart StartToTitleRoom(const std::string& game)
{
    TitleStart t;
    Harness h;
    h.RecordPhases(false);
    const long f0 = ThreadFaults();
    const double t0 = Now();
    const double c0 = ThreadSeconds();
    const bool started = h.StartGameFile(game);
    t.toMainLoop = Now() - t0;
    int frames = 0;
    while (started && CurrentRoom() != 1 && frames < 30)
        frames += h.RunFrames(1);
    if (started && CurrentRoom() == 1) h.RunFrames(1);
    t.cpu = ThreadSeconds() - c0;
    t.wall = Now() - t0;
    t.faults = ThreadFaults() - f0;
    t.ok = started && frames < 30;
    if (!t.ok) {
        t.why = h.Output();
        return t;
    }
    h.Stop();
    return t;
}

void BM_StartupToTitleRoom(benchmark::State& state)
{
    const std::string game = BuildDir() + "/data.win";
    const BenchSaveArea save;
    if (!save.Ok()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    CompiledGameLink_SetSource(CompiledGame_GetLink);
    // The first start in an empty save area writes the settings file and waits
    // for the disk to keep it (a sync, as every file the game writes): once in
    // a player's life, and as long as the disk takes. It is reported alone
    // ("first_ms"); the figures are the starts that read the file back, as
    // every later start does.
    const TitleStart first = StartToTitleRoom(game);
    if (!first.ok) {
        state.SkipWithError(("the title room was not reached: " + first.why).c_str());
        CompiledGameLink_SetSource(nullptr);
        return;
    }
    double start = 0, read = 0, startCpu = 0, toMainLoop = 0, faults = 0;
    for (auto _ : state) {
        const double r0 = Now();
        if (ReadWhole(game) == 0) {
            state.SkipWithError("data.win missing beside the benchmark");
            break;
        }
        read += Now() - r0;
        const TitleStart t = StartToTitleRoom(game);
        start += t.wall;
        startCpu += t.cpu;
        toMainLoop += t.toMainLoop;
        faults += double(t.faults);
        state.SetIterationTime(t.wall);
        if (!t.ok) {
            state.SkipWithError(("the title room was not reached: " + t.why).c_str());
            break;
        }
    }
    CompiledGameLink_SetSource(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["first_ms"] = first.wall * 1e3;
    state.counters["start_ms"] = start / n * 1e3;
    state.counters["read_ms"] = read / n * 1e3;
    state.counters["start_cpu_ms"] = startCpu / n * 1e3;
    state.counters["main_ms"] = toMainLoop / n * 1e3;
    state.counters["faults"] = faults / n;
    state.counters["x_read_main"] = read > 0 ? toMainLoop / read : 0.0;
    state.counters["x_read"] = read > 0 ? start / read : 0.0;
}
BENCHMARK(BM_StartupToTitleRoom)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
