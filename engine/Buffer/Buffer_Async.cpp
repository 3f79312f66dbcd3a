// Asynchronous buffer saves and loads: calls between buffer_async_group_begin
// and buffer_async_group_end form one group in one folder (a call outside a
// group is a group of its own in "default"); a group becomes one record of
// the asynchronous queue, whose frame hook does the file work on the main
// thread and whose delivery raises ev_save_load with {"id", "status", "error"}.
//
// A buffer that a pending load will fill holds a reference, so buffer_delete
// refuses it until the event is delivered.
#include "Buffer/Buffer_Async.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct AsyncEntry
{
    int bufferId = -1;
    std::string fileName;
    std::vector<uint8_t> data;  // save: the bytes to write
    int size = 0;
    int offset = 0;
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT
{
    ASYNC_SAVE_LOAD_REQ_CONTEXT(HttpProcessCallback process, HttpFrameHook hook)
        : HTTP_REQ_CONTEXT(nullptr, 0, process, nullptr, nullptr, false)
    {
        frameHook = hook;
    }
    // The calls' order: entries were taken at the head of their list, so the
    // files are handled in the reverse order of the calls.
    std::vector<AsyncEntry> entries;
    std::string folder;
    bool isSave = false;
    int status = 1;
    int error = 0;
    bool group = false;
};

struct GroupOptions
{
    std::string subtitle, slotTitle;
    bool showDialog = false;
    int savePadIndex = 0, saveSlotSize = 0, outOfSpaceMessage = 0;
    int accountIndex = -1;
};

struct AsyncGroupState
{
    bool open = false;
    std::string name;
    std::vector<AsyncEntry> saves;  // newest first
    std::vector<AsyncEntry> loads;  // newest first
    GroupOptions options;
};

AsyncGroupState g_Async;

void DropReference(int id)
{
    if (id < 0) {
        g_pDebugConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", id);
        return;
    }
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) {
        g_pDebugConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", id);
        return;
    }
    if (--b->RefCount() < 0) {
        g_pDebugConsole->Output("Decrementing buffer ref count to less than zero\n");
        b->RefCount() = 0;
    }
}

// Reads a load entry's file: the save area first, else the game's folder.
bool ReadEntryFile(const std::string& name, std::vector<uint8_t>& out, bool* saveAreaFailed)
{
    *saveAreaFailed = false;
    if (LoadSave_SaveFileExists(name.c_str())) {
        if (LoadSave_ReadSaveFile(name.c_str(), out)) return true;
        *saveAreaFailed = true;
        return false;
    }
    return LoadSave_ReadBundleFile(name.c_str(), out);
}

void Async_SaveLoadWorker(HTTP_REQ_CONTEXT* base)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (r->state == eHttp_Done) return;
    for (const AsyncEntry& e : r->entries) {
        const std::string path = r->folder + "/" + e.fileName;
        if (r->isSave) {
            if (!LoadSave_WriteSaveFile(path.c_str(), e.data.data(), e.data.size())) r->status = 0;
            continue;
        }
        std::vector<uint8_t> bytes;
        bool saveAreaFailed = false;
        bool found = ReadEntryFile(path, bytes, &saveAreaFailed);
        if (!found && !saveAreaFailed) found = ReadEntryFile(e.fileName, bytes, &saveAreaFailed);
        if (!found) {
            r->status = 0;
            continue;
        }
        if (IBuffer* b = Buffer_GetById(e.bufferId)) {
            const int64_t n = e.size < 0 ? int64_t(bytes.size()) : std::min<int64_t>(e.size, int64_t(bytes.size()));
            // This load's own reference must not stop the buffer growing;
            // another holder's (a sound playing the bytes in place) still does.
            --b->RefCount();
            Buffer_CopyMemoryToBuffer(b, bytes.data(), int64_t(bytes.size()), 0, n, e.offset, b->Type() == eBuffer_Grow,
                                      false, false);
            ++b->RefCount();
        }
    }
    r->state = eHttp_Done;
}

int Async_SaveLoadCallback(HTTP_REQ_CONTEXT* base, void*, int* mapId)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (!r->isSave)
        for (const AsyncEntry& e : r->entries)
            DropReference(e.bufferId);
    *mapId = DS_MapCreateFromPairs(3, "id", double(r->id), nullptr, "status", double(r->status), nullptr, "error",
                                   double(r->error), nullptr);
    return eAsync_SaveLoad;
}

