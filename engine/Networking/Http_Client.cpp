/*
 * Runs HTTP transfers on worker threads and hands their results back through the shared request
 * queue. A request becomes a record that gets a thread at once or is marked as waiting when all
 * slots are taken. The worker fills the record, taking the queue's lock for its state and counts,
 * and raises a flag as its last act. Http_Process, called on the main thread, joins flagged
 * threads, marks their records done and starts waiting ones. Http_StopAll asks the workers to stop
 * and joins them outside the lock.
 */
#include "Networking/Http_Client.h"

#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Support/Support_Data_Structures.h"

#include "host/http/Http.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Decides what is sent: Get has no body, Post has one even if empty, and Full has its own method
// and headers and a body only when there are bytes.
enum class HttpKind
{
    Get,
    Post,
    Full
};

// Size given to the record's data block, and the room first reserved for a response body.
constexpr int kHttpDataBlock = 131072;

// A queue record with its own copies of the request's texts and body, so the worker does not
// depend on memory of the caller, which may be gone by then.
struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT
{
    HTTP_REQ_CONTEXT_FULL(const char* url_, HttpProcessCallback p, HttpCleanupCallback c, void* u)
        : HTTP_REQ_CONTEXT(url_, kHttpDataBlock, p, c, u, false)
    {
    }
    HttpKind kind = HttpKind::Get;
    std::string method;
    std::string headers;
    int32_t bodyLength = 0;  // request body bytes at the start of the data block
    std::vector<uint8_t> body;
    std::string error;
};

// One running transfer. The worker sets finished and the main thread reads it, so it is atomic;
// deleting this does not delete the record.
struct HttpThread
{
    std::thread thread;
    std::atomic<bool> finished{false};
    HTTP_REQ_CONTEXT_FULL* record = nullptr;
};

// The thread list is used under the queue's lock. The two atomics are read by workers without it.
struct HttpClientState
{
    std::vector<HttpThread*> threads;
    bool used = false;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> maxResponse{kHttpDefaultMaxResponse};
};

HttpClientState g_Http;

// Fills the record's header map from the raw header block, the first line of
// a name winning; the status line (no ": ") is skipped.
void SetResponseHeaders(HTTP_REQ_CONTEXT* record, const std::string& text)
{
    DS_LockGuard ds;
    CDS_Map* map = DS_MapGetById(record->headerMapId);
    // The id alone is not enough: if the map under it has another serial, it is not this record's
    // map and stays untouched.
    if (map == nullptr || DS_MapSerialById(record->headerMapId) != record->headerMapSerial) return;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t sep = line.find(": ");
        if (sep != std::string::npos) {
            RValue key, value;
            RValue_MakeString(&key, line.substr(0, sep).c_str());
            RValue_MakeString(&value, line.substr(sep + 2).c_str());
            if (!map->Exists(&key)) map->Add(&key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
        }
        start = text.find_first_not_of("\r\n", end);
        if (start == std::string::npos) break;
    }
}

// Finds the declared body length, ignoring the case of the name, or gives -1 when there is none.
// "content-length: 512" gives 512, as strtoll skips the blank.
int64_t ContentLengthOf(const std::string& headers)
{
    size_t at = 0;
    while (at < headers.size()) {
        size_t end = headers.find("\r\n", at);
        if (end == std::string::npos) end = headers.size();
        const std::string line = headers.substr(at, end - at);
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            return std::strtoll(line.c_str() + 15, nullptr, 10);
        at = end + 2;
    }
    return -1;
}

