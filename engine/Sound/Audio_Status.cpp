// The asynchronous system event that tells the game its audio is available.
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Queue.h"
#include "Sound/Sound_Main.h"

namespace {

constexpr int kSystemEvent = 75;

}  // namespace

void Audio_PostSystemStatusEvent()
{
    // Sent whatever "-noaudio" says: the game learns the status either way.
    const int map = DS_MapCreateFromPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
    Async_PostEvent(map, kSystemEvent);
}
