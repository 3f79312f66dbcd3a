/*
 * Formats printf-style text and hands each message to standard output and, where set, to stderr, a
 * file and a tap. The settings and the tap are shared by the real consoles; a console's own flag
 * only chooses which of the two file names it appends to. The start-up log pointer rests on a
 * dummy until a debug output file is set, so callers can log through it without a test.
 */
#include "Debug/Console.h"

#include "host/fs/Fs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::string s_outputFile;
std::string s_debugOutputFile;
bool s_newerMode = false;
bool s_outputDebug = false;
ConsoleTap s_tap = nullptr;
void* s_tapUser = nullptr;

TConsole s_debugConsole(true);
TConsole s_outputConsole(false);
DummyConsole s_dummyStartupLog;
TConsole s_realStartupLog(true);

// Limits the text for stderr, the file and the tap to 4,095 characters and a terminator; longer
// text is cut.
constexpr size_t kBufferSize = 4096;

// The audio threads report a device that fails while the game prints: one
// text at a time reaches the files, the streams and the tap.
std::recursive_mutex s_outputMutex;

}  // namespace

tagIConsole* g_pDebugConsole = &s_debugConsole;
tagIConsole* g_pOutputConsole = &s_outputConsole;
tagIConsole* g_pStartupLog = &s_dummyStartupLog;

void Console_SetOutputFile(const std::string& name) { s_outputFile = name; }

void Console_SetDebugOutputFile(const std::string& name)
{
    s_debugOutputFile = name;
    g_pStartupLog = &s_realStartupLog;
}

void Console_SetNewerMode(bool newer) { s_newerMode = newer; }
void Console_SetOutputDebug(bool on) { s_outputDebug = on; }
bool Console_GetOutputDebug() { return s_outputDebug; }

void Console_Reset()
{
    s_outputFile.clear();
    s_debugOutputFile.clear();
    s_newerMode = false;
    s_outputDebug = false;
    g_pStartupLog = &s_dummyStartupLog;
}

void Console_SetTap(ConsoleTap tap, void* user)
{
    s_tap = tap;
    s_tapUser = user;
}

void TConsole::Output(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    OutputV(fmt, args);
    va_end(args);
}

void TConsole::OutputV(const char* fmt, va_list args)
{
    if (fmt == nullptr) return;
    // Recursive, because the tap runs with the lock held and may itself print from the same
    // thread.
    std::lock_guard<std::recursive_mutex> lock(s_outputMutex);

    // Each formatting pass needs its own copy, as a va_list that vfprintf has walked cannot be
    // walked again.
    va_list copy;
    if (!s_newerMode) {
        // The older mode prints the whole text, however long.
        va_copy(copy, args);
        std::vfprintf(stdout, fmt, copy);
        va_end(copy);
    }

    char text[kBufferSize];
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);

    if (s_outputDebug) {
        // No system debugger channel here: the debugger output goes to stderr.
        std::fputs(text, stderr);
    }

    const std::string& file = m_debugOutputFile ? s_debugOutputFile : s_outputFile;
    if (!file.empty()) host::Fs_Host().AppendFile(file, text, std::strlen(text));

    if (s_newerMode) {
        char folded[kBufferSize];
        size_t o = 0;
        for (size_t i = 0; text[i] != '\0'; ++i) {
            // Either order of the pair becomes one newline: "a\r\nb" prints as "a\nb". Looking one
            // ahead stays inside the text, since the terminator follows the last character.
            if ((text[i] == '\r' && text[i + 1] == '\n') || (text[i] == '\n' && text[i + 1] == '\r')) {
                folded[o++] = '\n';
                ++i;
            } else {
                folded[o++] = text[i];
            }
        }
        folded[o] = '\0';
        std::fputs(folded, stdout);
    }
    std::fflush(stdout);

    if (s_tap != nullptr) {
        s_tap(this, text, s_tapUser);
    }
}
