// The generational collector: four generations marked into a bitmap of
// ObjectTable indexes, a write barrier with remembered sets, per-frame
// escalation by statistics, and the "GC Thread" that frees dead members.
#include "Code/Code_GC.h"

#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Javascript/Javascript_Object.h"

#include "host/clock/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

GCState GC_State;
GCGeneration g_GCGenerations[GC_GENERATIONS];

namespace {
// Stack of the objects pushed by GCContext_Push. GCContext_Top reads its last entry, and an empty
// stack gives null.
std::vector<KTObjectBase*> g_OwnerStack;
std::vector<uint32_t> g_MarkBitmap;
// These two objects have no list of their own to be found through. Every full mark, and every
// collection that gathers roots, passes them as roots by hand.
KTObjectBase* g_LayerDummy = nullptr;
KTObjectBase* g_CodeDummy = nullptr;

int g_StatCollections = 0;
int g_StatFreedTotal = 0;

// The hand-over to the collector thread.
std::vector<KTObjectBase*> g_Batch;
// The two counters decide who owns the batch and the thread lists below, which no lock guards.
// While posted is ahead of processed they belong to the collector thread; when the counts are
// equal they belong to the main thread. The release increments and acquire loads make one side's
// writes visible to the other.
std::atomic<int> g_PostedBatches{0};
std::atomic<int> g_ProcessedBatches{0};
GCThreadFreeLists g_ThreadCells;
KTObjectBase* g_ThreadObjectsHead = nullptr;
KTObjectBase* g_ThreadObjectsTail = nullptr;
int g_ThreadObjectsCount = 0;
// Set by the main thread when it posts a batch and cleared once the results are taken back, so
// WaitAndReclaim returns at once when nothing was handed over.
bool g_HandedWork = false;

std::mutex g_WakeMutex;
std::condition_variable g_WakeCondition;

// The collector thread keeps to the machine's clock: the engine's clock belongs
// to the main thread, and a test's virtual clock must not move by this thread's waits.
int64_t ThreadNow() { return Clock_Real().Now(); }

void EnsureRememberedSet(GCGeneration& g)
{
    if (g.rememberedSet == nullptr) {
        g.rememberedSet = new std::unordered_set<KTObjectBase*>();
        g.rememberedSet->reserve(16);
    }
}

// The "GC Thread": frees the members of posted batches into private lists.
class GCThreadRunner
{
public:
    // A std::thread that is still joinable when destroyed ends the program, so the thread is
    // joined here.
    ~GCThreadRunner() { Stop(); }

    void Start()
    {
        if (m_thread.joinable()) return;
        m_stop = false;
        m_thread = std::thread([this] { Body(); });
    }

    void Stop()
    {
        if (!m_thread.joinable()) return;
        {
            // The flag changes under the mutex the waiting thread tests it with. Otherwise the
            // change and the notify could both fall between its test and its sleep, and join would
            // wait forever.
            std::lock_guard<std::mutex> lock(g_WakeMutex);
            m_stop = true;
        }
        g_WakeCondition.notify_all();
        m_thread.join();
    }

