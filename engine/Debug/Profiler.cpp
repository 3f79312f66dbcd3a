// The profiler's tree grows by call path: a section opened under another
// becomes that node's child, so the same built-in called from two scripts has
// two nodes, merged again only in the text report. The time spent opening
// sections is measured and left out of every time the profiler reports.
#include "Debug/Profiler.h"

#include "Buffer/IBuffer.h"
#include "Code/Code_Function.h"
#include "Code/Code_Script.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Function/Function_OS.h"
#include "IO/LoadSave.h"
#include "Option/Option_Main.h"
#include "Runner/Main.h"
#include "Support/Support_FileM.h"
#include "host/clock/Clock.h"
#include "host/fs/Fs.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

// Times nested sections by call path and gathers per-frame totals, which leave as a text report or
// through Serialise. BeginFrame decides whether a frame is profiled; while it is, Push finds or
// adds a node under the current one and Pop charges the elapsed time to it. All state sits in
// g_State, where nodes refer to each other by index and node 0 is the root. Init must run first,
// since Push does nothing without a root. The running overhead is subtracted from each clock
// reading, so the cost of Push does not appear in section, step or frame times.
bool g_bProfilingActive = false;
uint64_t g_ProfilerPreviousOverhead = 0;

namespace {

// An open section on the stack. It holds the node's index, not a pointer, because the node vector
// may reallocate while the section is open.
struct ProfileSection
{
    int32_t kind = 0;
    int32_t id = 0;
    int32_t node = 0;
    // Clock value with the overhead so far already subtracted; comparable only with readings
    // corrected the same way in the same frame.
    uint64_t start = 0;
};

struct State
{
    // Microseconds spent inside Push since BeginFrame, which sets it back to zero.
    uint64_t overhead = 0;
    std::vector<ProfileSection> stack;
    std::vector<ProfileNode> nodes;
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    // True from an active BeginFrame to EndFrame; Serialise refuses to write while it is set, as
    // the tree is still changing.
    bool inFrame = false;
    bool capture = false;
    bool dumpToFile = false;
    std::string dumpName;
    // Clock time of the last periodic dump; 0 means the interval has not started to run.
    uint64_t lastDump = 0;
    std::vector<std::string> codeNames;
    bool codeNamesBuilt = false;
    int32_t interval = 0;
    int32_t frames = 0;
    // Uncorrected clock time of the last profiled BeginFrame; 0 means there is none to measure
    // wall time from.
    uint64_t frameStart = 0;
    uint64_t totalFrame = 0;
    // Time from one BeginFrame to the next, so unlike totalFrame it includes waits between frames
    // and the profiler's own overhead.
    uint64_t totalWall = 0;
    uint64_t stepStart = 0;
    uint64_t totalStep = 0;
    uint64_t lastStep = 0;
    // Node under which the next Push looks for its child; 0 is the root.
    int32_t current = 0;
    // Per-frame samples waiting for Serialise, which empties them; Reset leaves them alone.
    std::vector<uint32_t> captureWords;
};

State g_State;

// Indexed by stage id, so the order must match ProfileStage: entry 21 is "DoAStep" for
// kStageDoAStep. Ids that the enum leaves out, such as 14, still need their entry here.
const char* const kStageNames[kStageCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

const char* const kPlatformNames[] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP",
};

uint64_t Now() { return uint64_t(Timing_Time()); }

// The mask keeps a negative or oversized id out of the kind bits. Kind 6 with id 21 gives
// 0x60000015.
uint32_t KeyOf(int32_t kind, int32_t id) { return uint32_t(kind) << 28 | (uint32_t(id) & 0x0FFFFFFFu); }
// The decimal form of a key sent to the debugger: kind 6 with id 21 becomes 600021.
uint32_t KeyCode(uint32_t key) { return (key >> 28) * 100000u + (key & 0x0FFFFFFFu); }

void AddRoot()
{
    g_State.nodes.clear();
    g_State.nodes.reserve(128);
    g_State.nodes.push_back(ProfileNode());
    g_State.current = 0;
}

// Searches only the children of the current node, which is what makes nodes distinct per call
// path. A new node goes to the end of the sibling list, so siblings stay in the order they were
// first entered.
int32_t FindOrAddChild(int32_t kind, int32_t id)
{
    std::vector<ProfileNode>& nodes = g_State.nodes;
    const uint32_t key = KeyOf(kind, id);
    int32_t last = -1;
    for (int32_t at = nodes[size_t(g_State.current)].firstChild; at != -1; at = nodes[size_t(at)].nextSibling) {
        if (nodes[size_t(at)].key == key) return at;
        last = at;
    }
    ProfileNode node;
    node.key = key;
    // This may move every node, so the links below are made by index afterwards and no reference
    // to a node may be held across it.
    nodes.push_back(node);
    const int32_t added = int32_t(nodes.size()) - 1;
    if (last == -1)
        nodes[size_t(g_State.current)].firstChild = added;
    else
        nodes[size_t(last)].nextSibling = added;
    return added;
}

// Drops the counts and the tree together. The stack has to go too, since its entries hold indexes
// into the old tree.
void Reset()
{
    g_State.frames = 0;
    g_State.totalFrame = 0;
    g_State.totalStep = 0;
    g_State.totalWall = 0;
    g_State.stack.clear();
    AddRoot();
}

// Appends one frame as a three-word header (frame time, step time, node count), followed by three
// words per node unless only the root exists.
void AppendSamples(uint64_t frameTime)
{
    State& s = g_State;
    const uint32_t n = uint32_t(s.nodes.size());
    s.captureWords.push_back(uint32_t(frameTime));
    s.captureWords.push_back(uint32_t(s.lastStep));
    s.captureWords.push_back(n);
    if (n <= 1) return;
    for (ProfileNode& node : s.nodes) {
        s.captureWords.push_back(KeyCode(node.key));
        s.captureWords.push_back(node.frameTime);
        // Cleared once sampled, so the next sample holds only the time added since this one.
        node.frameTime = 0;
        // Next sibling in the high half, first child in the low half; a missing link of -1 becomes
        // 0xFFFF. Sibling 5 with no child gives 0x0005FFFF.
        s.captureWords.push_back((uint32_t(node.nextSibling) & 0xFFFFu) << 16 | (uint32_t(node.firstChild) & 0xFFFFu));
    }
}

// Each number travels as a double, which holds any 32-bit integer exactly; the type argument
// selects the form written.
void WriteValue(IBuffer* buffer, int type, double value)
{
    RValue v = RValue_Real(value);
    buffer->Write(type, &v);
}

}  // namespace

