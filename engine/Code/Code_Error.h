// The runtime error report: Error_Runtime formats a message, Error_ReportRuntime
// adds where it happened and the script call stack, and Error_Show keeps,
// prints and shows it and aborts the game when asked.
#pragma once

#include "Debug/Console.h"

#include <cstdint>
#include <string>

class CCode;
struct RefString;

// ---- Error flags ---------------------------------------------------------
// While set, Error_Runtime only sets the error-pending flag and returns.
extern bool g_bErrorsSuppressed;
// Set by an error raised while errors are suppressed (and by the interpreter's
// errors); cleared when each code run starts.
extern bool g_bErrorPending;
// Sets the pending flag for an error with this message. While errors are
// suppressed the message is kept for Error_ReportPending; otherwise the error
// is reported where it happened and nothing is kept.
void Error_MarkPending(const char* message);
// When the last run left a pending error raised while errors were suppressed,
// reports its message as not fatal (script_execute does after its run).
void Error_ReportPending();
// Set once the game data is loaded (start-up) and cleared when the shutdown is
// done: while set, a runtime error ends the game, with its game-end pass and
// the shutdown, instead of the process.
extern bool g_bGameRunning;

// ---- Error state -----------------------------------------------------------
extern bool g_bErrorOccurred;          // true once any error was shown (error_occurred)
extern bool g_bQuittingAfterError;     // an error has aborted the game; later reports are skipped
extern bool g_bErrorReportInProgress;  // set while a report is built

// The last error text shown ("" before any), and its string record (count 1
// while only the error state holds it; null before any error). error_last
// reads the record; a write of error_last stores a record, taking a reference.
const char* Error_GetLast();
RefString* Error_GetLastRecord();
// The bare message of the last error shown: what Error_Runtime formatted, or
// the text given to Error_Show (without the report's header and call stack).
const char* Error_GetLastMessage();
void Error_SetLastRecord(RefString* record);

// ---- Settings ------------------------------------------------------------
// Error dialogs enabled: true by default, cleared by "-noerrors", set again by
// the options defaults of the second load pass.
extern bool g_bShowErrors;
// "-headless": no error dialog (the report goes to stderr).
extern bool g_bHeadless;
// The game option that makes every runtime error abort the game.
extern bool g_bAbortOnAllErrors;
void Error_SetShowErrors(bool on);
void Error_SetHeadless(bool on);
void Error_SetAbortOnAllErrors(bool on);

// ---- Context of the running code (kept by the code that runs events) -------
// The event type, number and object are the current event's (Object_Event.h):
// an object event type, -2 while a room's creation code runs (the current room
// names it), 100000 for a timeline moment, -1 when no event runs (then a shader
// being compiled names the context).
extern int32_t g_CurrentActionIndex;        // 0-based; reported plus 1
extern CCode* g_pCurrentCode;               // the code record being run, or null
extern const char* g_pCompilingShaderName;  // shader being compiled, or null
extern bool g_bCompilingFragmentShader;     // that shader is a fragment shader

// ---- Reporting -----------------------------------------------------------
// The runtime error of compiled code and built-ins. Once the game runs it
// reports, asks for the game's end with exit code 1 and returns (the caller goes
// on with a harmless value); before that it reports and ends the process with 1.
void Error_Runtime(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Builds the report (header, position, call stack) and passes it to Error_Show.
void Error_ReportRuntime(const char* message, bool fatal);
// Keeps, prints and shows the text; aborts the game when fatal, when the game's
// options make every error abort, or when the user chooses abort.
void Error_Show(const char* text, bool fatal);
// Shows the error dialog (or hands the text to a connected debugger); true when
// the user chose to abort.
bool Error_ShowDialog(const char* text, bool mayContinue);
// The text of the dialog: a rule, then each line ended by "\r\n", tabs as 7 blanks.
std::string Error_FormatDialogText(const char* text);

// Forgets the errors of a game that has ended (flags clear, no last error):
// the next game of the process neither sees them in error_occurred and
// error_last nor has its own reports skipped as after an abort. The settings
// (dialogs, headless, abort on all errors) stay.
void Error_ForgetGame();
// Back to the state at process start (flags clear, no last error, dialogs on).
void Error_Reset();

// A console that collects everything written to it into one growing text.
struct TErrStreamConsole : tagIConsole
{
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    bool IsReady(int, int) override { return true; }
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_pText != nullptr ? m_pText : ""; }
    int32_t Length() const { return m_length; }

    int32_t m_capacity;
    int32_t m_length;
    char* m_pText;
};