    bool Running() const { return m_thread.joinable(); }

private:
    void Body()
    {
        int64_t previousStart = -1;
        int64_t sleepEstimate = -1;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(g_WakeMutex);
                g_WakeCondition.wait(lock, [this] {
                    return m_stop || g_ProcessedBatches.load(std::memory_order_acquire) !=
                                         g_PostedBatches.load(std::memory_order_acquire);
                });
                // A stop request is obeyed only when no batch is pending, so work already posted
                // is finished before the thread ends.
                if (m_stop && g_ProcessedBatches.load() == g_PostedBatches.load()) return;
            }
            int64_t now = ThreadNow();
            int64_t deadline = -1;
            // The gap between the starts of two batches serves as the time budget for this one,
            // capped at 40000 clock units. The first batch has no earlier start, hence no deadline
            // and no pause.
            if (previousStart >= 0) {
                int64_t gap = now - previousStart;
                deadline = now + (gap < 40000 ? gap : 40000);
            }
            for (KTObjectBase* object : g_Batch) {
                KTObjectBase::FreeMembers(object, &g_ThreadCells);
                // As on the main thread's path: a reused object is a plain struct,
                // not whatever class it was (the name makes no record here).
                object->SetClassName(nullptr);
                object->m_outer = nullptr;
                // Objects are pushed at the head, so the first one pushed stays the tail. Head,
                // tail and count together let the main thread splice the whole list into the pool.
                object->m_next = g_ThreadObjectsHead;
                if (g_ThreadObjectsHead == nullptr) g_ThreadObjectsTail = object;
                g_ThreadObjectsHead = object;
                ++g_ThreadObjectsCount;
            }
            // From here on the main thread may take the lists and clear the batch, so nothing
            // after this line may touch them. The pause below comes afterwards so that a waiting
            // main thread is not held up by it.
            g_ProcessedBatches.fetch_add(1, std::memory_order_release);
            if (deadline >= 0) {
                int64_t remaining = deadline - ThreadNow();
                // The pause creeps 2 percent of the way towards the time left and is cut to 90
                // percent of it when too long. With 15000 units left each time, the second batch
                // gives 0, the third 300 and the fourth 300 + 294 = 594. A batch that overran its
                // budget makes the value negative, which becomes 0.
                if (sleepEstimate < 0)
                    sleepEstimate = 0;
                else if ((double)sleepEstimate > 0.9 * (double)remaining)
                    sleepEstimate = (int64_t)(0.9 * (double)remaining);
                else
                    sleepEstimate = sleepEstimate + (int64_t)(0.02 * (double)(remaining - sleepEstimate));
                if (sleepEstimate < 0) sleepEstimate = 0;
                if (sleepEstimate > 0) Clock_Real().Wait(sleepEstimate);
            }
            previousStart = now;
        }
    }

    std::thread m_thread;
    bool m_stop = false;
};
// Defined after the batch, the mutex and the condition, so it is destroyed, and its thread joined,
// before they are.
GCThreadRunner g_GCThread;

// One bit per table index: index 37 is bit 5 of word 1.
inline void SetBit(uint32_t* bitmap, int index) { bitmap[index >> 5] |= 1u << (index & 31); }
inline bool TestBit(const uint32_t* bitmap, int index) { return (bitmap[index >> 5] >> (index & 31)) & 1u; }

// Gives the object a value refers to directly, or null. Arrays give null here; QueueValue handles
// them separately.
inline KTObjectBase* ValueObject(const RValue* v)
{
    RValueKind k = v->Kind();
    if ((k == RValueKind::Object || k == RValueKind::Accessor) && v->pObj != nullptr) return v->pObj;
    return nullptr;
}

// Queues the objects a value holds: directly, or anywhere inside an array
// (an object kept only in an array element is as reachable as any other).
void QueueValue(const RValue* v, std::vector<KTObjectBase*>& work, std::vector<RefArray*>& arrays)
{
    if (KTObjectBase* o = ValueObject(v))
        work.push_back(o);
    else if (v->Kind() == RValueKind::Array && v->pRefArray != nullptr)
        arrays.push_back(v->pRefArray);
}

// Empties the array list into the object list. Nested arrays go back on the same list, so depth
// costs no native stack, and the seen set stops an array that contains itself from looping.
void QueueArrays(std::vector<RefArray*>& arrays, std::unordered_set<RefArray*>& seen, std::vector<KTObjectBase*>& work)
{
    while (!arrays.empty()) {
        RefArray* a = arrays.back();
        arrays.pop_back();
        if (!seen.insert(a).second || a->m_pRows == nullptr) continue;
        for (int r = 0; r < a->m_rowCount; ++r) {
            const RefArrayRow& row = a->m_pRows[r];
            for (int k = 0; k < row.m_length && row.m_pItems != nullptr; ++k)
                QueueValue(&row.m_pItems[k], work, arrays);
        }
    }
}

