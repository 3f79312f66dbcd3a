/*
 * Asks the player for text, a yes or no, a confirmation or a login, either blocking until the
 * answer comes or as a queued request. Queued requests are shown one at a time, oldest first.
 * While one is open, PollDialog looks for the answer each frame, and PostAnswer stores it in the
 * request and marks it done. CompleteDialog then turns it into a map for the game, takes the
 * request off the queue and opens the next. The queue and the shared state are changed under
 * Http_Mutex, which is recursive because these functions call each other while holding it.
 */
#include "Debug/InputQuery.h"

#include "Debug/Console.h"
#include "Function/Function_DS_Map.h"
#include "Function/Function_Data_Structures.h"

#include "host/os/InputDialog.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

InputQueryState InputQuery_State;

namespace {

// Texts longer than the dialog's buffers are cut to 8193 bytes and the terminator.
constexpr size_t kBufferText = 8193;

std::string Clip(const char* text)
{
    // Null becomes an empty text, so callers may pass optional texts as they are.
    std::string s = text ? text : "";
    if (s.size() > kBufferText) s.resize(kBufferText);
    return s;
}

// Overwrites a text's bytes before letting it go, so a password does not
// stay behind in freed memory.
void Wipe(std::string& text)
{
    // Volatile, because a compiler may otherwise drop writes to memory that is not read again.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

void WipeBytes(std::vector<uint8_t>& bytes)
{
    volatile uint8_t* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

DIALOG_REQ_CONTEXT* FindDialog(int id)
{
    // Null means the request has already left the queue; the posting functions then drop the
    // answer.
    for (DIALOG_REQ_CONTEXT* d = InputQuery_State.queue; d != nullptr; d = d->nextDialog)
        if (d->id == id) return d;
    return nullptr;
}

void UnlinkDialog(DIALOG_REQ_CONTEXT* record)
{
    // Walks the links rather than the records, so the head needs no case of its own. A record that
    // is not queued changes nothing, which matters because the destructor unlinks again after
    // CompleteDialog has done so.
    for (DIALOG_REQ_CONTEXT** link = &InputQuery_State.queue; *link != nullptr; link = &(*link)->nextDialog) {
        if (*link == record) {
            *link = record->nextDialog;
            record->nextDialog = nullptr;
            return;
        }
    }
}

DIALOG_REQ_CONTEXT* Oldest()
{
    DIALOG_REQ_CONTEXT* d = InputQuery_State.queue;
    // Start puts new requests at the head, so the oldest is at the tail.
    while (d != nullptr && d->nextDialog != nullptr)
        d = d->nextDialog;
    return d;
}

std::string AnswerText(const HTTP_REQ_CONTEXT* record)
{
    if (record->data.empty()) return std::string();
    const char* p = reinterpret_cast<const char*>(record->data.data());
    // The posted data ends with a NUL, which is not part of the text; strnlen stays inside the
    // data even without one.
    return std::string(p, strnlen(p, record->data.size()));
}

// Posts what the player answered, as the dialog of that kind would.
void PostAnswer(DIALOG_REQ_CONTEXT* record, const host::DialogAnswer& answer)
{
    InputQueryState& s = InputQuery_State;
    const int id = record->id;
    switch (record->kind) {
    case eDialog_String:
        s.buffer = answer.ok ? Clip(answer.text.c_str()) : std::string();
        InputQuery_PostResult(id, answer.ok ? 1 : 0, s.buffer);
        break;
    case eDialog_Question:
        // The "1" also serves as the number: CompleteDialog converts the text, so yes gives value
        // 1 and the empty text of a cancel gives 0.
        InputQuery_PostResult(id, answer.ok ? 1 : 0, answer.ok ? "1" : "");
        g_pDebugConsole->Output(answer.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        break;
    case eDialog_Message:
        InputQuery_PostResult(id, answer.ok ? 1 : 0, answer.ok ? "OK" : "");
        break;
    case eDialog_Login:
        if (answer.ok) {
            const std::string user = Clip(answer.text.c_str());
            s.buffer = user + "#" + Clip(answer.password.c_str());
            // The user name's length goes along because a name may itself hold a "#": "a#b" and
            // "pw" join to "a#b#pw", and only the length 3 shows where to cut.
            InputQuery_PostLogin(id, int(user.size()), s.buffer);
            // The request holds its own copy now; the shared buffer forgets it.
            Wipe(s.buffer);
        } else {
            InputQuery_PostLogin(id, 0, "");
        }
        break;
    }
    s.mode = 0;
}

// Each frame, while the request's dialog is open: has the player answered?
void PollDialog(HTTP_REQ_CONTEXT* base)
{
    auto* record = static_cast<DIALOG_REQ_CONTEXT*>(base);
    // A negative handle means the request is still waiting its turn or its dialog is already
    // finished.
    if (record->hostHandle < 0 || record->state == eHttp_Done) return;
    host::DialogAnswer answer;
    if (!host::Dialogs_Host().Poll(record->hostHandle, answer)) return;
    // The host is done with this dialog, so the handle is given up; the destructor would otherwise
    // close it again.
    record->hostHandle = -1;
    PostAnswer(record, answer);
    Wipe(answer.password);
}

void AddReal(int mapId, const char* key, double value) { DS_MapAddRealDirect(mapId, key, value); }
void AddText(int mapId, const char* key, const std::string& text) { DS_MapAddStringDirect(mapId, key, text.c_str()); }

// The completion: async_load for the game, then the next dialog is shown.
int CompleteDialog(HTTP_REQ_CONTEXT* base, void*, int* mapId)
{
    auto* record = static_cast<DIALOG_REQ_CONTEXT*>(base);
    DS_LockGuard lock;
    const int map = DS_MapCreate();
    const std::string text = AnswerText(record);
    AddReal(map, "id", record->id);
    switch (record->kind) {
    case eDialog_String:
    case eDialog_Question:
        AddText(map, "result", text);
        AddReal(map, "value", std::strtod(text.c_str(), nullptr));
        AddReal(map, "status", record->httpStatus);
        break;
    case eDialog_Message:
        AddReal(map, "status", record->httpStatus);
        break;
    case eDialog_Login: {
        // A cut user name is followed by the password; without one (cancel,
        // or OK with no user name) both are empty.
        std::string user, password;
        // For a login the status is the user name's length plus one. "bob" with "pw" is held as
        // bob, NUL, pw, NUL with status 4: the cut is at 3, and the password starts at 4 with at
        // most 7 - 3 - 1 = 3 bytes to search.
        if (record->httpStatus > 0) {
            const size_t cut = size_t(record->httpStatus - 1);
            const char* p = reinterpret_cast<const char*>(record->data.data());
            user.assign(p, cut);
            if (record->data.size() > cut + 1) {
                const char* q = p + cut + 1;
                password.assign(q, strnlen(q, record->data.size() - cut - 1));
            }
        }
        AddText(map, "username", user);
        AddText(map, "password", password);
        AddReal(map, "status", record->httpStatus);
        Wipe(password);
        break;
    }
    }
    *mapId = map;
    WipeBytes(record->data);
    // Must come before InputQuery_ShowNext, which would otherwise find this finished request as
    // the oldest and open nothing.
    UnlinkDialog(record);
    if (InputQuery_State.openId == record->id) InputQuery_State.openId = -1;
    InputQuery_ShowNext();
    return eAsync_Dialog;
}

int Start(DialogRequestKind kind, const char* a, const char* b, const char* c)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    auto* record = new DIALOG_REQ_CONTEXT(kind, a, b, c);
    // Only a request that finds the queue empty is shown at once; the others wait until
    // CompleteDialog reaches them.
    const bool wasEmpty = InputQuery_State.queue == nullptr;
    record->nextDialog = InputQuery_State.queue;
    InputQuery_State.queue = record;
    const int id = record->id;
    if (wasEmpty) InputQuery_ShowNext();
    return id;
}

}  // namespace

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogRequestKind kind_, const char* t0, const char* t1, const char* t2)
    : HTTP_REQ_CONTEXT(nullptr, 0, CompleteDialog, nullptr, nullptr, false), kind(kind_)
{
    const char* texts_[3] = {t0, t1, t2};
    for (int i = 0; i < 3; ++i) {
        // Keeps a null text apart from an empty one, since both are stored as an empty string.
        hasText[i] = texts_[i] != nullptr;
        if (hasText[i]) texts[i] = Clip(texts_[i]);
    }
    frameHook = PollDialog;
    flags |= 1u;  // a dialog request
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    // A request removed before its answer still has its dialog on screen.
    if (hostHandle >= 0) host::Dialogs_Host().Close(hostHandle);
    UnlinkDialog(this);
    if (InputQuery_State.openId == id) {
        InputQuery_State.openId = -1;
        InputQuery_State.mode = 0;
    }
    for (std::string& t : texts)
        Wipe(t);
    WipeBytes(data);
}

bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, std::string& result)
{
    host::DialogRequest r;
    r.kind = host::DialogKind::Input;
    r.caption = caption ? caption : "";
    r.prompt = prompt ? prompt : "";
    r.text = Clip(defaultText);
    const host::DialogAnswer a = host::Dialogs_Host().Run(r);
    // On cancel, result keeps what the caller had in it.
    if (!a.ok) return false;
    result = Clip(a.text.c_str());
    return true;
}

