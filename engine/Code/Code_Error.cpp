/*
 * Reports script runtime errors and decides whether the game goes on. Error_Runtime formats a
 * message and either leaves it pending, while errors are suppressed, or passes it to
 * Error_ReportRuntime, which adds the current event, code and call stack. Error_Show then presents
 * that report in a dialog or on standard error, records it as the last error and, on abort,
 * requests the quit. The g_ flags steer each of these steps, and g_bQuittingAfterError keeps
 * further reports from being shown once a quit has begun.
 */
#include "Code/Code_Error.h"

#include "Debug/Debug_NetworkInterface.h"

#include "Base/Globals.h"
#include "Code/Code_Script.h"
#include "Code/RValue.h"
#include "Code/TraceFrame.h"
#include "Function/Function_Game.h"
#include "IO/IO_Main.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Runner/Main.h"
#include "Timeline/Timeline_Main.h"

#include "host/os/MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// While set, Error_Runtime records its message through Error_MarkPending and returns to the caller
// instead of reporting and ending the game.
bool g_bErrorsSuppressed = false;
bool g_bErrorPending = false;
// Decides how a fatal error ends: through Run_EndGameWithCode when set, otherwise by leaving the
// process at once.
bool g_bGameRunning = false;
bool g_bErrorOccurred = false;
// Set when an error leads to a quit. Error_Show returns at once from then on, so the errors of a
// game shutting down do not each open a dialog.
bool g_bQuittingAfterError = false;
bool g_bErrorReportInProgress = false;
bool g_bShowErrors = true;
bool g_bHeadless = false;
// Makes non-fatal errors abort as well; the dialog then does not offer to continue.
bool g_bAbortOnAllErrors = false;
// Counts from 0; the report prints it plus one.
int32_t g_CurrentActionIndex = 0;
CCode* g_pCurrentCode = nullptr;
// When set and no event is running, the report is headed as a shader compilation error with this
// name.
const char* g_pCompilingShaderName = nullptr;
bool g_bCompilingFragmentShader = false;

namespace {

// Holds one reference to the full report text of the last error, while s_lastMessage keeps the
// bare message where there is one.
RefString* s_pLastError = nullptr;
std::string s_lastMessage;
const char* s_pReportMessage = nullptr;  // the message of the report being shown

constexpr size_t kHeaderSize = 32 * 1024;
constexpr int kRuleLength = 92;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// ---- Names of events as the report writes them ------------------------------

std::string KeyName(int code)
{
    switch (code) {
    case 0:
        return "<no key>";
    case 1:
        return "<any key>";
    case 8:
        return "<Backspace>";
    case 9:
        return "<Tab>";
    case 13:
        return "<Enter>";
    case 16:
        return "<Shift>";
    case 17:
        return "<Ctrl>";
    case 18:
        return "<Alt>";
    case 27:
        return "<Escape>";
    case 32:
        return "<Space>";
    case 33:
        return "<Page Up>";
    case 34:
        return "<Page Down>";
    case 35:
        return "<End>";
    case 36:
        return "<Home>";
    case 37:
        return "<Left>";
    case 38:
        return "<Up>";
    case 39:
        return "<Right>";
    case 40:
        return "<Down>";
    case 45:
        return "<Insert>";
    case 46:
        return "<Delete>";
    case 106:
        return "Keypad *";
    case 107:
        return "Keypad +";
    case 109:
        return "Keypad -";
    case 110:
        return "Keypad .";
    case 111:
        return "Keypad /";
    default:
        break;
    }
    // These ranges are the ASCII digits and capital letters, so the code itself is the character:
    // 65 gives "A-key".
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90))
        return std::string(1, static_cast<char>(code)) + "-key";
    // Built with append rather than operator+, which g++ 12 misreports at -O3.
    std::string name;
    // The offsets turn codes into key numbers: 96 gives "Keypad-0", 112 gives "F1" and 123 gives
    // "F12".
    if (code >= 96 && code <= 105) return name.append("Keypad-").append(std::to_string(code - 96));
    if (code >= 112 && code <= 123) return name.append("F").append(std::to_string(code - 111));
    return "<unknown>";
}