// Marks one object and everything it reaches. An explicit work list keeps
// long chains of objects from exhausting the native stack.
void MarkFrom(KTObjectBase* start, uint32_t* bitmap, int bitCount)
{
    // Reused between calls (marking runs on the main thread only, never nested).
    static std::vector<KTObjectBase*> work;
    static std::vector<RefArray*> arrays;
    // Emptied for each start object, so an array shared by two roots is walked once for each. The
    // objects in it are still marked once, because of their mark stamp.
    static std::unordered_set<RefArray*> seenArrays;
    work.clear();
    arrays.clear();
    if (!seenArrays.empty()) seenArrays.clear();
    // The flag is taken and dropped at once, so the exemption it grants covers the start object
    // and nothing reached from it.
    bool rootFlag = GC_State.rootFlag;
    GC_State.rootFlag = false;
    work.push_back(start);
    bool first = true;
    while (!work.empty() || !arrays.empty()) {
        if (work.empty()) {
            QueueArrays(arrays, seenArrays, work);
            continue;
        }
        KTObjectBase* o = work.back();
        work.pop_back();
        // An object older than the generation being collected is neither marked nor followed,
        // which keeps a young collection cheap. Links from old to young objects must therefore
        // come in through the remembered sets. A root is exempt: it is walked whatever its
        // generation.
        if (!(first && rootFlag) && o->m_generation > GC_State.markingGeneration) {
            first = false;
            continue;
        }
        first = false;
        // The stamp ends cycles and repeated visits. Since collectionNumber rises before each
        // marking, stamps from earlier runs count as unmarked without being cleared.
        if (o->m_markStamp == GC_State.collectionNumber) continue;
        o->m_markStamp = GC_State.collectionNumber;
        ++GC_State.markedCount;
        // An object found reachable after its dispose method ran loses the flag, so the method can
        // be found again when the object dies later.
        o->m_flags &= ~KTOBJECT_FLAG_DISPOSED;
        if (o->m_kind == OBJECT_KIND_SCRIPTREF) {
            CScriptRef* ref = static_cast<CScriptRef*>(o);
            QueueValue(&ref->m_boundSelf, work, arrays);
            QueueValue(&ref->m_boundOther, work, arrays);
        }
        // The bitmap covers the table capacity read before marking. An object outside the table
        // has index -1 and gets no bit, but what it holds is still followed.
        if (o->m_tableIndex >= 0 && o->m_tableIndex < bitCount) SetBit(bitmap, o->m_tableIndex);
        if (o->m_prototype != nullptr) work.push_back(o->m_prototype);
        if (KTMemberMap* map = o->m_members) {
            int pos = 0;
            while (RValue* cell = map->NextEntry(&pos, nullptr))
                QueueValue(cell, work, arrays);
        }
        if (o->m_slots != nullptr)
            for (int i = 0; i < o->m_slotCapacity; ++i)
                QueueValue(&o->m_slots[i], work, arrays);
    }
}

void MarkRoot(KTObjectBase* object, uint32_t* bitmap, int bitCount)
{
    if (object == nullptr) return;
    GC_State.rootFlag = true;
    MarkFrom(object, bitmap, bitCount);
}

// Rounds up to whole words (33 slots need 2) and clears the bitmap, keeping its storage when the
// size is unchanged.
void PrepareBitmap(int capacity)
{
    size_t words = (size_t)(capacity + 31) / 32;
    if (g_MarkBitmap.size() != words)
        g_MarkBitmap.assign(words, 0u);
    else
        std::fill(g_MarkBitmap.begin(), g_MarkBitmap.end(), 0u);
}

void PushInstanceList(GC_ObjectList& list, InstanceList* instances)
{
    if (instances == nullptr) return;
    for (CInstance* i = instances->head; i != nullptr; i = i->m_pNext)
        list.Push(i, true);
}

void MarkInstanceList(InstanceList* instances, uint32_t* bitmap, int bitCount)
{
    if (instances == nullptr) return;
    for (CInstance* i = instances->head; i != nullptr; i = i->m_pNext)
        MarkRoot(i, bitmap, bitCount);
}

// Must run before the main thread touches the batch or the thread lists again. It yields until the
// thread has caught up, then takes back the freed objects and cells.
void WaitAndReclaim()
{
    if (!g_HandedWork) return;
    while (g_ProcessedBatches.load(std::memory_order_acquire) != g_PostedBatches.load(std::memory_order_acquire))
        std::this_thread::yield();
    GC_ReclaimThreadLists();
    g_HandedWork = false;
}

// Instances belong to their room, never to the collector: an unreachable one
// is left for its room to delete.
inline bool Collectable(const KTObjectBase* o) { return o->m_kind != OBJECT_KIND_INSTANCE; }
}  // namespace

// ---------------------------------------------------------------------------

void GC_ObjectList::Push(KTObjectBase* object, bool force)
{
    if (object == nullptr) return;
    // Without force, objects older than the list's own generation are left out; forced pushes
    // enter roots of any age.
    if (!force && object->m_generation > generation) return;
    if (count == capacity) {
        int newCapacity = capacity == 0 ? 1 : capacity * 2;
        items = static_cast<KTObjectBase**>(std::realloc(items, sizeof(KTObjectBase*) * (size_t)newCapacity));
        capacity = newCapacity;
    }
    items[count++] = object;
}

// Keeps the storage for the next collection; Free gives it up.
void GC_ObjectList::Clear() { count = 0; }

void GC_ObjectList::Free()
{
    std::free(items);
    items = nullptr;
    count = capacity = 0;
}

void GC_InitGenerations()
{
    for (int g = 0; g < GC_GENERATIONS; ++g) {
        EnsureRememberedSet(g_GCGenerations[g]);
        g_GCGenerations[g].roots.generation = g;
        GC_Generation_Reset(g);
    }
}