bool InputQuery_ShowQuestion(const char* caption, const char* message)
{
    host::DialogRequest r;
    r.kind = host::DialogKind::Question;
    r.caption = caption ? caption : "";
    r.prompt = message ? message : "";
    const bool yes = host::Dialogs_Host().Run(r).ok;
    g_pDebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

int InputQuery_StartAsync(const char* caption, const char* prompt, const char* defaultText)
{
    // The returned number is the "id" the game later finds in the map, by which it matches answer
    // to request.
    return Start(eDialog_String, caption, prompt, defaultText);
}
int InputQuery_StartQuestionAsync(const char* caption, const char* message)
{
    return Start(eDialog_Question, caption, message, nullptr);
}
int InputQuery_StartMessageAsync(const char* caption, const char* message)
{
    return Start(eDialog_Message, caption, message, nullptr);
}
int InputQuery_StartLoginAsync(const char* userName, const char* password)
{
    return Start(eDialog_Login, userName, password, nullptr);
}

void InputQuery_ShowNext()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    DIALOG_REQ_CONTEXT* record = Oldest();
    // An open dialog, or an answered one not yet completed, holds back the rest, so calling this
    // at any time never puts up a second dialog.
    if (record == nullptr || record->hostHandle >= 0 || record->state == eHttp_Done) return;
    InputQueryState& s = InputQuery_State;
    host::DialogRequest r;
    switch (record->kind) {
    case eDialog_String:
        r.kind = host::DialogKind::Input;
        r.caption = record->texts[0];
        r.prompt = record->texts[1];
        r.text = record->texts[2];
        break;
    case eDialog_Question:
    case eDialog_Message:
        r.kind = record->kind == eDialog_Question ? host::DialogKind::Question : host::DialogKind::Message;
        r.caption = record->texts[0];
        r.prompt = record->texts[1];
        break;
    case eDialog_Login:
        r.kind = host::DialogKind::Login;
        r.caption = "Login";
        // A login request has no caption or prompt of its own: its first two texts are the user
        // name and password to start with.
        r.text = record->texts[0];
        r.password = record->texts[1];
        break;
    }
    s.caption = r.caption;
    s.prompt = r.prompt;
    s.buffer = r.text;
    s.mode = 3;
    s.openId = record->id;
    record->hostHandle = host::Dialogs_Host().Open(r);
    Wipe(r.password);
    if (record->hostHandle >= 0) return;
    // The dialog could not be shown: the request is answered as cancelled
    // at once, so the game hears back and the queue moves on.
    g_pDebugConsole->Output("Dialog could not be opened; answered as cancelled\n");
    // This only marks the request done. It stays in the queue, with openId still set, until
    // CompleteDialog removes it.
    PostAnswer(record, host::DialogAnswer{});
}

