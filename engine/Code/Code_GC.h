// The generational collector of script objects, its write barrier, the owner
// stack, and the "GC Thread".
#pragma once

#include <cstdint>
#include <unordered_set>

struct RValue;
class KTObjectBase;

constexpr int GC_GENERATIONS = 4;

struct GCState
{
    // Collector on: copied from the header's object-runtime flag.
    bool enabled = false;
    // Raised at the start of every collection; objects carry stamps in these units.
    int collectionNumber = 0;
    int stepCounter = 0;
    int currentGeneration = 0;
    int markingGeneration = GC_GENERATIONS;
    int markedCount = 0;
    bool rootFlag = false;
    // "MultithreadGCOn"/"MultithreadGCOff" set the option; each collection copies it.
    bool threadedOption = true;
    bool threadedThisCollection = true;
    bool disposeAllowed = true;
};
extern GCState GC_State;

// Called after an object reference to target is stored into owner.
void GC_WriteBarrier(KTObjectBase* owner, KTObjectBase* target);

// The owner stack: the top is the owner for barriers while an object's members are written.
KTObjectBase* GCContext_Push(KTObjectBase* object);
int GCContext_Pop();
KTObjectBase* GCContext_Top();
int GCContext_Count();
// Pops on scope exit (also while unwinding).
struct GCContext_PopScope
{
    GCContext_PopScope() = default;
    ~GCContext_PopScope() { GCContext_Pop(); }
    GCContext_PopScope(const GCContext_PopScope&) = delete;
    GCContext_PopScope& operator=(const GCContext_PopScope&) = delete;
};

// A growable list of objects (root lists, batches).
struct GC_ObjectList
{
    KTObjectBase** items = nullptr;
    int count = 0;
    int capacity = 0;
    int generation = 0;

    // Appends the object; unless forced, only objects of this list's generation or younger.
    void Push(KTObjectBase* object, bool force);
    void Clear();
    void Free();
};

struct GCIndexRange
{
    int lowest = INT32_MAX;
    int highest = -1;

    void Include(int index)
    {
        if (index < lowest) lowest = index;
        if (index > highest) highest = index;
    }
    void SetEmpty()
    {
        lowest = INT32_MAX;
        highest = -1;
    }
};

struct GCGeneration
{
    std::unordered_set<KTObjectBase*>* rememberedSet = nullptr;
    GC_ObjectList roots;
    GCIndexRange range;
    int lastCollectionStep = -1;
    int baselineMarked = 0;
    int lastMarked = 0;
    int lastFreed = 0;
    float freedRatioBaseline = 4096.0f;
    int previousOldestAge = 0;
    int oldestAge = 0;
    int escalationTarget = 0;
    uint64_t lastDuration = 0;
};
extern GCGeneration g_GCGenerations[GC_GENERATIONS];

// Makes the four generation records (start-up); numbered 0..3.
void GC_InitGenerations();
// Turns the collector on or off (the game header's object-runtime flag).
void GC_SetEnabled(bool on);

void GC_FrameStep();
void GC_CollectGeneration(int generation, int step, bool gatherRoots);
// Full collection with null; with an object, only marks and answers whether it is unreachable.
bool GC_MarkAndSweep(KTObjectBase* object);

void GC_MarkValue(const RValue* value, uint32_t* bitmap, int bitCount);
void GC_CollectValueObject(const RValue* value, GC_ObjectList* list);

void GC_RememberedSet_Add(int generation, KTObjectBase* object);
void GC_RememberedSet_Remove(int generation, KTObjectBase* object);
bool GC_RememberedSet_Contains(int generation, KTObjectBase* object);
void GC_Generation_Reset(int generation);

void GC_FreeObject(KTObjectBase* object);
void GC_FindDisposeMethod(RValue* out, KTObjectBase* object);
void GC_ForgetObject(KTObjectBase* object);
void GC_ResetGenerations();
void GC_ReclaimThreadLists();
// Waits until the collector thread has freed every posted batch, then splices its lists back.
void GC_WaitForThread();
void GC_StartThread();
void GC_Shutdown();
// Frees every script object left in the object table (instances excepted), the
// table itself and the generations, and puts the collector's state back to its defaults.
void GC_Reset();

// Root gathering beyond the room lists: the two instances the engine holds
// outside any room (the layers' script instance, and the self of code run
// outside any room instance). Null means none.
void GC_SetLayerDummy(KTObjectBase* instance);
void GC_SetCodeDummy(KTObjectBase* instance);

// Statistics of the collector for the debug overlay and tests.
struct GCStats
{
    int collections;
    int objectsLive;
    int objectsFreedTotal;
    int batchesPosted;
    int batchesProcessed;
};
GCStats GC_GetStats();