// Turning the collector on resets every generation, which empties the remembered sets and the
// index ranges, even if it was already on.
void GC_SetEnabled(bool on)
{
    GC_State.enabled = on;
    if (on) GC_InitGenerations();
}

void GC_SetLayerDummy(KTObjectBase* instance) { g_LayerDummy = instance; }

void GC_SetCodeDummy(KTObjectBase* instance) { g_CodeDummy = instance; }

// Records a link from an older object to a younger one, which a young collection would not see.
// The target joins the set of its own generation, and the owner joins each set between the two.
// With an owner of generation 2 and a target of generation 0, the target enters set 0 and the
// owner set 1; a collection of generation 2 walks the owner's generation itself and needs no
// entry.
void GC_WriteBarrier(KTObjectBase* owner, KTObjectBase* target)
{
    if (!GC_State.enabled || owner == nullptr || target == nullptr) return;
    int og = owner->m_generation;
    int tg = target->m_generation;
    if (og <= tg) return;
    GC_RememberedSet_Add(tg, target);
    for (int g = tg + 1; g < og; ++g)
        GC_RememberedSet_Add(g, owner);
}

// Returns its argument even when the collector is off, so a call can stand inside an expression.
KTObjectBase* GCContext_Push(KTObjectBase* object)
{
    if (!GC_State.enabled) return object;
    g_OwnerStack.push_back(object);
    return object;
}

// Returns the depth left after the pop; popping an empty stack is harmless and gives 0.
int GCContext_Pop()
{
    if (!g_OwnerStack.empty()) g_OwnerStack.pop_back();
    return (int)g_OwnerStack.size();
}

KTObjectBase* GCContext_Top() { return g_OwnerStack.empty() ? nullptr : g_OwnerStack.back(); }
int GCContext_Count() { return (int)g_OwnerStack.size(); }

void GC_RememberedSet_Add(int generation, KTObjectBase* object)
{
    if (generation < 0 || generation >= GC_GENERATIONS || object == nullptr) return;
    EnsureRememberedSet(g_GCGenerations[generation]);
    g_GCGenerations[generation].rememberedSet->insert(object);
}

void GC_RememberedSet_Remove(int generation, KTObjectBase* object)
{
    if (generation < 0 || generation >= GC_GENERATIONS) return;
    if (auto* set = g_GCGenerations[generation].rememberedSet) set->erase(object);
}

bool GC_RememberedSet_Contains(int generation, KTObjectBase* object)
{
    if (generation < 0 || generation >= GC_GENERATIONS) return false;
    auto* set = g_GCGenerations[generation].rememberedSet;
    return set != nullptr && set->count(object) != 0;
}

void GC_Generation_Reset(int generation)
{
    GCGeneration& g = g_GCGenerations[generation];
    g.roots.Clear();
    g.roots.generation = generation;
    EnsureRememberedSet(g);
    g.rememberedSet->clear();
    g.range.SetEmpty();
    // A step of -1 means not collected yet: the next collection then only records its marked count
    // as the baseline.
    g.lastCollectionStep = -1;
    g.baselineMarked = 0;
    g.lastMarked = 0;
    g.lastFreed = 0;
    g.freedRatioBaseline = 4096.0f;
    g.previousOldestAge = 0;
    g.oldestAge = 0;
    g.escalationTarget = 0;
    g.lastDuration = 0;
}

void GC_MarkValue(const RValue* value, uint32_t* bitmap, int bitCount)
{
    if (KTObjectBase* o = ValueObject(value)) MarkFrom(o, bitmap, bitCount);
}

void GC_CollectValueObject(const RValue* value, GC_ObjectList* list)
{
    if (KTObjectBase* o = ValueObject(value)) list->Push(o, true);
}

void KTObjectBase::Mark(uint32_t* bitmap, int bitCount) { MarkFrom(this, bitmap, bitCount); }

// Leaves either a callable value or Unset in the output, so the caller needs to test only for
// Unset. A member named dispose that cannot be called is released and reported as Unset.
void GC_FindDisposeMethod(RValue* out, KTObjectBase* object)
{
    RValue_InitUnset(out);
    if (object->m_kind != OBJECT_KIND_STRUCT || object->m_slots != nullptr) return;
    if (object->m_flags & KTOBJECT_FLAG_DISPOSED) return;
    // A name no code has used is no member of any object: nothing to look up.
    if (Code_Variable_FindId("dispose") < 0) return;
    RValue self;
    self.pObj = object;
    self.kind = uint32_t(RValueKind::Object);
    JS_GetProperty(&self, out, "dispose");
    if (!JS_IsCallable(out)) {
        RValue_Free(out);
        RValue_InitUnset(out);
    }
}