// Starts a group: the request id, or -1 when it is refused.
int StartGroup(bool isSave, std::vector<AsyncEntry> entries, const char* folder, bool group)
{
    g_Async.saves.clear();
    g_Async.loads.clear();
    if (!isSave && entries.size() >= 2) {
        size_t inBundle = 0;
        for (const AsyncEntry& e : entries) {
            g_pDebugConsole->Output("LOAD: checking file %s\n", e.fileName.c_str());
            inBundle += LoadSave_BundleFileExists(e.fileName.c_str()) ? 1 : 0;
        }
        g_pDebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", int(entries.size()), int(inBundle));
        if (inBundle != 0 && inBundle != entries.size()) {
            Error_Runtime("Do not mix buffer loads from bundle and savedata in one group.");
            // The refused loads no longer hold their buffers.
            for (const AsyncEntry& e : entries)
                DropReference(e.bufferId);
            return -1;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    // The queue owns the record from here on and deletes it once delivered.
    auto* r = new ASYNC_SAVE_LOAD_REQ_CONTEXT(Async_SaveLoadCallback, Async_SaveLoadWorker);
    r->entries = std::move(entries);
    r->folder = folder;
    r->isSave = isSave;
    r->group = group;
    return r->id;
}

bool BadGroupName(const char* name)
{
    for (const char* p = name; *p != '\0'; ++p)
        if (std::strchr(" \t\r\n\\/", *p) != nullptr) return true;
    return false;
}

const char* Text(RValue* args, int index)
{
    const char* t = KTGetString(args, index);
    return t != nullptr ? t : "";
}

BUILTIN(F_BufferAsyncGroupBegin)
{
    if (g_Async.open) {
        Error_Runtime("only one buffer group at a time");
        return;
    }
    const char* name = Text(args, 0);
    if (BadGroupName(name)) {
        Error_Runtime("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_Async.name = name;
    g_Async.open = true;
}

BUILTIN(F_BufferAsyncGroupOption)
{
    Result_Real(result, 0);
    const std::string option = Text(args, 0);
    GroupOptions& o = g_Async.options;
    if (option == "subtitle") {
        o.subtitle = Text(args, 1);
        Result_Real(result, 1);
    } else if (option == "slottitle") {
        o.slotTitle = Text(args, 1);
        Result_Real(result, 1);
    } else if (option == "showdialog") {
        o.showDialog = KTGetBool(args, 1);
        Result_Real(result, 1);
    } else if (option == "temprloc") {
        LoadSave_AddAllowedPath(LoadSaveList::Write, Text(args, 1), true);
    } else if (option == "savepadindex") {
        o.savePadIndex = KTGetInt32(args, 1);
    } else if (option == "saveslotsize") {
        o.saveSlotSize = KTGetInt32(args, 1);
    } else if (option == "vita_outofspace_msg") {
        o.outOfSpaceMessage = KTGetInt32(args, 1);
    } else if (option == "accountindex") {
        o.accountIndex = KTGetInt32(args, 1);
    } else {
        g_pDebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
    }
}

BUILTIN(F_BufferSaveAsync)
{
    Result_Real(result, -1);
    if (!g_Async.loads.empty()) Error_Runtime("mixing async save and loads in the same group");
    const int id = KTGetInt32(args, 0);
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) {
        Error_Runtime("Illegal Buffer Index %d", id);
        return;
    }
    AsyncEntry e;
    e.bufferId = id;
    e.fileName = Text(args, 1);
    e.offset = KTGetInt32(args, 2);
    e.size = KTGetInt32(args, 3);
    // The bytes from the offset, cut at the end of the buffer; a negative size
    // or an offset outside the buffer saves nothing.
    const int64_t from = std::clamp<int64_t>(e.offset, 0, b->Size());
    const int64_t n = std::clamp<int64_t>(e.size, 0, b->Size() - from);
    if (b->Data() != nullptr && n > 0) e.data.assign(b->Data() + from, b->Data() + from + n);
    e.size = int(e.data.size());
    g_Async.saves.insert(g_Async.saves.begin(), std::move(e));
    if (!g_Async.open) Result_Real(result, StartGroup(true, std::move(g_Async.saves), "default", false));
}

BUILTIN(F_BufferLoadAsync)
{
    Result_Real(result, -1);
    if (!g_Async.saves.empty()) {
        Error_Runtime("mixing async save and loads in the same group");
        return;
    }
    const int id = KTGetInt32(args, 0);
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) {
        Error_Runtime("Illegal Buffer Index %d", id);
        return;
    }
    ++b->RefCount();
    AsyncEntry e;
    e.bufferId = id;
    e.fileName = Text(args, 1);
    e.offset = std::max(KTGetInt32(args, 2), 0);
    e.size = KTGetInt32(args, 3);
    g_Async.loads.insert(g_Async.loads.begin(), std::move(e));
    if (!g_Async.open) Result_Real(result, StartGroup(false, std::move(g_Async.loads), "default", false));
}

BUILTIN(F_BufferAsyncGroupEnd)
{
    Result_Real(result, -1);
    if (!g_Async.open) {
        Error_Runtime("no matching buffer_group_begin");
        return;
    }
    if (!g_Async.loads.empty())
        Result_Real(result, StartGroup(false, std::move(g_Async.loads), g_Async.name.c_str(), true));
    else if (!g_Async.saves.empty())
        Result_Real(result, StartGroup(true, std::move(g_Async.saves), g_Async.name.c_str(), true));
    else
        Error_Runtime("no content in group to save");
    g_Async.saves.clear();
    g_Async.loads.clear();
    g_Async.options.accountIndex = -1;
    g_Async.open = false;
    g_Async.name.clear();
}

}  // namespace

void BufferAsync_Reset()
{
    for (const AsyncEntry& e : g_Async.loads)
        if (IBuffer* b = Buffer_GetById(e.bufferId)) b->RefCount() = std::max(0, b->RefCount() - 1);
    g_Async = AsyncGroupState{};
}

void BufferAsync_RegisterSaveLoad()
{
    FUNCTION_REGISTER("buffer_save_async", F_BufferSaveAsync, 4);
    FUNCTION_REGISTER("buffer_load_async", F_BufferLoadAsync, 4);
    FUNCTION_REGISTER("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1);
    FUNCTION_REGISTER("buffer_async_group_end", F_BufferAsyncGroupEnd, 0);
    FUNCTION_REGISTER("buffer_async_group_option", F_BufferAsyncGroupOption, 2);
}