void InputQuery_PostResult(int id, int status, const std::string& answer)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    DIALOG_REQ_CONTEXT* record = FindDialog(id);
    if (record == nullptr) return;
    record->state = eHttp_Done;
    record->httpStatus = status;
    record->data.assign(answer.begin(), answer.end());
    record->data.push_back(0);
}

void InputQuery_PostLogin(int id, int userNameLength, const std::string& joined)
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    DIALOG_REQ_CONTEXT* record = FindDialog(id);
    if (record == nullptr) return;
    record->state = eHttp_Done;
    record->httpStatus = userNameLength;
    // Assigning could move the data to new memory and leave an earlier login behind in the old, so
    // it is wiped first.
    WipeBytes(record->data);
    record->data.assign(joined.begin(), joined.end());
    record->data.push_back(0);
    // An empty user name keeps status 0 and so reads like a cancel. The length is also checked
    // against the data before it is used as a position.
    if (userNameLength > 0 && size_t(userNameLength) < record->data.size()) {
        record->data[size_t(userNameLength)] = 0;  // the "#" ends the user name
        record->httpStatus = userNameLength + 1;
    }
}

void InputQuery_Reset()
{
    std::lock_guard<std::recursive_mutex> lock(Http_Mutex());
    while (DIALOG_REQ_CONTEXT* record = InputQuery_State.queue) {
        // Taking the record off here makes the loop move on, whatever Http_RemoveContext does with
        // it and when.
        UnlinkDialog(record);
        Http_RemoveContext(record);
    }
    Wipe(InputQuery_State.buffer);
    InputQuery_State = InputQueryState{};
}