// Script references and instances are deleted; other kinds are emptied and returned to the pool
// for reuse. The dispose method runs before the members are freed because it may still read them.
// The remembered sets are not touched here, so the object must leave them first: its generation is
// reset to 0, and GC_ForgetObject would then clear set 0 only.
void GC_FreeObject(KTObjectBase* object)
{
    if (object->m_kind == OBJECT_KIND_SCRIPTREF || object->m_kind == OBJECT_KIND_INSTANCE) {
        ObjectTable_Remove(object);
        delete object;
        return;
    }
    ObjectTable_Remove(object);
    object->m_generation = 0;
    if (object->m_kind == OBJECT_KIND_STRUCT && object->m_slots == nullptr && GC_State.disposeAllowed &&
        Code_Variable_FindId("dispose") >= 0) {
        RValue self;
        self.pObj = object;
        self.kind = uint32_t(RValueKind::Object);
        RValue dispose;
        JS_GetProperty(&self, &dispose, "dispose");
        if (dispose.Kind() == RValueKind::Object && JS_IsCallable(&dispose))
            JS_CallValue(&self, nullptr, &dispose, 0, nullptr);
        RValue_Free(&dispose);
    }
    object->SetClassName(nullptr);
    object->m_prototype = nullptr;
    KTObjectBase::FreeMembers(object, nullptr);
    KTObjectBase_PushPool(object);
}

// The write barrier enters an object only into sets up to its own generation, so higher sets need
// no search.
void GC_ForgetObject(KTObjectBase* object)
{
    int top = object->m_generation < GC_GENERATIONS ? object->m_generation : GC_GENERATIONS - 1;
    for (int g = 0; g <= top; ++g)
        GC_RememberedSet_Remove(g, object);
}

// Valid only while the thread has no batch pending. The batch is cleared as well, or its objects
// would be posted and freed a second time.
void GC_ReclaimThreadLists()
{
    KTObjectBase_SplicePool(g_ThreadObjectsHead, g_ThreadObjectsTail, g_ThreadObjectsCount);
    KTCell_SpliceFreeList(g_ThreadCells.cellHead, g_ThreadCells.cellTail);
    g_ThreadObjectsHead = g_ThreadObjectsTail = nullptr;
    g_ThreadObjectsCount = 0;
    g_ThreadCells = GCThreadFreeLists{};
    g_Batch.clear();
}

void GC_WaitForThread() { WaitAndReclaim(); }

void GC_StartThread()
{
    if (!GC_State.enabled) return;
    g_GCThread.Start();
}

