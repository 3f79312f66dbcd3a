// The asynchronous request queue and its drain.
#include "Networking/Http_Queue.h"

#include "Buffer/Buffer_Manager.h"
#include "Code/RValue.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Client.h"
#include "Object/Object_Passes.h"

namespace {

// The records form a singly linked list through their next fields, and nextId grows until
// Http_Reset puts these defaults back.
struct HttpQueueState
{
    HTTP_REQ_CONTEXT* head = nullptr;
    int32_t nextId = 0;
    int32_t asyncLoad = -1;  // async_load while an asynchronous event is performed
    AsyncEventObserver observer = nullptr;
    void* observerUser = nullptr;
};

HttpQueueState s_queue;

HTTP_REQ_CONTEXT* Tail()
{
    HTTP_REQ_CONTEXT* r = s_queue.head;
    while (r != nullptr && r->next != nullptr)
        r = r->next;
    return r;
}

// Walks the links rather than the records, so the head and a middle record are removed by the same
// assignment. Returns false for a record that is not linked, which makes a second call harmless:
// the destructor calls it again for records the drain or Http_Reset already took out.
bool Unlink(HTTP_REQ_CONTEXT* record)
{
    for (HTTP_REQ_CONTEXT** link = &s_queue.head; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return true;
        }
    }
    return false;
}

void AddReal(CDS_Map* map, const char* key, double value)
{
    RValue k;
    RValue_MakeString(&k, key);
    RValue v = RValue_Real(value);
    map->Add(&k, &v);
    RValue_Free(&k);
}

void AddText(CDS_Map* map, const char* key, const std::string& text)
{
    RValue k;
    RValue_MakeString(&k, key);
    RValue v;
    RValue_MakeString(&v, text.c_str());
    map->Add(&k, &v);
    RValue_Free(&k);
    RValue_Free(&v);
}

// Performs the event with async_load set to the map, then destroys the map,
// unless game code destroyed it already (its id may then name a new map; the
// serial tells the two apart where an address, reused by the allocator, may not).
void Deliver(int kind, int mapId)
{
    // Taken before the event runs, since game code may destroy the map in it. A negative id gets
    // serial 0, for which nothing is destroyed below.
    const uint64_t serial = mapId >= 0 ? DS_MapSerialById(mapId) : 0;
    s_queue.asyncLoad = mapId;
    // Kinds of 59 and below reach neither the observer nor an event, though their map is still
    // destroyed: a process callback that returns 0 finishes silently this way.
    if (kind > 59 && s_queue.observer != nullptr) s_queue.observer(kind, mapId, s_queue.observerUser);
    if (kind > 59) Run_PerformAsyncEvent(kind);
    if (serial != 0) DS_MapDestroyIfSerial(mapId, serial);
    s_queue.asyncLoad = -1;
}

}  // namespace

std::recursive_mutex& Http_Mutex()
{
    static std::recursive_mutex mutex;  // "HttpMutex"
    return mutex;
}

int32_t Http_NextRequestId()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    return s_queue.nextId++;
}

int32_t Http_PeekRequestId()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    return s_queue.nextId;
}

// Linking happens inside the constructor, so another thread's drain can meet the record as soon as
// the mutex is let go. Fields that the drain reads, such as state, must be set while the caller
// still holds the mutex, as Async_PostEventWithBuffer does.
HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url_, int dataSize, HttpProcessCallback process_,
                                   HttpCleanupCallback cleanup_, void* userData_, bool append)
    : process(process_), cleanup(cleanup_), userData(userData_)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    DS_LockGuard ds;
    if (dataSize > 0) data.assign(size_t(dataSize), 0xFF);
    if (url_ != nullptr) url = url_;
    id = s_queue.nextId++;
    headerMapId = DS_MapCreate();
    headerMapSerial = DS_MapSerialById(headerMapId);
    HTTP_REQ_CONTEXT* tail = append ? Tail() : nullptr;
    if (tail != nullptr) {
        tail->next = this;
    } else {
        next = s_queue.head;
        s_queue.head = this;
    }
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    DS_LockGuard ds;
    Unlink(this);
    if (headerMapId != -1) DS_MapDestroyIfSerial(headerMapId, headerMapSerial);
    headerMapId = -1;
}

// Deletes without running the record's cleanup callback, so whatever userData points at stays with
// the caller.
void Http_RemoveContext(HTTP_REQ_CONTEXT* record)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    if (record != nullptr && Unlink(record)) delete record;
}

