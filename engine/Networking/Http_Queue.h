// The one queue through which everything that finishes outside game code's
// own flow reaches it: HTTP transfers, asynchronous save and load groups,
// dialogs and posted engine events. Each record's process callback turns the
// finished request into an async_load map and an event kind; once per frame
// the queue is drained and the asynchronous event performed.
//
// HTTP and save/load records are linked at the head, posted events at the
// tail, so a drain delivers the newest HTTP results first and posted events in
// the order they were posted. "HttpMutex" guards the links and is taken before
// DsMutex by everyone who needs both.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct HTTP_REQ_CONTEXT;

// Builds the async_load map (its id in *mapId) and returns the event kind; a
// kind of 59 or below performs no event.
using HttpProcessCallback = int (*)(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);
using HttpCleanupCallback = void (*)(HTTP_REQ_CONTEXT* record);
using HttpFrameHook = void (*)(HTTP_REQ_CONTEXT* record);

// Request states.
enum HttpState : int32_t
{
    eHttp_New = 1,
    eHttp_Receiving = 3,
    eHttp_Opened = 5,
    eHttp_PostOpened = 6,
    eHttp_Done = 7,
    eHttp_QueuedPost = 8,
    eHttp_QueuedGet = 9,
    eHttp_QueuedRequest = 10,
};

// Asynchronous event kinds (the other-event subtypes).
enum EventSubtypeAsync : int
{
    eAsync_ImageLoaded = 60,
    eAsync_SoundLoaded = 61,
    eAsync_Http = 62,  // ev_async
    eAsync_Dialog = 63,
    eAsync_Gui = 64,
    eAsync_Cloud = 67,
    eAsync_Networking = 68,
    eAsync_Steam = 69,
    eAsync_Social = 70,
    eAsync_PushNotification = 71,
    eAsync_SaveLoad = 72,
    eAsync_AudioRecording = 73,
    eAsync_AudioPlayback = 74,
    eAsync_SystemEvent = 75,
};

struct HTTP_REQ_CONTEXT
{
    // Links the record (at the tail when append is set and the queue is not
    // empty, else at the head), takes the next request id and makes its
    // header map; the data block is dataSize bytes of 0xFF.
    HTTP_REQ_CONTEXT(const char* url, int dataSize, HttpProcessCallback process, HttpCleanupCallback cleanup,
                     void* userData, bool append);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    bool active = true;
    int32_t state = eHttp_New;
    HttpProcessCallback process = nullptr;
    HttpCleanupCallback cleanup = nullptr;
    HttpFrameHook frameHook = nullptr;
    void* userData = nullptr;
    std::string url;  // empty for records that are not HTTP requests
    int32_t id = 0;
    int32_t httpStatus = 200;
    int32_t headerMapId = -1;
    uint64_t headerMapSerial = 0;  // destroyed with the record only while the id still names it
    uint32_t flags = 0;
    std::vector<uint8_t> data;
    int32_t received = 0;
    int32_t contentLength = -1;
};

// The data of a posted event: the map that becomes async_load, the event
// kind, and a buffer deleted once the event is delivered (-1 none).
struct AsyncEventData
{
    int32_t mapId = -1;
    uint64_t mapSerial = 0;  // the posted map's serial (DS_MapSerialById)
    int32_t kind = 0;
    int32_t bufferId = -1;
    bool delivered = false;  // handed to the drain (which destroys the map)
};

std::recursive_mutex& Http_Mutex();
// The next request id (shared by every asynchronous requester); the first is 0.
int32_t Http_NextRequestId();
// The id the next request will take, without taking it.
int32_t Http_PeekRequestId();
// Unlinks and deletes the record; one not in the queue is left alone.
void Http_RemoveContext(HTTP_REQ_CONTEXT* record);
// A finished record at the tail that delivers the map as an event of the kind.
HTTP_REQ_CONTEXT* Async_PostEvent(int mapId, int kind);
HTTP_REQ_CONTEXT* Async_PostEventWithBuffer(int mapId, int bufferId, int kind);
int Async_EventCallback(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);
void Async_EventCleanup(HTTP_REQ_CONTEXT* record);

// The frame's drain: frame hooks, progress events of receiving records, and
// each finished record delivered once and deleted.
void Http_DrainQueue();
// The map id of the asynchronous event being performed, -1 otherwise.
int Event_GetAsyncLoadMap();
// Sets async_load for an event performed outside the drain (the networking
// events of the frame's network step); -1 afterwards.
void Event_SetAsyncLoadMap(int mapId);
// Sees every asynchronous event's kind and async_load map as it is performed (tests).
using AsyncEventObserver = void (*)(int kind, int mapId, void* user);
void Async_SetEventObserver(AsyncEventObserver observer, void* user);
// Every record, head first, under "HttpMutex".
void Http_ForEachRecord(const std::function<void(HTTP_REQ_CONTEXT*)>& visit);
int Http_QueueLength();
// Ends the running transfers, deletes every record and starts the ids again
// (shutdown and tests).
void Http_Reset();