// Collects generations 0 to the given one: mark from the roots and the remembered set, sweep, hand
// over the dead, then promote and record statistics. The step is the frame counter the statistics
// compare. Without gatherRoots, only the remembered set serves as a source of roots.
void GC_CollectGeneration(int generation, int step, bool gatherRoots)
{
    if (!GC_State.enabled || generation < 0 || generation >= GC_GENERATIONS) return;
    GCGeneration& gen = g_GCGenerations[generation];

    ++GC_State.collectionNumber;
    ++g_StatCollections;
    WaitAndReclaim();
    // Without a running thread the batch would never be freed: free in place.
    GC_State.threadedThisCollection = GC_State.threadedOption && g_GCThread.Running();

    const int64_t start = Timing_Time();
    int capacity = g_ObjectTable.capacity;
    int liveCount = g_ObjectTable.count;
    PrepareBitmap(capacity);
    uint32_t* bitmap = g_MarkBitmap.data();
    gen.roots.Clear();

    if (gatherRoots) {
        PushInstanceList(gen.roots, Instance_RoomActiveList());
        PushInstanceList(gen.roots, Instance_RoomDeactivatedList());
        gen.roots.Push(g_LayerDummy, true);
        gen.roots.Push(g_CodeDummy, true);
        DS_GCCollectRoots(&gen.roots);
    }

    GC_State.markingGeneration = generation;
    GC_State.markedCount = 0;
    int oldestAge = 0;
    EnsureRememberedSet(gen);
    // Marking never changes a remembered set, so it can be walked directly.
    for (KTObjectBase* o : *gen.rememberedSet) {
        if (o->m_generation == generation) {
            // Age is counted in collections since creation: an object stamped 10 has age 35 in
            // collection 45. Only remembered objects of this very generation count.
            int age = GC_State.collectionNumber - o->m_creationStamp;
            if (age > oldestAge) oldestAge = age;
        }
        MarkRoot(o, bitmap, capacity);
    }
    for (int i = 0; i < gen.roots.count; ++i)
        MarkRoot(gen.roots.items[i], bitmap, capacity);
    // Restores a limit above the top generation, so marking started outside a collection is not
    // cut short by age.
    GC_State.markingGeneration = GC_GENERATIONS;

    // Sweep the union of the index ranges of generations 0..g.
    int lo = INT32_MAX;
    int hi = -1;
    for (int g = 0; g <= generation; ++g) {
        if (g_GCGenerations[g].range.lowest < lo) lo = g_GCGenerations[g].range.lowest;
        if (g_GCGenerations[g].range.highest > hi) hi = g_GCGenerations[g].range.highest;
    }
    if (hi >= capacity) hi = capacity - 1;
    int counted = 0;
    gen.lastFreed = 0;
    for (int index = lo; index <= hi && counted < liveCount;) {
        // A full word means 32 occupied slots whose objects were all reached, so it is skipped
        // whole and still added to the count. The loop ends early once as many objects were met as
        // the table held at the start.
        if ((index & 31) == 0 && index + 31 <= hi && bitmap[index >> 5] == 0xFFFFFFFFu) {
            counted += 32;
            index += 32;
            continue;
        }
        KTObjectBase* o = g_ObjectTable.entries[index];
        if (o != nullptr) {
            ++counted;
            // An unmarked object of an older generation is not proven dead, since marking does not
            // follow those, so it is left alone.
            if (!TestBit(bitmap, index) && o->m_generation <= generation && Collectable(o)) {
                if (o->m_tableIndex != index)
                    g_pDebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", index, o->m_tableIndex);
                for (int g = 0; g <= generation; ++g)
                    GC_RememberedSet_Remove(g, o);
                if (o->m_kind != OBJECT_KIND_SCRIPTREF && GC_State.threadedThisCollection) {
                    RValue dispose;
                    if (!(o->m_flags & KTOBJECT_FLAG_DISPOSED)) GC_FindDisposeMethod(&dispose, o);
                    if (dispose.Kind() == RValueKind::Unset) {
                        // Takes the object out of the table on the main thread, so the collector
                        // thread never touches the table. The search start is lowered to keep the
                        // freed slot findable.
                        g_ObjectTable.entries[index] = nullptr;
                        --g_ObjectTable.count;
                        if (index < g_ObjectTable.searchStart) g_ObjectTable.searchStart = index;
                        o->m_tableIndex = -1;
                        g_Batch.push_back(o);
                    } else {
                        // The method runs script code, so it is called here on the main thread.
                        // The object stays in the table, flagged, because the call may have stored
                        // it somewhere; it is still added to the freed counts.
                        RValue self;
                        self.pObj = o;
                        self.kind = uint32_t(RValueKind::Object);
                        JS_CallValue(&self, nullptr, &dispose, 0, nullptr);
                        o->m_flags |= KTOBJECT_FLAG_DISPOSED;
                        RValue_Free(&dispose);
                    }
                } else {
                    GC_FreeObject(o);
                }
                ++gen.lastFreed;
                ++g_StatFreedTotal;
            }
        }
        ++index;
    }

    if (GC_State.threadedThisCollection && !g_Batch.empty()) {
        g_HandedWork = true;
        {
            // The count rises under the mutex so that the thread cannot miss the wake-up between
            // testing the counters and going to sleep.
            std::lock_guard<std::mutex> lock(g_WakeMutex);
            g_PostedBatches.fetch_add(1, std::memory_order_release);
        }
        g_WakeCondition.notify_all();
    }

    // Remembered-set promotion.
    for (int e = generation - 2; e >= 0; --e) {
        GCGeneration& from = g_GCGenerations[e];
        EnsureRememberedSet(g_GCGenerations[e + 1]);
        for (KTObjectBase* o : *from.rememberedSet)
            g_GCGenerations[e + 1].rememberedSet->insert(o);
        from.rememberedSet->clear();
    }

    // Promotion and compaction happen only in collections of generation 2 or 3.
    if (generation >= 2) {
        for (int g = 0; g < GC_GENERATIONS; ++g)
            g_GCGenerations[g].range.SetEmpty();
        ObjectTableState& t = g_ObjectTable;
        int nextFree = 0;
        // Packs the table in one pass: each object above the lowest free slot moves down into it.
        // Slots A, empty, B, C become A, B, C, empty. The marks are indexed by the old slots, so
        // this must follow the sweep, and the ranges are rebuilt from the new ones.
        while (nextFree < t.capacity && t.entries[nextFree] != nullptr)
            ++nextFree;
        for (int i = 0; i < t.capacity; ++i) {
            KTObjectBase* o = t.entries[i];
            if (o == nullptr) continue;
            // A collection of generation 2 raises 0 to 1; one of generation 3 raises 0 to 1 and 1
            // to 2. Older objects stay where they are.
            if (o->m_generation < generation - 1) ++o->m_generation;
            if (nextFree < i) {
                t.entries[nextFree] = o;
                t.entries[i] = nullptr;
                o->m_tableIndex = nextFree;
                while (nextFree < t.capacity && t.entries[nextFree] != nullptr)
                    ++nextFree;
            }
            g_GCGenerations[o->m_generation].range.Include(o->m_tableIndex);
        }
        if (nextFree < t.searchStart) t.searchStart = nextFree;
    }

    // Statistics.
    int marked = GC_State.markedCount;
    if (gen.lastCollectionStep < 0) {
        gen.baselineMarked = marked;
        // True when this generation was not collected in the step just before. Each higher
        // generation collected since then renews the baselines, and the highest becomes the
        // escalation target. If generation 0 ran at step 5, 1 at step 6 and 2 at step 7, step 8
        // sets the target of generation 0 to 2.
        gen.escalationTarget = generation;
    } else if (gen.lastCollectionStep + 1 < step) {
        gen.escalationTarget = generation;
        for (int h = generation + 1; h < GC_GENERATIONS; ++h) {
            if (g_GCGenerations[h].lastCollectionStep > gen.lastCollectionStep) {
                gen.baselineMarked = marked;
                gen.freedRatioBaseline = marked == 0 ? 4096.0f : (float)gen.lastFreed / (float)marked;
                gen.previousOldestAge = gen.oldestAge;
                gen.escalationTarget = h;
            }
        }
    }
    // Overwritten only now, because the block above saves the previous value as previousOldestAge.
    gen.oldestAge = oldestAge;
    gen.lastCollectionStep = step;
    gen.lastMarked = marked;
    gen.lastDuration = uint64_t(Timing_Time() - start);
}