// The worker's whole life: set up the transfer, perform it, then publish the result. The callbacks
// below run during Http_Perform and use this function's locals by reference.
void RunTransfer(HttpThread* t)
{
    HTTP_REQ_CONTEXT_FULL* r = t->record;
    host::HttpTransfer transfer;
    transfer.url = r->url;
    switch (r->kind) {
    case HttpKind::Get:
        transfer.method = "GET";
        break;
    case HttpKind::Post:
        transfer.method = "POST";
        transfer.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        break;
    case HttpKind::Full:
        transfer.method = r->method.empty() ? "GET" : r->method;
        break;
    }
    if (r->kind == HttpKind::Full) {
        size_t at = 0;
        while (at < r->headers.size()) {
            size_t end = r->headers.find("\r\n", at);
            if (end == std::string::npos) end = r->headers.size();
            // Cuts the header text into single lines without their line ends; empty lines are
            // dropped.
            if (end > at) transfer.headers.push_back(r->headers.substr(at, end - at));
            at = end + 2;
        }
    }
    if (r->kind != HttpKind::Get && (r->kind == HttpKind::Post || !r->body.empty())) {
        transfer.hasBody = true;
        // Only a pointer is passed, so the record's body must stay unchanged until Http_Perform
        // returns.
        transfer.body = r->body.data();
        transfer.bodyLength = r->body.size();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
        r->state = (r->kind == HttpKind::Full && r->method == "POST") || r->kind == HttpKind::Post ? eHttp_PostOpened
                                                                                                   : eHttp_Opened;
    }
    // The body is gathered in a block of the thread's own; the record's block
    // takes it once the transfer has ended (the main thread reads only the
    // counts meanwhile, under the queue's lock).
    std::vector<uint8_t> body;
    body.reserve(kHttpDataBlock);
    // Read once, so a new limit applies to transfers started later and not halfway through this
    // one.
    const int64_t limit = g_Http.maxResponse.load();
    bool tooLarge = false;
    host::HttpTransferEvents events;
    events.onHeaders = [&](int status, const std::string& headers) {
        SetResponseHeaders(r, headers);
        const int64_t length = ContentLengthOf(headers);
        std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
        r->httpStatus = status;
        // Clamped to fit the 32-bit field; -1 stays when the server declares no length.
        r->contentLength = length > INT32_MAX ? INT32_MAX : int32_t(length);
        r->state = eHttp_Receiving;
        // Room is set aside only for a declared length within the limit, so a huge claim in a
        // header cannot force a huge allocation.
        if (length > 0 && length <= limit) body.reserve(size_t(length) + 1);
    };
    events.onBody = [&](const uint8_t* bytes, size_t n) {
        // Checked before the bytes are added: with a limit of 100 and 90 held, a block of 20 is
        // refused whole. Returning false ends the transfer.
        if (int64_t(body.size() + n) > limit) {
            tooLarge = true;
            return false;
        }
        body.insert(body.end(), bytes, bytes + n);
        std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
        r->received = int32_t(body.size());
        return true;
    };
    events.keepGoing = [] { return !g_Http.stopping.load(); };
    std::string error = host::Http_Perform(transfer, events);
    // The reason for stopping is known here, so this text replaces whatever the transfer reported.
    if (tooLarge) error = "response larger than " + std::to_string(limit) + " bytes";
    {
        std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
        // A transfer that ended in an error delivers no body: a cut response
        // must not look like a whole one to game code.
        if (!error.empty()) {
            r->error = "HttpSendRequest: " + error;
            body.clear();
        }
        r->data = std::move(body);
        // The count was raised as bytes came in, so it is set again to match the delivered block;
        // after an error it falls back to 0.
        r->received = int32_t(r->data.size());
    }
    // Must stay last and outside the lock: once it is set, Http_Process may join this thread while
    // holding that lock.
    t->finished.store(true);
}

// Returns false only when all slots are taken, which tells the caller to leave the record waiting.
// Needs the queue's lock, as it changes the thread list.
bool StartThread(HTTP_REQ_CONTEXT_FULL* record)
{
    if (int(g_Http.threads.size()) >= kHttpMaxThreads) return false;
    auto* t = new HttpThread();
    t->record = record;
    // Takes a waiting record out of its queued state, so StartQueued cannot pick it a second time.
    record->state = eHttp_New;
    try {
        t->thread = std::thread(RunTransfer, t);
    }
    catch (const std::system_error&) {
        g_pDebugConsole->Output("Create Http Thread: could not start a thread\n");
        delete t;
        Http_RemoveContext(record);
        // True although nothing runs: the record has been removed, and false would make Start
        // write a state into it.
        return true;
    }
    g_Http.threads.push_back(t);
    return true;
}

bool Start(HTTP_REQ_CONTEXT_FULL* record, int queuedState)
{
    host::Http_GlobalInit();
    // The callers already hold this lock; it is recursive, so taking it again is fine.
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    if (!StartThread(record)) {
        record->state = queuedState;
        return false;
    }
    return true;
}

