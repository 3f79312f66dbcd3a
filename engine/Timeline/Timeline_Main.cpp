/*
 * Keeps the registry of timelines and the moments inside each one. Loading walks the TMLN table,
 * gives every non-zero offset a slot and has the new timeline read its own step and event pairs;
 * TimeLine_Prepare later calls Check on the events that are objects, not script words. A timeline
 * keeps its steps and event words in two parallel vectors that must grow and shrink together. Its
 * index is its position in the registry, so a deleted timeline leaves an empty slot behind until
 * TimeLine_FreeAll clears everything.
 */
#include "Timeline/Timeline_Main.h"

#include "Debug/Console.h"
#include "Object/Object_Event.h"
#include "Runner/Runner_Form.h"
#include "Runner/Runner_Reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A null timeline marks an empty slot. Only names made by TimeLine_Add are owned; names set while
// loading come from the reader and must not be freed.
struct TimeLineSlot
{
    CTimeLine* timeline = nullptr;
    const char* name = nullptr;
    bool ownsName = false;
};

std::vector<TimeLineSlot> g_timelines;

// Resetting the slot clears the pointer and ownsName, so freeing the same slot twice does nothing
// the second time.
void FreeSlot(TimeLineSlot& slot)
{
    delete slot.timeline;
    if (slot.ownsName) free(const_cast<char*>(slot.name));
    slot = TimeLineSlot{};
}

// Script words are always odd: script 0 is stored as 1 and script 5 as 11. A CEvent from new has
// an even address, so the low bit tells the two apart.
bool IsScriptWord(uintptr_t word) { return (word & 1) != 0; }

void DropWord(uintptr_t word)
{
    if (word != 0 && !IsScriptWord(word)) delete reinterpret_cast<CEvent*>(word);
}

}  // namespace

CTimeLine::CTimeLine() : m_self(this) {}

CTimeLine::~CTimeLine() { ClearMoments(); }

void CTimeLine::ClearMoments()
{
    for (uintptr_t word : m_events)
        DropWord(word);
    m_events.clear();
    m_steps.clear();
}

uintptr_t CTimeLine::GetMomentEvent(int i) const
{
    if (i < 0 || i >= GetMomentCount()) return 0;
    return m_events[static_cast<size_t>(i)];
}

// An index out of range gives 0, which can also be a real step, so callers need GetMomentCount to
// tell them apart.
int CTimeLine::GetMomentTime(int i) const
{
    if (i < 0 || i >= GetMomentCount()) return 0;
    return m_steps[static_cast<size_t>(i)];
}

int CTimeLine::FindMoment(int step) const
{
    for (size_t i = 0; i < m_steps.size(); ++i)
        if (m_steps[i] == step) return static_cast<int>(i);
    return -1;
}

// With steps 10, 20, 30, x = 15 gives 1, x = 20 gives 1 and x = 31 gives 3, the count. The early
// exit relies on ascending steps.
int CTimeLine::FirstAtOrAfter(double x) const
{
    const int n = GetMomentCount();
    if (n == 0) return 0;
    if (x > m_steps[static_cast<size_t>(n - 1)]) return n;
    for (int i = 0; i < n; ++i)
        if (m_steps[static_cast<size_t>(i)] >= x) return i;
    return n;
}

// With steps 10, 20, 30, x = 15 gives 0 and x = 5 gives -1.
int CTimeLine::LastAtOrBefore(double x) const
{
    const int n = GetMomentCount();
    if (n == 0 || x < m_steps[0]) return -1;
    for (int i = n - 1; i >= 0; --i)
        if (m_steps[static_cast<size_t>(i)] <= x) return i;
    return -1;
}

// A step that already has a moment only gets its event replaced, so no duplicate is added.
// Otherwise the moment goes before the first larger step: adding 20 to 10, 30 inserts at 1 in both
// vectors.
void CTimeLine::AddScriptMoment(int step, int scriptIndex)
{
    if (FindMoment(step) >= 0) {
        SetMomentScript(step, scriptIndex);
        return;
    }
    size_t at = 0;
    while (at < m_steps.size() && m_steps[at] < step)
        ++at;
    m_steps.insert(m_steps.begin() + static_cast<std::ptrdiff_t>(at), step);
    m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uintptr_t>(scriptIndex) * 2 + 1);
}

void CTimeLine::SetMomentScript(int step, int scriptIndex)
{
    const int i = FindMoment(step);
    if (i < 0) return;
    DropWord(m_events[static_cast<size_t>(i)]);
    m_events[static_cast<size_t>(i)] = static_cast<uintptr_t>(scriptIndex) * 2 + 1;
}

void CTimeLine::ClearMoment(int step)
{
    const int n = GetMomentCount();
    if (n == 0) return;
    int i = FirstAtOrAfter(step);
    // A step past the last moment gives n, so the index is pulled back to a valid one; the
    // comparison below then rejects it.
    if (i >= n) i = n - 1;
    if (m_steps[static_cast<size_t>(i)] != step) return;
    DropWord(m_events[static_cast<size_t>(i)]);
    m_events.erase(m_events.begin() + i);
    m_steps.erase(m_steps.begin() + i);
}

