// The three global consoles every part of the engine logs through.
#pragma once

#include <cstdarg>
#include <string>

// A text sink with one printf-style operation.
struct tagIConsole
{
    virtual ~tagIConsole() = default;
    virtual bool IsReady(int, int) { return true; }
    virtual void Output(const char* fmt, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Discards everything (the start-up log until "-debugoutput").
struct DummyConsole : tagIConsole
{
    void Output(const char*, ...) override __attribute__((format(printf, 2, 3))) {}
};

// Writes to standard output and appends to the "-output" or "-debugoutput" file.
struct TConsole : tagIConsole
{
    explicit TConsole(bool debugOutputFile) : m_debugOutputFile(debugOutputFile) {}
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* fmt, va_list args);

    bool m_debugOutputFile;
};

extern tagIConsole* g_pDebugConsole;   // warnings and diagnostics
extern tagIConsole* g_pOutputConsole;  // show_debug_message, errors
extern tagIConsole* g_pStartupLog;     // start-up trace, silent unless "-debugoutput"

// Settings owned by the command line, the game header and debug_event.
void Console_SetOutputFile(const std::string& name);       // "-output"
void Console_SetDebugOutputFile(const std::string& name);  // "-debugoutput": also makes the start-up log real
void Console_SetNewerMode(bool newer);
void Console_SetOutputDebug(bool on);  // "OutputDebugOn"/"OutputDebugOff"
bool Console_GetOutputDebug();
// Back to the state at process start (no files, start-up log silent, older mode).
void Console_Reset();

// Tests and the harness see every message of the real consoles through this tap
// (console is g_pDebugConsole, g_pOutputConsole or g_pStartupLog).
using ConsoleTap = void (*)(const tagIConsole* console, const char* text, void* user);
void Console_SetTap(ConsoleTap tap, void* user);
