/*
 * Lets game code start HTTP requests and turns each finished record into the map its async event
 * carries. A built-in checks its arguments, reads the coming request id, hands the request to the
 * client with one of three result callbacks and returns the id without waiting. The callback runs
 * later with the record and the userData given at the start, delivers the body as text, a file or
 * buffer contents, and returns the event kind. The userData differs by callback: nothing for text,
 * an owned string for a file, a buffer id packed into the pointer for a buffer.
 */
#include "Networking/Function_Http.h"

#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Conversion.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Function/Function_String.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Client.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_FileM.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The prefix must match exactly, in lower case; null and other schemes are refused.
bool UrlAccepted(const char* url)
{
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// A method is one token of the request line: a line break or a blank in it
// would split the request and let game code add lines of its own.
bool MethodAccepted(const char* method)
{
    if (method == nullptr || *method == '\0') return false;
    // Letters, digits and the listed signs pass, so "GET" is accepted while "GET /" fails at the
    // blank. The loop stops before the terminating zero, which strchr would otherwise find.
    for (const char* c = method; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && std::strchr("!#$%&'*+-.^_`|~", *c) == nullptr)
            return false;
    return true;
}

// The body as text, bounded by both the received count and the block's real size. It is cut at the
// first zero byte, since the map takes it as a C string.
std::string ReceivedText(const HTTP_REQ_CONTEXT* r)
{
    const size_t n = std::min(size_t(std::max(r->received, 0)), r->data.size());
    std::string text(reinterpret_cast<const char*>(r->data.data()), n);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Builds the event map for a text answer. "status" is 0 only when bytes arrived, so an empty
// answer gives -1 even when "http_status" is 200.
int TextResult(HTTP_REQ_CONTEXT* r, void* userData, int* mapId)
{
    // Freeing null does nothing, which is what the requests in this file pass; clearing the field
    // keeps the record from pointing at freed memory.
    std::free(userData);
    r->userData = nullptr;
    const std::string text = ReceivedText(r);
    *mapId = DS_MapCreateFromPairs(6, "id", double(r->id), nullptr, "url", 0.0, r->url.c_str(), "result", 0.0,
                                   text.c_str(), "http_status", double(r->httpStatus), nullptr, "response_headers",
                                   double(r->headerMapId), nullptr, "status", r->received > 0 ? 0.0 : -1.0, nullptr);
    return eAsync_Http;
}

// Saves the body and reports the target path as "result". It owns the path string from
// F_HttpGetFile. An empty path, an empty body or a failed write gives a "status" of -1.
int FileResult(HTTP_REQ_CONTEXT* r, void* userData, int* mapId)
{
    auto* path = static_cast<std::string*>(userData);
    r->userData = nullptr;
    const size_t n = std::min(size_t(std::max(r->received, 0)), r->data.size());
    // The path was resolved inside the save area when the request was made;
    // the file is written under a temporary name and renamed.
    const bool written = r->received > 0 && !path->empty() && LoadSave_WriteResolvedFile(*path, r->data.data(), n);
    *mapId = DS_MapCreateFromPairs(6, "id", double(r->id), nullptr, "url", 0.0, r->url.c_str(), "result", 0.0,
                                   path->c_str(), "http_status", double(r->httpStatus), nullptr, "response_headers",
                                   double(r->headerMapId), nullptr, "status", written ? 0.0 : -1.0, nullptr);
    // Deleted only now, because the map was built from its characters.
    delete path;
    return eAsync_Http;
}

// Copies the body into a buffer and reports the position after it, or -1 when the buffer is gone.
// userData holds an id rather than an address, so the buffer is looked up afresh at delivery and
// may have been destroyed since the request.
int BufferResult(HTTP_REQ_CONTEXT* r, void* userData, int* mapId)
{
    const int bufferId = int(reinterpret_cast<intptr_t>(userData));
    r->userData = nullptr;
    double position = -1;
    if (IBuffer* buffer = Buffer_GetById(bufferId)) {
        const int64_t n = std::min(int64_t(std::max(r->received, 0)), int64_t(r->data.size()));
        // Writing starts at the buffer's current position, not at its beginning: 20 bytes from
        // position 10 leave it at 30. A failed copy or an empty body sets it to 0.
        const int64_t start = buffer->Position();
        const int64_t end =
            n > 0 ? Buffer_CopyMemoryToBuffer(buffer, r->data.data(), n, 0, n, start, true, false, false) : -1;
        // The copy's own end wraps to 0 at the end of a buffer grown to fit
        // exactly; the position after the bytes is where they end.
        buffer->SetPosition(end < 0 ? 0 : int(std::min<int64_t>(start + n, buffer->Size())));
        position = buffer->Position();
    }
    *mapId =
        DS_MapCreateFromPairs(8, "id", double(r->id), nullptr, "url", 0.0, r->url.c_str(), "result", position, nullptr,
                              "http_status", double(r->httpStatus), nullptr, "response_headers", double(r->headerMapId),
                              nullptr, "contentLength", double(r->received), nullptr, "sizeDownloaded",
                              double(r->received), nullptr, "status", r->received > 0 ? 0.0 : -1.0, nullptr);
    return eAsync_Http;
}

BUILTIN(F_HttpGet)
{
    Http_SetUsed();
    // The result is -1 until a request has been made, so each early return reports a refusal.
    Result_Real(result, -1);
    const char* url = KTGetString(args, 0);
    if (!UrlAccepted(url)) return;
    // Http_Get returns only a bool, so the id is read before the record is made. A request that
    // has to wait for a thread returns its id just the same.
    const int id = Http_PeekRequestId();
    Http_Get(url, TextResult, nullptr, nullptr);
    Result_Real(result, id);
}

BUILTIN(F_HttpGetFile)
{
    Http_SetUsed();
    Result_Real(result, -1);
    const char* url = KTGetString(args, 0);
    const char* name = KTGetString(args, 1);
    if (!UrlAccepted(url)) return;
    // On the heap because it must outlive this call; FileResult deletes it.
    auto* path = new std::string();
    LoadSave_ResolveWritePath(*path, name);
    // A path that is too long becomes empty. The request still runs, and FileResult then reports
    // -1 without writing.
    if (path->size() > 1024) path->clear();
    if (!path->empty()) File_CreatePathDirectory(*path);
    const int id = Http_PeekRequestId();
    Http_Get(url, FileResult, nullptr, path);
    Result_Real(result, id);
}

BUILTIN(F_HttpPostString)
{
    Http_SetUsed();
    Result_Real(result, -1);
    const char* url = KTGetString(args, 0);
    const char* body = KTGetString(args, 1);
    if (!UrlAccepted(url)) return;
    const int id = Http_PeekRequestId();
    // A null body is posted as an empty one.
    Http_Post(url, body, TextResult, nullptr, nullptr);
    Result_Real(result, id);
}

// Chooses among three routes: a string argument is sent as text, a buffer with used bytes is sent
// as raw data, and otherwise nothing is sent and the answer is written into the buffer named by
// the argument.
BUILTIN(F_HttpRequest)
{
    Http_SetUsed();
    Result_Real(result, -1);
    const char* url = KTGetString(args, 0);
    const char* method = KTGetString(args, 1);
    const int mapId = KTGetInt32(args, 2);
    const bool textBody =
        (args[3].kind & RVALUE_KIND_MASK) == uint32_t(RValueKind::String) && RValue_StringPtr(&args[3]) != nullptr;
    int bufferId = -1;
    IBuffer* buffer = nullptr;
    // -1 means no length is known yet. Http_HeadersFromMap can lower a known length or fill in
    // this one.
    int length = -1;
    if (!textBody) {
        bufferId = KTGetInt32(args, 3);
        buffer = Buffer_GetById(bufferId);
        if (buffer != nullptr && buffer->UsedSize() != 0) length = buffer->UsedSize();
    }
    const std::string headers = Http_HeadersFromMap(mapId, &length);
    if (!UrlAccepted(url)) return;
    if (!MethodAccepted(method)) {
        g_pDebugConsole->Output("http_request: the method \"%s\" is not a single word: the request is not sent\n",
                                method != nullptr ? method : "");
        return;
    }
    const int id = Http_PeekRequestId();
    if (textBody) {
        Http_Request(url, method, headers.c_str(), reinterpret_cast<const uint8_t*>(RValue_StringPtr(&args[3])), -1,
                     TextResult, nullptr, nullptr);
    } else if (buffer != nullptr && buffer->UsedSize() != 0) {
        // A negative "Content-Length" entry could have made the length negative, which
        // Http_Request would take as a sign to measure the data as text. Raising it to 0 sends no
        // bytes instead.
        Http_Request(url, method, headers.c_str(), buffer->Data(), std::max(length, 0), TextResult, nullptr, nullptr);
    } else {
        // No usable body: the response goes into the buffer (one that does
        // not exist by then gets nothing; its map's "result" is -1).
        Http_Request(url, method, headers.c_str(), nullptr, -1, BufferResult, nullptr,
                     reinterpret_cast<void*>(intptr_t(bufferId)));
    }
    Result_Real(result, id);
}

BUILTIN(F_HttpGetRequestCrossorigin)
{
    Http_SetUsed();
    // The answer is an empty string whatever was set before; the setter below keeps no value.
    RValue_SetString(&result, "");
}

BUILTIN(F_HttpSetRequestCrossorigin) { Http_SetUsed(); }

}  // namespace

// Walks the map twice under one lock: the first pass settles the body length, the second writes
// the lines, so the length line carries the final number wherever it stands. With a null
// bodyLength the entry is copied like the others. An unknown map gives an empty text.
std::string Http_HeadersFromMap(int mapId, int* bodyLength)
{
    DS_LockGuard ds;
    CDS_Map* map = DS_MapGetById(mapId);
    if (map == nullptr) return "";
    auto isLength = [](const CDS_MapEntry* e) {
        return (e->m_key.kind & RVALUE_KIND_MASK) == uint32_t(RValueKind::String) &&
               RValue_StringPtr(&e->m_key) != nullptr &&
               std::strcmp(RValue_StringPtr(&e->m_key), "Content-Length") == 0;
    };
    for (CDS_MapEntry* e = map->FindFirst(); e != nullptr; e = map->FindNext(&e->m_key)) {
        if (bodyLength != nullptr && isLength(e)) {
            const int n = std::atoi(Value_ToText(&e->m_value).c_str());
            // With 500 bytes in the buffer an entry of 200 sends 200, while one of 800 leaves 500,
            // so the body is not read past its end.
            if (*bodyLength < 0 || n < *bodyLength) *bodyLength = n;
        }
    }
    std::string text;
    for (CDS_MapEntry* e = map->FindFirst(); e != nullptr; e = map->FindNext(&e->m_key)) {
        const std::string key = Value_ToText(&e->m_key);
        // Header lines are made of the map's texts: a line break inside one
        // would start a header (or a body) of the game's making.
        std::string value =
            (bodyLength != nullptr && isLength(e)) ? std::to_string(*bodyLength) : Value_ToText(&e->m_value);
        // The whole entry is left out, not just the line break.
        if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            continue;
        text += key + ": " + value + "\r\n";
    }
    return text;
}

void Http_RegisterBuiltins()
{
    // The last value is the argument count; the functions read args by index up to it.
    FUNCTION_REGISTER("http_post_string", F_HttpPostString, 2);
    FUNCTION_REGISTER("http_get", F_HttpGet, 1);
    FUNCTION_REGISTER("http_get_file", F_HttpGetFile, 2);
    FUNCTION_REGISTER("http_request", F_HttpRequest, 4);
    FUNCTION_REGISTER("http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0);
    FUNCTION_REGISTER("http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1);
}
