#include "Code/Code_Error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Globals.h"
#include "Platform/MemoryManager.h"

bool g_bErrorsSuppressed = false;
bool g_bErrorPending = false;
bool g_bGameRunning = false;
bool g_bErrorOccurred = false;
bool g_bQuittingAfterError = false;
bool g_bErrorReportInProgress = false;
bool g_bShowErrors = true;
bool g_bHeadless = false;
bool g_bAbortOnAllErrors = false;
int32_t g_CurrentActionIndex = 0;
int32_t g_CurrentErrorRoom = -1;
CCode* g_pCurrentCode = nullptr;
const char* g_pCompilingShaderName = nullptr;
bool g_bCompilingFragmentShader = false;

namespace {
std::string s_lastError;
}

const char* Error_GetLast() { return s_lastError.c_str(); }
void Error_SetShowErrors(bool on) { g_bShowErrors = on; }
void Error_SetHeadless(bool on) { g_bHeadless = on; }
void Error_SetAbortOnAllErrors(bool on) { g_bAbortOnAllErrors = on; }

void Error_Runtime(const char* fmt, ...)
{
    if (g_bErrorsSuppressed) {
        g_bErrorPending = true;
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    Error_ReportRuntime(text, true);
    g_ExitCode = 1;
    if (!g_bGameRunning) std::exit(1);
}

void Error_ReportRuntime(const char* message, bool fatal) { Error_Show(message, fatal); }

void Error_Show(const char* text, bool fatal)
{
    if (g_bQuittingAfterError) return;
    s_lastError = text != nullptr ? text : "";
    g_pOutputConsole->Output("ERROR!!! :: %s\n", s_lastError.c_str());
    g_bErrorOccurred = true;
    if (fatal || g_bAbortOnAllErrors) {
        g_bQuittingAfterError = true;
        g_ExitCode = 1;
    }
}

bool Error_ShowDialog(const char*, bool mayContinue) { return !mayContinue; }
std::string Error_FormatDialogText(const char* text) { return text != nullptr ? text : ""; }

void Error_Reset()
{
    g_bErrorsSuppressed = g_bErrorPending = g_bGameRunning = false;
    g_bErrorOccurred = g_bQuittingAfterError = g_bErrorReportInProgress = false;
    g_bShowErrors = true;
    g_bHeadless = false;
    g_bAbortOnAllErrors = false;
    s_lastError.clear();
}

TErrStreamConsole::TErrStreamConsole() : m_capacity(0), m_length(0), m_pText(nullptr) {}
TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(m_pText); }
void TErrStreamConsole::Output(const char*, ...) {}