// Ownership of the map and the buffer passes to the queue: the drain destroys the map after the
// event, and Async_EventCleanup frees the buffer and the data block.
HTTP_REQ_CONTEXT* Async_PostEventWithBuffer(int mapId, int bufferId, int kind)
{
    auto* data = new AsyncEventData{mapId, DS_MapSerialById(mapId), kind, bufferId, false};
    // Held across creation and the state change: a drain in between would see the record as new
    // and pass it over until its next run.
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, Async_EventCallback, Async_EventCleanup, data, true);
    record->state = eHttp_Done;
    return record;
}

HTTP_REQ_CONTEXT* Async_PostEvent(int mapId, int kind) { return Async_PostEventWithBuffer(mapId, -1, kind); }

// Marks the data as delivered even when the map turns out to be gone, so that cleanup leaves the
// map alone from here on.
int Async_EventCallback(HTTP_REQ_CONTEXT*, void* userData, int* mapId)
{
    auto* data = static_cast<AsyncEventData*>(userData);
    if (data == nullptr) return 0;
    data->delivered = true;
    // A map the game destroyed before its event (its id perhaps taken by a
    // map of the game's since) is not handed over as async_load.
    if (mapId != nullptr) *mapId = DS_MapSerialById(data->mapId) == data->mapSerial ? data->mapId : -1;
    return data->kind;
}

void Async_EventCleanup(HTTP_REQ_CONTEXT* record)
{
    auto* data = static_cast<AsyncEventData*>(record->userData);
    if (data == nullptr) return;
    // A delivered map was destroyed by the drain (and its id may name a new
    // map of the game's by now); one never delivered goes here.
    if (!data->delivered && data->mapId >= 0) DS_MapDestroyIfSerial(data->mapId, data->mapSerial);
    if (data->bufferId != -1) Buffer_FreeById(data->bufferId);
    delete data;
    record->userData = nullptr;
}

void Http_DrainQueue()
{
    Http_Process();
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    DS_LockGuard ds;
    HTTP_REQ_CONTEXT* record = s_queue.head;
    while (record != nullptr) {
        // Inactive records keep their place in the queue: no hook, event or deletion until the
        // flag is set.
        if (!record->active) {
            record = record->next;
            continue;
        }
        if (record->frameHook != nullptr) record->frameHook(record);
        if (record->state == eHttp_Receiving) {
            if (record->process != nullptr) {
                const int mapId = DS_MapCreate();
                CDS_Map* map = DS_MapGetById(mapId);
                AddReal(map, "id", record->id);
                AddReal(map, "status", 1);
                AddText(map, "url", record->url);
                AddReal(map, "contentLength", record->contentLength);
                AddReal(map, "sizeDownloaded", record->received);
                Deliver(eAsync_Http, mapId);
            }
            record = record->next;
        } else if (record->state == eHttp_Done) {
            // Out of the list before its event, so that code run by the event can drain or reset
            // the queue without meeting this record again.
            Unlink(record);
            int mapId = -1;
            const int kind = record->process != nullptr ? record->process(record, record->userData, &mapId) : 0;
            Deliver(kind, mapId);
            if (record->cleanup != nullptr) record->cleanup(record);
            delete record;
            // Back to the head, because the callbacks and the event may have added or removed
            // records, and a next pointer saved earlier could be stale.
            record = s_queue.head;
        } else {
            record = record->next;
        }
    }
}

int Event_GetAsyncLoadMap() { return s_queue.asyncLoad; }

void Event_SetAsyncLoadMap(int mapId) { s_queue.asyncLoad = mapId; }

void Async_SetEventObserver(AsyncEventObserver observer, void* user)
{
    s_queue.observer = observer;
    s_queue.observerUser = user;
}

// The visitor must not delete the record it is given, as the loop reads its next pointer
// afterwards.
void Http_ForEachRecord(const std::function<void(HTTP_REQ_CONTEXT*)>& visit)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    for (HTTP_REQ_CONTEXT* r = s_queue.head; r != nullptr; r = r->next)
        visit(r);
}

int Http_QueueLength()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    int n = 0;
    for (HTTP_REQ_CONTEXT* r = s_queue.head; r != nullptr; r = r->next)
        ++n;
    return n;
}

void Http_Reset()
{
    Http_StopAll();
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    while (s_queue.head != nullptr) {
        HTTP_REQ_CONTEXT* record = s_queue.head;
        Unlink(record);
        // Records dropped here never get their event; the cleanup callback still runs so that
        // their data is released.
        if (record->cleanup != nullptr) record->cleanup(record);
        delete record;
    }
    // The observer outlives the reset; the rest returns to its defaults, so the next id is 0
    // again.
    const AsyncEventObserver observer = s_queue.observer;
    void* user = s_queue.observerUser;
    s_queue = HttpQueueState{};
    s_queue.observer = observer;
    s_queue.observerUser = user;
}
