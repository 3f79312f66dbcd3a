#include "Object/Object_Event.h"

int g_CurrentEventObject = -1;
int g_CurrentEventType = -1;
int g_CurrentEventNumber = -1;
int g_EventDepth = 0;
bool g_ArgumentRelative = false;

bool CEvent::LoadFromChunk(const uint8_t*) { return true; }
bool CEvent::Execute(CInstance*, CInstance*) { return true; }
void PerformEvent(CInstance*, CInstance*, int, int, int) {}
void PerformEventObject(CInstance*, CInstance*, int, int, int) {}
void PerformEventInstance(CInstance*, CInstance*, int, int) {}
void PerformEventAll(int, int) {}
void TimeLine_PerformMoment(CInstance*, CInstance*, int, int) {}
void Direct_EventInherited(CInstance*, CInstance*) {}