void Profiler::Init(const char* dumpFile, int dumpIntervalSeconds)
{
    State& s = g_State;
    s = State();
    s.initialised = true;
    s.dumpToFile = dumpFile != nullptr && *dumpFile != '\0';
    // Samples are kept only when no report file was asked for.
    s.capture = !s.dumpToFile && !g_GameInfo.newerModel;
    s.interval = dumpIntervalSeconds;
    s.stack.reserve(10);
    g_bProfilingActive = false;
    AddRoot();
    if (s.capture) s.captureWords.reserve(32768);
    if (s.dumpToFile) {
        s.enabled = true;
        // A bare file name is resolved to the write location; a name with a folder is used as
        // given.
        if (Support_FilenamePath(dumpFile).empty())
            LoadSave_ResolveWritePath(s.dumpName, dumpFile);
        else
            s.dumpName = dumpFile;
    }
}

// The only place that turns profiling on, so enabling or resuming in mid-frame waits for the next
// frame.
void Profiler::BeginFrame()
{
    State& s = g_State;
    if (!s.enabled || s.paused) {
        g_bProfilingActive = false;
        // Forgets the last start, so that time spent disabled or paused is not added to the wall
        // total on resuming.
        s.frameStart = 0;
        return;
    }
    g_bProfilingActive = true;
    s.inFrame = true;
    // Saved before the reset below, while it still holds the finished frame's overhead.
    g_ProfilerPreviousOverhead = s.overhead;
    s.overhead = 0;
    s.stack.clear();
    s.current = 0;
    const uint64_t now = Now();
    if (s.frameStart != 0) s.totalWall += now - s.frameStart;
    s.frameStart = now;
}

void Profiler::EndFrame()
{
    State& s = g_State;
    s.inFrame = false;
    // A frame during which profiling was switched off is not counted, as its times would be
    // partial.
    if (!g_bProfilingActive) return;
    ++s.frames;
    const uint64_t now = Now();
    const uint64_t frameTime = now - s.overhead - s.frameStart;
    s.totalFrame += frameTime;
    if (s.capture) AppendSamples(frameTime);
    if (s.dumpToFile && s.interval > 0) {
        // The first profiled frame only starts the interval, so the first periodic report comes
        // after a full interval.
        if (s.lastDump == 0) s.lastDump = now;
        if (now - s.lastDump > uint64_t(s.interval) * 1000000u) {
            DumpToFile();
            s.lastDump = now;
        }
    }
}