// Runs one collection per call and picks the generation for the next one. The tests below set n,
// the number of levels to climb; 0 returns to generation 0.
void GC_FrameStep()
{
    if (!GC_State.enabled) return;
    int c = GC_State.currentGeneration;
    GC_CollectGeneration(c, GC_State.stepCounter, true);
    GCGeneration& gen = g_GCGenerations[c];
    int n = 0;
    // Small heaps never escalate: 200 marked objects or fewer skip all the tests. Above that, more
    // than twice the baseline climbs one level, as with 700 marked against 300.
    if (gen.baselineMarked != 0 && gen.lastMarked > 200) {
        if ((double)gen.lastMarked / (double)gen.baselineMarked > 2.0) {
            n = 1;
        } else if (gen.lastMarked > 0 && gen.freedRatioBaseline > 0.0f) {
            double r = (double)gen.lastFreed / (double)gen.lastMarked;
            if (r < 4.0 && r / gen.freedRatioBaseline < 0.5) n = 1;
            // The baseline grows by a tenth at each test, so even a steady freed ratio ends up
            // below half of it. A ratio equal to the baseline passes after eight such rises, since
            // 1.1 to the eighth is about 2.14.
            gen.freedRatioBaseline *= 1.1f;
        }
        if (n == 0 && c == 1 && g_GCGenerations[0].lastDuration > 0) {
            if ((double)g_GCGenerations[1].lastDuration / (double)g_GCGenerations[0].lastDuration > 2.0) n = 1;
        }
        if (c < 2 && gen.oldestAge > 30)
            n = 1;
        else if (gen.escalationTarget > c && gen.oldestAge >= gen.previousOldestAge)
            n = gen.escalationTarget - c + 1;
        // At most two levels at once: from generation 0 with target 2 the formula gives 3, which
        // becomes 2.
        if (n > 2) n = 2;
    }
    // Climbing past the top starts again at generation 0, and the top generation takes its last
    // marked count as the new baseline, so growth is measured from there.
    if (n > 0 && c + n < GC_GENERATIONS) {
        GC_State.currentGeneration = c + n;
    } else {
        if (n > 0) g_GCGenerations[GC_GENERATIONS - 1].baselineMarked = g_GCGenerations[GC_GENERATIONS - 1].lastMarked;
        GC_State.currentGeneration = 0;
    }
    ++GC_State.stepCounter;
}