std::string MouseEventName(int subtype)
{
    static const char* const kFirst[] = {"Left Button",    "Right Button",    "Middle Button",  "No Button",
                                         "Left Pressed",   "Right Pressed",   "Middle Pressed", "Left Released",
                                         "Right Released", "Middle Released", "Mouse Enter",    "Mouse Leave"};
    static const char* const kGlobal[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                          "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                          "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    static const char* const kStick[] = {"Left", "Right", "Up", "Down"};
    // The bound must match the table's twelve entries, as the subtype indexes it directly. The
    // same holds for kGlobal and its nine entries below.
    if (subtype >= 0 && subtype <= 11) return kFirst[subtype];
    for (int pad = 1; pad <= 2; ++pad) {
        // Each joystick has four directions from its base, then a gap of one, then eight buttons.
        // For joystick 1, 16 is "Left", 20 is unknown and 21 is button 21 - 16 - 4 = 1. For
        // joystick 2, 43 is button 43 - 31 - 4 = 8.
        const int base = pad == 1 ? 16 : 31;
        if (subtype >= base && subtype <= base + 3)
            return "Joystick " + std::to_string(pad) + " " + kStick[subtype - base];
        if (subtype >= base + 5 && subtype <= base + 12)
            return "Joystick " + std::to_string(pad) + " Button " + std::to_string(subtype - base - 4);
    }
    if (subtype >= 50 && subtype <= 58) return kGlobal[subtype - 50];
    if (subtype == 60) return "Mouse Wheel Up";
    if (subtype == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

std::string OtherEventName(int subtype)
{
    static const char* const kFirst[] = {"Outside Room", "Intersect Boundary", "Game Start",    "Game End",
                                         "Room Start",   "Room End",           "No More Lives", "Animation End",
                                         "End Of Path",  "No More Health"};
    if (subtype >= 0 && subtype <= 9) return kFirst[subtype];
    // User events are numbered from 0, so subtype 10 is "User Defined 0" and 25 is "User Defined
    // 15".
    if (subtype >= 10 && subtype <= 25) return "User Defined " + std::to_string(subtype - 10);
    if (subtype == 30) return "Close Button";
    if (subtype >= 40 && subtype <= 47) return "Outside View " + std::to_string(subtype - 40);
    if (subtype >= 50 && subtype <= 57) return "Boundary View " + std::to_string(subtype - 50);
    if (subtype == 58) return "Animation Update";
    return "<unknown>";
}

const char* AsyncEventName(int subtype)
{
    switch (subtype) {
    case 60:
        return "Image Loaded";
    case 61:
        return "Sound Loaded";
    case 62:
        return "HTTP";
    case 63:
        return "Dialog";
    case 67:
        return "Cloud";
    case 68:
        return "Networking";
    case 69:
        return "Steam";
    case 70:
        return "Social";
    case 71:
        return "Push";
    case 72:
        return "Save-Load";
    case 73:
        return "Audio Recording";
    case 74:
        return "Audio Playback";
    case 75:
        return "System Event";
    default:
        return "<unknown>";
    }
}

std::string EventName(int type, int subtype)
{
    switch (type) {
    case 0:
        return "Create Event";
    case 1:
        return "Destroy Event";
    case 2:
        return "Alarm Event for alarm " + std::to_string(subtype);
    case 3:
        return " Step Event" + std::to_string(subtype);
    case 4:
        // The subtype of this event is an object index, so it is shown by the object's name.
        return std::string(" Step Event") + OrEmpty(Object_GetName(subtype));
    case 5:
        return "Keyboard Event for " + KeyName(subtype) + " Key";
    case 6:
        return "Mouse Event for " + MouseEventName(subtype);
    case 7:
        // Type 7 covers two groups of events: subtypes from 60 up get the asynchronous names,
        // lower ones the names in OtherEventName.
        if (subtype >= 60) return std::string("Async Event: ") + AsyncEventName(subtype);
        return "Other Event: " + OtherEventName(subtype);
    case 8:
        return "Draw Event";
    case 9:
        return "Key Press Event for " + KeyName(subtype) + " Key";
    case 10:
        return "Key Release Event for " + KeyName(subtype) + " Key";
    case 14:
        return "PreCreate Event";
    default:
        return "<Unknown Event>";
    }
}

// Appends printf-style text to a bounded header; overlong text is cut.
void HeaderAppend(char* header, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void HeaderAppend(char* header, const char* fmt, ...)
{
    // The end is found again on each call, so the header must hold a terminated string from the
    // start; the zeroed buffer in Error_ReportRuntime provides that.
    const size_t used = std::strlen(header);
    if (used + 1 >= kHeaderSize) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(header + used, kHeaderSize - used, fmt, args);
    va_end(args);
}

void OutputRule(tagIConsole& console, char c)
{
    // Two extra bytes hold the line end and the terminator, which memset does not write.
    char rule[kRuleLength + 2];
    std::memset(rule, c, kRuleLength);
    rule[kRuleLength] = '\n';
    rule[kRuleLength + 1] = '\0';
    console.Output("%s", rule);
}

// Replaces the record with a new one whose single reference belongs to s_pLastError. The old
// record is released before text is read, so text must not point into it. If the copy cannot be
// allocated, the record stays with a null text and length 0, which Error_GetLast shows as an empty
// string.
void SetLastError(const char* text)
{
    RefString_ReleaseChecked(s_pLastError);
    s_pLastError = new RefString;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    s_pLastError->m_pText = copy;
    s_pLastError->m_refCount = 1;
    s_pLastError->m_length = copy != nullptr ? static_cast<int32_t>(length) : 0;
}

}  // namespace

// The pointer refers to the stored string itself and may become invalid when the next error is
// shown or the game is forgotten.
const char* Error_GetLastMessage() { return s_lastMessage.c_str(); }

const char* Error_GetLast() { return s_pLastError != nullptr ? OrEmpty(s_pLastError->m_pText) : ""; }
// Adds no reference, so a caller that wants to keep the record must count its own.
RefString* Error_GetLastRecord() { return s_pLastError; }

void Error_SetLastRecord(RefString* record)
{
    // Setting the record already held must change nothing. For another one, the new reference is
    // taken before the old is released; null just clears the last error.
    if (record == s_pLastError) return;
    if (record != nullptr) ++record->m_refCount;
    RefString_ReleaseChecked(s_pLastError);
    s_pLastError = record;
}

void Error_SetShowErrors(bool on) { g_bShowErrors = on; }
void Error_SetHeadless(bool on) { g_bHeadless = on; }
void Error_SetAbortOnAllErrors(bool on) { g_bAbortOnAllErrors = on; }

namespace {
std::string g_pendingMessage;
}  // namespace

void Error_MarkPending(const char* message)
{
    g_bErrorPending = true;
    // The text is kept only while reports are suppressed. Otherwise it is cleared, so
    // Error_ReportPending has nothing to show. A second suppressed error replaces the first.
    if (g_bErrorsSuppressed)
        g_pendingMessage = OrEmpty(message);
    else
        g_pendingMessage.clear();
}

void Error_ReportPending()
{
    if (!g_bErrorPending || g_pendingMessage.empty()) return;
    // The message is taken out before reporting, so a further call finds nothing left to report.
    // The explicit clear is needed because a moved-from string may still hold text.
    const std::string message = std::move(g_pendingMessage);
    g_pendingMessage.clear();
    Error_ReportRuntime(message.c_str(), false);
}

// Formats into a fixed buffer, so messages are cut at 1023 characters. Callers must be ready for
// it to return: it does so when errors are suppressed, and also when Run_EndGameWithCode comes
// back.
void Error_Runtime(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    text[0] = '\0';
    if (fmt != nullptr) std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (g_bErrorsSuppressed) {
        Error_MarkPending(text);
        return;
    }
    // Formatting may have raised an error of its own that suppressed reports.
    if (g_bErrorsSuppressed) return;
    Error_ReportRuntime(text, true);
    // The game ends because of this error: the process reports failure.
    g_ExitCode = 1;
    if (g_bGameRunning) {
        Run_EndGameWithCode(0, nullptr);
        return;
    }
    std::exit(1);
}

void Error_ReportRuntime(const char* message, bool fatal)
{
    message = OrEmpty(message);
    // Zeroed memory makes the header an empty string that HeaderAppend can add to. Without this
    // memory the report is dropped.
    char* header = static_cast<char*>(std::calloc(kHeaderSize, 1));
    if (header == nullptr) return;
    g_bErrorReportInProgress = true;
    if (fatal) HeaderAppend(header, "FATAL ");

    const int actionNumber = g_CurrentActionIndex + 1;

    // The call stack is gathered in a console of its own, because it is printed after the header.
    TErrStreamConsole callStack;
    OutputRule(callStack, '-');
    for (const TraceFrame* f = g_pTraceHead; f != nullptr; f = f->pPrev) {
        if (f->line < 0)
            callStack.Output("called from - %s\n", OrEmpty(f->pName));
        else
            callStack.Output("called from - %s (line %d)\n", OrEmpty(f->pName), f->line);
    }

    const int type = Object_EventState.currentType;
    // The text so far is copied out and the header emptied, because the formats below insert it
    // again and the output buffer must not be its own argument.
    const std::string soFar = header;
    header[0] = '\0';
    if (type == -2) {
        HeaderAppend(header, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", soFar.c_str(),
                     OrEmpty(Room_GetName(Run_GetRoomIndex())), message);
    } else if (type == kTimelineEventType) {
        HeaderAppend(header, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", soFar.c_str(),
                     actionNumber, Object_EventState.currentNumber,
                     OrEmpty(TimeLine_GetName(Object_EventState.currentObject)), message);
    } else if (type == -1) {
        if (g_pCompilingShaderName != nullptr) {
            const char* kind = g_bCompilingFragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                          : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
            // The prefix in soFar is left out, as the shader headings already begin with "FATAL
            // ERROR".
            HeaderAppend(header, "%s%s\n\n\n%s\n", kind, g_pCompilingShaderName, message);
        } else {
            // Outside any event (global initialisation code, start-up).
            HeaderAppend(header, "%sERROR\n\n\n%s\n", soFar.c_str(), message);
        }
    } else {
        const std::string event = EventName(type, Object_EventState.currentNumber);
        HeaderAppend(header, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", soFar.c_str(), actionNumber,
                     event.c_str(), OrEmpty(Object_GetName(Object_EventState.currentObject)), message);
    }

    TErrStreamConsole report;
    OutputRule(report, '#');
    report.Output("%s\n", header);
    if (g_pCurrentCode != nullptr) report.Output("at %s\n", OrEmpty(g_pCurrentCode->m_name));
    OutputRule(report, '#');
    report.Output("%s", callStack.Text());

    if (!g_bQuittingAfterError) {
        // Lets Error_Show store the bare message next to the full report. It is cleared straight
        // afterwards, because the text belongs to the caller and a direct Error_Show must not pick
        // it up.
        s_pReportMessage = message;
        Error_Show(report.Text(), fatal);
        s_pReportMessage = nullptr;
    }
    std::free(header);
    g_bErrorReportInProgress = false;
}

void Error_Show(const char* text, bool fatal)
{
    if (g_bQuittingAfterError) return;
    text = OrEmpty(text);
    bool abort = fatal || g_bAbortOnAllErrors;
    if (!g_bHeadless && g_bShowErrors) {
        // The dialog's answer replaces the earlier decision: a non-fatal error can still end the
        // game if the user chooses to abort.
        abort = Error_ShowDialog(text, !abort);
    } else {
        // No dialog: the report still reaches whoever watches the run.
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    }
    IO_Clear();
    SetLastError(text);
    s_lastMessage = s_pReportMessage != nullptr ? s_pReportMessage : text;
    if (!g_bErrorsSuppressed) g_pOutputConsole->Output("ERROR!!! :: %s\n", text);
    g_bErrorOccurred = true;
    // The flag goes up first, so errors raised during the quit are not shown. Then the exit code,
    // the room change and the window are all set to end the run.
    if (abort) {
        g_bQuittingAfterError = true;
        g_ExitCode = 1;
        NewRoomCode = kRoomChangeQuit;
        Window_PostQuit();
    }
}

// Prepares a report for the dialog: a ruled line on top, line ends as "\r\n" and each tab as seven
// spaces.
std::string Error_FormatDialogText(const char* text)
{
    text = OrEmpty(text);
    // Twice the length covers one-character line ends growing to two, but tabs can outgrow it and
    // the text is then cut. For example, 100 tabs make 700 spaces; the capacity is 456, the
    // opening rule takes 47, and 409 spaces remain.
    const size_t capacity = std::strlen(text) * 2 + 256;
    std::string out = "\r\n" + std::string(43, '_') + "\r\n";
    std::string line;
    const char* p = text;
    auto append = [&](const std::string& s) {
        const size_t room = out.size() < capacity ? capacity - out.size() : 0;
        out.append(s, 0, room);
    };
    while (*p != '\0') {
        const char c = *p;
        if (c == '\r' || c == '\n') {
            // Any two neighbouring line-end characters count as one, "\n\n" included. Three in a
            // row, as before the message in a report, therefore leave one blank line.
            append(line + "\r\n");
            line.clear();
            // A second line-end character right after belongs to the same line end.
            if (p[1] == '\r' || p[1] == '\n') ++p;
            ++p;
            continue;
        }
        if (c == '\t')
            line.append(7, ' ');
        else
            line.push_back(c);
        ++p;
    }
    append(line);
    return out;
}

bool Error_ShowDialog(const char* text, bool mayContinue)
{
    // A connected debugger is shown the error instead, with the game held where it happened.
    if (Debug_IsConnected()) {
        Debug_SetErrorText(text);
        Debug_BreakLoop();
        // False means no abort, so Error_Show does not start the quit itself.
        return false;
    }
    const std::string display = Error_FormatDialogText(text);
    // Abort gives 1, continue 0. Without a display the text goes to standard
    // error and the run goes on when it may.
    return host::Os_ShowErrorDialog(display, mayContinue) != 0;
}

// Clears what belongs to one game but keeps the settings for dialogs, headless runs and aborting,
// which only Error_Reset puts back. A message left in g_pendingMessage does no harm, since
// Error_ReportPending also needs the flag cleared here.
void Error_ForgetGame()
{
    g_bErrorsSuppressed = g_bErrorPending = false;
    g_bErrorOccurred = g_bQuittingAfterError = g_bErrorReportInProgress = false;
    g_CurrentActionIndex = 0;
    g_pCurrentCode = nullptr;
    g_pCompilingShaderName = nullptr;
    g_bCompilingFragmentShader = false;
    RefString_ReleaseChecked(s_pLastError);
    s_pLastError = nullptr;
    s_lastMessage.clear();
}

void Error_Reset()
{
    Error_ForgetGame();
    g_bGameRunning = false;
    g_bShowErrors = true;
    g_bHeadless = false;
    g_bAbortOnAllErrors = false;
}

// If the buffer cannot be allocated, the capacity of 0 makes the next Output ask for one again.
TErrStreamConsole::TErrStreamConsole() : m_capacity(102400), m_length(0), m_pText(nullptr)
{
    m_pText = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(m_capacity), __FILE__, __LINE__, false));
    if (m_pText == nullptr)
        m_capacity = 0;
    else
        m_pText[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(m_pText); }

void TErrStreamConsole::Output(const char* fmt, ...)
{
    if (fmt == nullptr) return;
    // One call adds at most 16383 characters; longer text is cut.
    char piece[16 * 1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(piece, sizeof piece, fmt, args);
    va_end(args);
    // Measured from the piece itself, because vsnprintf returns the full length even when the text
    // was cut.
    const int32_t n = static_cast<int32_t>(std::strlen(piece));
    if (m_length + n + 2 >= m_capacity) {
        // Grows by the piece plus 1024. With 102000 of 102400 bytes used, a piece of 500 leads to
        // 102400 + 500 + 1024 = 103924.
        const int32_t capacity = m_capacity + n + 1024;
        char* grown =
            static_cast<char*>(MemoryManager::ReAlloc(m_pText, static_cast<size_t>(capacity), __FILE__, __LINE__));
        // The piece is dropped, while the earlier text and its buffer stay as they were.
        if (grown == nullptr) return;
        m_pText = grown;
        m_capacity = capacity;
    }
    // The extra byte copies the terminator, so the buffer is a complete string after each call;
    // the next piece overwrites it.
    std::memcpy(m_pText + m_length, piece, static_cast<size_t>(n) + 1);
    m_length += n;
}
