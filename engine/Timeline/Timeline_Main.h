// Timelines: sorted moments and the timeline registry.
#pragma once

#include <cstdint>
#include <vector>

class CEvent;
class DataReader;

class CTimeLine
{
public:
    CTimeLine();
    virtual ~CTimeLine();
    void ClearMoments();
    // Reads the timeline record at file offset `at`.
    bool LoadFromChunk(DataReader& r, uint32_t at);
    int GetMomentCount() const { return static_cast<int>(m_events.size()); }
    uintptr_t GetMomentEvent(int i) const;
    int GetMomentTime(int i) const;
    int FindMoment(int step) const;
    int FirstAtOrAfter(double x) const;
    int LastAtOrBefore(double x) const;
    void AddScriptMoment(int step, int scriptIndex);
    void SetMomentScript(int step, int scriptIndex);
    void ClearMoment(int step);

    CTimeLine* m_self;
    // An event word: a CEvent* owned by the timeline, or (script index * 2 + 1).
    std::vector<uintptr_t> m_events;
    std::vector<int> m_steps;
};

void TimeLine_FreeAll();
void TimeLine_Free();
void TimeLine_Shutdown();
// TMLN payload of length bytes inside the loaded block gameData/gameSize.
bool TimeLine_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
// The same over the loaded game data block.
bool TimeLine_LoadChunk(uint8_t* payload, uint32_t length);
bool TimeLine_Prepare();
int TimeLine_Add();
bool TimeLine_Delete(int index);
CTimeLine* TimeLine_Get(int index);
bool TimeLine_Exists(int index);
int TimeLine_Count();
int TimeLine_CountUsed();
const char* TimeLine_GetName(int index);
int TimeLine_FindByName(const char* name);
