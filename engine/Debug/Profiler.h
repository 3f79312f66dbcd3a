// The profiler: a tree of timed sections (engine stages, code runs and
// built-in calls), one node per call path, with frame and step totals. Its
// results leave as a text report file and as a packed summary for the remote
// debugger. Off unless "-profiledump" or the debugger asks for it.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;

// Tested by every instrumented call site before it opens or closes a section.
extern bool g_bProfilingActive;
// The previous frame's profiler overhead (µs), left out of the frame clock.
extern uint64_t g_ProfilerPreviousOverhead;

enum ProfileKind : int32_t
{
    kProfileBuiltin = 0,
    kProfileCode = 1,
    kProfileStage = 6,
};

enum ProfileStage : int32_t
{
    kStageHandleCollision = 0,
    kStageCollisionInstance = 1,
    kStageComputeBoundingBox = 2,
    kStagePreciseCollision = 3,
    kStageHandleStep = 4,
    kStageHandleInstanceMovement = 5,
    kStagePhysicsWorldUpdate = 6,
    kStageUpdateActiveLists = 7,
    kStageHandleAlarm = 8,
    kStageHandleMouse = 9,
    kStageHandleOther = 10,
    kStageParticleSystemUpdateAll = 11,
    kStageDrawRoom = 12,
    kStageDrawTheRoom = 13,
    kStageSpriteDraw = 15,
    kStageSpriteDrawSimple = 16,
    kStageSoundTick = 17,
    kStageRoomSpeedSync = 20,
    kStageDoAStep = 21,
    kStageStartFrame = 25,
    kStageEndFrame = 26,
    kStageCount = 27,
};

// A section open for the scope it lives in, while profiling is active: off,
// it costs one test of the flag.
class ProfileScope
{
public:
    ProfileScope(int32_t kind, int32_t id);
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool m_open;
};

struct ProfileNode
{
    uint32_t key = 0;  // kind in the top 4 bits, id in the low 28
    uint64_t calls = 0;
    uint64_t totalTime = 0;
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    uint32_t frameTime = 0;
};

struct Profiler
{
    static void Init(const char* dumpFile, int dumpIntervalSeconds);
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
    static void Push(int32_t kind, int32_t id);
    static void Pop();
    static void SetEnabled(bool on);
    static void SetPaused(bool on);
    // Writes the summary for the debugger, then resets the tree and totals.
    static void Serialise(IBuffer* buffer);
    static void DumpToFile();
    static void DumpAtExit();
    static void Shutdown();

    // Read access for the debugger link and tests.
    static int NodeCount();
    static const ProfileNode* Node(int index);
    static int FrameCount();
    static bool Enabled();
    static bool Capturing();
    static const std::string& DumpFileName();
    // The name shown for a key: a built-in's name, a code entry's name, or a
    // stage in square brackets; "<?>" for anything else.
    static std::string NameOf(uint32_t key);
};

inline ProfileScope::ProfileScope(int32_t kind, int32_t id) : m_open(g_bProfilingActive)
{
    if (m_open) Profiler::Push(kind, id);
}

inline ProfileScope::~ProfileScope()
{
    if (m_open) Profiler::Pop();
}