// Marks all generations from the full set of roots. Given an object, it frees nothing and returns
// true when that object was not reached. Given null, it frees whatever was not reached and returns
// false. With the collector off the answer is false.
bool GC_MarkAndSweep(KTObjectBase* object)
{
    if (!GC_State.enabled) return false;
    WaitAndReclaim();
    ++GC_State.collectionNumber;
    int capacity = g_ObjectTable.capacity;
    // Uses its own bitmap, leaving the shared one alone; the extra word keeps it non-empty for a
    // table of capacity 0.
    std::vector<uint32_t> bitmap((size_t)(capacity + 31) / 32 + 1, 0u);
    GC_State.markingGeneration = GC_GENERATIONS;
    MarkRoot(g_pGlobal, bitmap.data(), capacity);
    MarkInstanceList(Instance_RoomActiveList(), bitmap.data(), capacity);
    MarkInstanceList(Instance_RoomDeactivatedList(), bitmap.data(), capacity);
    MarkRoot(g_LayerDummy, bitmap.data(), capacity);
    MarkRoot(g_CodeDummy, bitmap.data(), capacity);
    DS_GCMark(bitmap.data(), capacity);
    if (object != nullptr) {
        int index = object->m_tableIndex;
        // An object without a slot in the table has no bit to test and counts as unreachable.
        return index < 0 || index >= capacity || !TestBit(bitmap.data(), index);
    }
    for (int i = 0; i < g_ObjectTable.capacity && i < capacity; ++i) {
        KTObjectBase* o = g_ObjectTable.entries[i];
        if (o != nullptr && !TestBit(bitmap.data(), i) && Collectable(o)) {
            for (int g = 0; g < GC_GENERATIONS; ++g)
                GC_RememberedSet_Remove(g, o);
            GC_FreeObject(o);
            ++g_StatFreedTotal;
        }
    }
    return false;
}

void GC_ResetGenerations()
{
    if (GC_State.enabled) WaitAndReclaim();
    GC_State.currentGeneration = 0;
    GC_State.stepCounter = 0;
    for (int g = 0; g < GC_GENERATIONS; ++g)
        GC_Generation_Reset(g);
}

namespace {
// Frees every object of the table but the instances, which the rooms and the
// instance id table own, and forgets the objects that pointed into it.
void FreeCollectables()
{
    // Repeats until the table is empty or a whole pass no longer lowers the count, which is the
    // normal end when only instances remain.
    while (g_ObjectTable.count > 0) {
        int before = g_ObjectTable.count;
        for (int i = 0; i < g_ObjectTable.capacity; ++i)
            if (KTObjectBase* o = g_ObjectTable.entries[i]; o != nullptr && Collectable(o)) GC_FreeObject(o);
        if (g_ObjectTable.count >= before) break;
    }
    g_pGlobal = nullptr;
    g_LayerDummy = nullptr;
    g_CodeDummy = nullptr;
}
}  // namespace

void GC_Shutdown()
{
    if (!GC_State.enabled) return;
    WaitAndReclaim();
    GC_State.disposeAllowed = false;
    // The sets hold plain pointers, so they are emptied before the objects they point to are
    // freed.
    for (int g = 0; g < GC_GENERATIONS; ++g)
        if (g_GCGenerations[g].rememberedSet) g_GCGenerations[g].rememberedSet->clear();
    // Instances stay: the rooms and the instance id table own them and delete
    // them later in the shutdown. Freeing them here would leave those holding
    // freed instances.
    FreeCollectables();
    GC_State.disposeAllowed = true;
}

// Unlike GC_Shutdown this also runs with the collector off, and it frees the table and restores
// the default state. The batch counters keep their values, because only their difference matters.
void GC_Reset()
{
    if (GC_State.enabled) WaitAndReclaim();
    GC_State.disposeAllowed = false;
    for (int g = 0; g < GC_GENERATIONS; ++g)
        GC_Generation_Reset(g);
    FreeCollectables();
    ObjectTable_Free();
    GC_State = GCState{};
    g_StatCollections = 0;
    g_StatFreedTotal = 0;
}

// Posted exceeds processed by at most one, since each collection waits for the previous batch
// before posting another.
GCStats GC_GetStats()
{
    GCStats s;
    s.collections = g_StatCollections;
    s.objectsLive = g_ObjectTable.count;
    s.objectsFreedTotal = g_StatFreedTotal;
    s.batchesPosted = g_PostedBatches.load();
    s.batchesProcessed = g_ProcessedBatches.load();
    return s;
}
