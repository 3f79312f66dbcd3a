// Small helpers shared by the value tests: capture of runtime errors and value makers.
#pragma once

#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>
#include <vector>

// Collects the runtime errors written to the output console. The game counts as
// running, so an error returns to the caller; each Clear() starts a fresh report.
class ErrorCapture
{
public:
    ErrorCapture()
    {
        Clear();
        Console_SetTap(&ErrorCapture::Tap, this);
    }
    ~ErrorCapture()
    {
        Console_SetTap(nullptr, nullptr);
        Error_Reset();
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    void Clear()
    {
        m_errors.clear();
        Error_Reset();
        g_bGameRunning = true;
    }
    bool None() const { return m_errors.empty(); }
    // True when exactly one error was reported and its text holds the message.
    bool Only(const std::string& message) const
    {
        return m_errors.size() == 1 && m_errors[0].find(message) != std::string::npos;
    }
    std::string All() const
    {
        std::string s;
        for (const std::string& e : m_errors)
            s += e;
        return s;
    }

private:
    static void Tap(const tagIConsole* console, const char* text, void* user)
    {
        if (console != g_pOutputConsole) return;
        std::string t = text;
        if (t.rfind("ERROR!!! :: ", 0) == 0) static_cast<ErrorCapture*>(user)->m_errors.push_back(t);
    }
    std::vector<std::string> m_errors;
};

// A String value (count 1).
inline RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

// The value's text form.
inline std::string TextOf(const RValue& v)
{
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    RValue_AppendText(&cursor, &start, &capacity, &v);
    std::string s = start ? std::string(start, size_t(cursor - start)) : std::string();
    MemoryManager::Free(start);
    return s;
}

// Releases the held value at the end of a scope.
struct Held
{
    RValue v;
    explicit Held(const RValue& value) { memcpy(static_cast<void*>(&v), &value, sizeof v); }
    Held() = default;
    ~Held() { RValue_Free(&v); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};