void Profiler::BeginStep()
{
    // Read before the Push; the overhead that Push adds is then taken off again in EndStep.
    g_State.stepStart = Now() - g_State.overhead;
    g_State.lastStep = 0;
    Push(kProfileStage, kStageDoAStep);
}

void Profiler::EndStep()
{
    Pop();
    g_State.lastStep = Now() - g_State.overhead - g_State.stepStart;
    g_State.totalStep += g_State.lastStep;
}

// The clock is read before and after the bookkeeping, and the difference goes to the overhead.
// With t0 = 1000, t1 = 1010 and no earlier overhead, start becomes 1000. A Pop at 1110, after
// nested pushes costing 5, yields 1110 - 15 - 1000 = 95: the 100 that passed less the nested 5.
void Profiler::Push(int32_t kind, int32_t id)
{
    State& s = g_State;
    if (s.nodes.empty()) return;  // not initialised
    const uint64_t t0 = Now();
    const int32_t node = FindOrAddChild(kind, id);
    s.current = node;
    // The start is filled in after t1, so that growing the stack also counts as overhead.
    s.stack.push_back({kind, id, node, 0});
    const uint64_t t1 = Now();
    s.overhead += t1 - t0;
    s.stack.back().start = t1 - s.overhead;
}

// The clock is read first, to keep this method's own work out of the section being closed.
void Profiler::Pop()
{
    State& s = g_State;
    const uint64_t now = Now();
    // BeginFrame and Reset clear the stack, so a section opened before them may find nothing to
    // close.
    if (s.stack.empty()) return;
    const ProfileSection top = s.stack.back();
    s.stack.pop_back();
    const uint32_t elapsed = uint32_t(now - s.overhead - top.start);
    ProfileNode& node = s.nodes[size_t(top.node)];
    node.calls += 1;
    node.totalTime += elapsed;
    node.frameTime += elapsed;
    s.current = s.stack.empty() ? 0 : s.stack.back().node;
}

// Switching off acts at once. Sections already open still close correctly, because ProfileScope
// remembers whether it pushed.
void Profiler::SetEnabled(bool on)
{
    g_State.enabled = on;
    if (!on) g_bProfilingActive = false;
}

void Profiler::SetPaused(bool on)
{
    g_State.paused = on;
    if (on) g_bProfilingActive = false;
}

void Profiler::Serialise(IBuffer* buffer)
{
    State& s = g_State;
    if (buffer == nullptr) return;
    // A lone zero frame count is the whole answer here, and nothing is reset, so the data stays
    // for a later request.
    if (s.inFrame || s.frames == 0) {
        WriteValue(buffer, eBuffer_S32, 0);
        return;
    }
    WriteValue(buffer, eBuffer_S32, s.frames);
    WriteValue(buffer, eBuffer_F32, double(float(double(s.totalFrame) / 1000.0)));
    WriteValue(buffer, eBuffer_F32, double(float(double(s.totalStep) / 1000.0)));
    WriteValue(buffer, eBuffer_F32, double(float(double(s.totalWall) / 1000.0)));
    const int n = int(s.nodes.size());
    WriteValue(buffer, eBuffer_S32, n);
    // With only the root there is nothing to describe; the reader must make the same test on the
    // count just written.
    if (n > 1) {
        for (const ProfileNode& node : s.nodes) {
            WriteValue(buffer, eBuffer_U32, KeyCode(node.key));
            WriteValue(buffer, eBuffer_U32, double(uint32_t(node.calls)));
            WriteValue(buffer, eBuffer_U32, double(uint32_t(node.totalTime)));
            WriteValue(buffer, eBuffer_S32, node.firstChild);
            WriteValue(buffer, eBuffer_S32, node.nextSibling);
        }
    }
    WriteValue(buffer, eBuffer_U32, s.capture ? 1 : 0);
    if (s.capture) {
        buffer->WriteBlock(s.captureWords.data(), 4, int64_t(s.captureWords.size()));
        s.captureWords.clear();
    }
    Reset();
}

// Code names exist only after the first DumpToFile has gathered them; until then a code key gives
// "<?>".
std::string Profiler::NameOf(uint32_t key)
{
    const int32_t kind = int32_t(key >> 28);
    const int32_t id = int32_t(key & 0x0FFFFFFFu);
    if (kind == kProfileStage && id < kStageCount) return std::string("[") + kStageNames[id] + "]";
    if (kind == kProfileBuiltin) {
        const BuiltinFunctionRow* row = Function_GetRow(id);
        if (row != nullptr) return row->name;
    }
    if (kind == kProfileCode && size_t(id) < g_State.codeNames.size() && !g_State.codeNames[size_t(id)].empty())
        return g_State.codeNames[size_t(id)];
    return "<?>";
}