// The oldest waiting record (records are linked at the head, so the last one
// found) starts on a free thread.
bool StartQueued()
{
    HTTP_REQ_CONTEXT_FULL* oldest = nullptr;
    Http_ForEachRecord([&](HTTP_REQ_CONTEXT* r) {
        // Each match replaces the one before, leaving the last. The cast passes over queue records
        // that are not of this client's type.
        if (r->active &&
            (r->state == eHttp_QueuedGet || r->state == eHttp_QueuedPost || r->state == eHttp_QueuedRequest))
            if (auto* full = dynamic_cast<HTTP_REQ_CONTEXT_FULL*>(r)) oldest = full;
    });
    if (oldest == nullptr) return false;
    return StartThread(oldest);
}

}  // namespace

// False means the request is waiting for a thread, not that it failed. The lock is held from the
// record's creation until its state is set, so nobody who takes it sees a half-prepared record.
bool Http_Get(const char* url, HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    auto* record = new HTTP_REQ_CONTEXT_FULL(url, process, cleanup, userData);
    record->kind = HttpKind::Get;
    return Start(record, eHttp_QueuedGet);
}

bool Http_Post(const char* url, const char* body, HttpProcessCallback process, HttpCleanupCallback cleanup,
               void* userData)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    auto* record = new HTTP_REQ_CONTEXT_FULL(url, process, cleanup, userData);
    record->kind = HttpKind::Post;
    // Copied without the terminating zero, so the length sent is the text's own.
    if (body != nullptr) record->body.assign(body, body + std::strlen(body));
    record->bodyLength = int32_t(record->body.size());
    return Start(record, eHttp_QueuedPost);
}

bool Http_Request(const char* url, const char* method, const char* headers, const uint8_t* body, int bodyLength,
                  HttpProcessCallback process, HttpCleanupCallback cleanup, void* userData)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    auto* record = new HTTP_REQ_CONTEXT_FULL(url, process, cleanup, userData);
    record->kind = HttpKind::Full;
    record->method = method != nullptr ? method : "GET";
    record->headers = headers != nullptr ? headers : "";
    if (body != nullptr) {
        // A negative length means the body is zero-terminated text and is measured; otherwise
        // exactly that many bytes are copied, zeros included.
        const size_t n = bodyLength < 0 ? std::strlen(reinterpret_cast<const char*>(body)) : size_t(bodyLength);
        record->body.assign(body, body + n);
    }
    record->bodyLength = int32_t(record->body.size());
    return Start(record, eHttp_QueuedRequest);
}

void Http_Process()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    for (size_t i = 0; i < g_Http.threads.size();) {
        HttpThread* t = g_Http.threads[i];
        if (!t->finished.load()) {
            ++i;
            continue;
        }
        // Cannot deadlock although the lock is held, because the worker takes no lock after
        // setting finished.
        t->thread.join();
        HTTP_REQ_CONTEXT_FULL* r = t->record;
        if (!r->error.empty() && g_Http.used) g_pDebugConsole->Output("HttpError:%s\n", r->error.c_str());
        r->state = eHttp_Done;
        delete t;
        // The last thread fills the gap, and i stays where it is so that the moved one is checked
        // too.
        g_Http.threads[i] = g_Http.threads.back();
        g_Http.threads.pop_back();
        // Records wait only while all 8 slots are taken, so the drop from 8 to 7 is when one can
        // start. That fills the slot again, and the next thread to end causes the same drop.
        if (int(g_Http.threads.size()) == kHttpMaxThreads - 1) StartQueued();
    }
}

void Http_StopAll()
{
    g_Http.stopping.store(true);
    std::vector<HttpThread*> threads;
    {
        std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
        // Emptying the shared list under the lock leaves this function as the only owner of the
        // threads it joins. Waiting records are not started here.
        threads.swap(g_Http.threads);
    }
    // Joined without the queue's lock, which the workers take.
    for (HttpThread* t : threads) {
        t->thread.join();
        t->record->state = eHttp_Done;
        delete t;
    }
    // Cleared only after the last join; any earlier, a worker could miss the request to stop.
    // Later transfers need it false to run.
    g_Http.stopping.store(false);
}

void Http_SetUsed() { g_Http.used = true; }
// Zero or a negative size brings back the default limit.
void Http_SetMaxResponseSize(int64_t bytes) { g_Http.maxResponse.store(bytes > 0 ? bytes : kHttpDefaultMaxResponse); }

int Http_RunningThreads()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    // Also counts threads that have finished but have not yet been joined by Http_Process.
    return int(g_Http.threads.size());
}