void TimeLine_FreeAll()
{
    for (TimeLineSlot& slot : g_timelines)
        FreeSlot(slot);
    g_timelines.clear();
}

void TimeLine_Free() { TimeLine_FreeAll(); }

void TimeLine_Shutdown() { TimeLine_FreeAll(); }

// Object_EventState is set before each Check so that it names the timeline and step being checked.
bool TimeLine_Prepare()
{
    for (size_t i = 0; i < g_timelines.size(); ++i) {
        CTimeLine* tl = g_timelines[i].timeline;
        if (tl == nullptr) continue;
        Object_EventState.currentObject = static_cast<int>(i);
        Object_EventState.currentType = kTimelineEventType;
        for (int m = 0; m < tl->GetMomentCount(); ++m) {
            Object_EventState.currentNumber = tl->GetMomentTime(m);
            uintptr_t word = tl->GetMomentEvent(m);
            if (word != 0 && !IsScriptWord(word)) reinterpret_cast<CEvent*>(word)->Check();
        }
    }
    return true;
}

int TimeLine_Add()
{
    // Emptied slots count too: with three slots, one of them deleted, the new timeline is 3 and is
    // named "__newtimeline3".
    const int index = static_cast<int>(g_timelines.size());
    char buffer[48];
    snprintf(buffer, sizeof buffer, "__newtimeline%d", index);
    TimeLineSlot slot;
    slot.timeline = new CTimeLine();
    slot.name = strdup(buffer);
    slot.ownsName = true;
    g_timelines.push_back(slot);
    return index;
}

bool TimeLine_Delete(int index)
{
    if (!TimeLine_Exists(index)) return false;
    // The slot stays so that the indexes instances hold keep naming the same timelines.
    FreeSlot(g_timelines[static_cast<size_t>(index)]);
    return true;
}

CTimeLine* TimeLine_Get(int index)
{
    if (index < 0 || index >= TimeLine_Count()) return nullptr;
    return g_timelines[static_cast<size_t>(index)].timeline;
}

bool TimeLine_Exists(int index) { return TimeLine_Get(index) != nullptr; }

int TimeLine_Count() { return static_cast<int>(g_timelines.size()); }

int TimeLine_CountUsed()
{
    int n = 0;
    for (const TimeLineSlot& slot : g_timelines)
        if (slot.timeline != nullptr) ++n;
    return n;
}

const char* TimeLine_GetName(int index)
{
    if (!TimeLine_Exists(index)) return "<undefined>";
    const char* name = g_timelines[static_cast<size_t>(index)].name;
    return name != nullptr ? name : "<undefined>";
}

// Names compare exactly, case included; deleted timelines are skipped and the lowest index wins
// among equal names.
int TimeLine_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_timelines.size(); ++i) {
        const TimeLineSlot& slot = g_timelines[i];
        if (slot.timeline != nullptr && slot.name != nullptr && strcmp(slot.name, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The record holds the moment count at offset 4 and then 8 bytes per moment, a step and the offset
// of its event list: moment 2 has them at 24 and 28. Moments keep the file's order.
bool CTimeLine::LoadFromChunk(DataReader& r, uint32_t at)
{
    ClearMoments();
    const uint32_t n = r.U32(at + 4);
    // Checked before the reserves, so a count that does not fit the file fails before memory is
    // set aside for it.
    if (!r.CheckRange(at + 8, n, 8)) return r.Fail("timeline: %u moments leave the file", n);
    m_steps.reserve(n);
    m_events.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t step = r.I32(at + 8 + i * 8);
        const uint32_t list = r.U32(at + 12 + i * 8);
        auto* ev = new CEvent;
        // The event is stored before it is loaded, so if loading fails the timeline already owns
        // it and will delete it.
        m_steps.push_back(step);
        m_events.push_back(reinterpret_cast<uintptr_t>(ev));
        if (!ev->LoadFromChunk(r, list)) return false;
    }
    return r.Ok();
}

bool TimeLine_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    TimeLine_FreeAll();
    ChunkReader r(gameData, gameSize, "TMLN", payload, length);
    AssetTable table;
    if (!r.ReadAssetTableReported(table, 8)) return false;
    g_timelines.resize(table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t at = table.offsets[i];
        // A zero offset leaves its slot empty, which keeps later timelines at their index in the
        // table.
        if (at == 0) continue;
        TimeLineSlot& slot = g_timelines[i];
        slot.timeline = new CTimeLine();
        slot.name = r.StringAt(at);
        if (!slot.timeline->LoadFromChunk(r, at)) {
            g_pDebugConsole->Output("%s\n", r.Error().c_str());
            return false;
        }
    }
    return true;
}

bool TimeLine_LoadChunk(uint8_t* payload, uint32_t length)
{
    return TimeLine_LoadChunk(payload, length, GameData_Data(), GameData_Size());
}