void Profiler::DumpToFile()
{
    State& s = g_State;
    g_pDebugConsole->Output("Dumping profile data to %s\n", s.dumpName.c_str());
    // Gathered once, at the first report, and kept until Init or Shutdown.
    if (!s.codeNamesBuilt) {
        s.codeNamesBuilt = true;
        s.codeNames.assign(size_t(std::max(g_TotalCodeBlocks, 0)), std::string());
        for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_next)
            if (code->m_codeIndex >= 0 && size_t(code->m_codeIndex) < s.codeNames.size() && code->m_name)
                s.codeNames[size_t(code->m_codeIndex)] = code->m_name;
    }
    struct Merged
    {
        uint32_t key;
        uint64_t calls;
        uint64_t time;
    };
    std::map<uint32_t, Merged> byKey;
    // Starts past the root, whose key of 0 would otherwise be merged with built-in 0. Times
    // include those of child sections, so the rows overlap and do not add up to the frame total.
    for (size_t i = 1; i < s.nodes.size(); ++i) {
        Merged& m = byKey.try_emplace(s.nodes[i].key, Merged{s.nodes[i].key, 0, 0}).first->second;
        m.calls += s.nodes[i].calls;
        m.time += s.nodes[i].totalTime;
    }
    std::vector<Merged> merged;
    for (const auto& entry : byKey) merged.push_back(entry.second);
    std::sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) { return a.time > b.time; });

    std::string text;
    char line[1024];
    // The argument is evaluated before the body runs, so the snprintf in each call has already
    // filled the line that is appended.
    auto add = [&](int written) {
        (void)written;
        text += line;
        text += '\n';
    };
    const int os = int(OS_GetType());
    const int platforms = int(sizeof kPlatformNames / sizeof kPlatformNames[0]);
    add(std::snprintf(line, 1022, "%s (%s)\n", g_GameFile.c_str(),
                      os >= 0 && os < platforms ? kPlatformNames[os] : "?"));
    add(std::snprintf(line, 1022, "%-30s %d", "Frame Count:", s.frames));
    const float frameMs = float(double(s.totalFrame) / 1000.0);
    const float stepMs = float(double(s.totalStep) / 1000.0);
    add(std::snprintf(line, 1022, "%-30s %d", "Frame total ms:", int(frameMs)));
    add(std::snprintf(line, 1022, "%-30s %.2f", "Average frame time(ms):", double(frameMs / float(s.frames))));
    add(std::snprintf(line, 1022, "%-30s %.2f", "Average step time(ms):", double(stepMs / float(s.frames))));
    line[0] = '\0';
    add(0);
    add(std::snprintf(line, 1022, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME"));
    const double milli = double(0.001f);
    for (const Merged& m : merged) {
        // Microseconds to milliseconds: 12000 over 4 frames and 8 calls gives 3.000 per frame,
        // 1.500 per call and 2.000 calls per frame.
        const float perFrame = float(double(m.time) / double(s.frames) * milli);
        const float perCall = float(double(m.time) / double(m.calls) * milli);
        const float callsPerFrame = float(double(m.calls) / double(s.frames));
        add(std::snprintf(line, 1022, "%-50s %-12.3f %-12.3f %.3f", NameOf(m.key).c_str(), double(perFrame),
                          double(perCall), double(callsPerFrame)));
    }
    // Written whole under a temporary name, so a reader never sees half a report.
    if (!host::Fs_Host().WriteFileAtomic(s.dumpName, text.data(), text.size()))
        g_pDebugConsole->Output("...FAILED to open file\n");
}

// Writes a report whatever the interval, and must come before Shutdown, which clears the file
// name.
void Profiler::DumpAtExit()
{
    if (g_State.initialised && g_State.dumpToFile && !g_State.dumpName.empty()) DumpToFile();
}

void Profiler::Shutdown()
{
    if (!g_State.initialised) return;
    // Leaves no nodes, so a later Push returns early until Init runs again.
    g_State = State();
    g_bProfilingActive = false;
}

int Profiler::NodeCount() { return int(g_State.nodes.size()); }
const ProfileNode* Profiler::Node(int index)
{
    return index >= 0 && size_t(index) < g_State.nodes.size() ? &g_State.nodes[size_t(index)] : nullptr;
}
int Profiler::FrameCount() { return g_State.frames; }
bool Profiler::Enabled() { return g_State.enabled; }
bool Profiler::Capturing() { return g_State.capture; }
const std::string& Profiler::DumpFileName() { return g_State.dumpName; }
