// Worker threads: every thread the engine starts goes through CThread.
#pragma once

#include "Platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <thread>

class CThread;
using ThreadBody = int (*)(CThread* thread);

class CThread
{
public:
    CThread();
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the body on a new thread. Priority 0 below normal, 1 normal,
    // 2 time-critical; the name is not used. False when the thread cannot start.
    bool Start(ThreadBody body, void* userData, const char* name, int priority);
    // Waits, without time-out, until the body has returned.
    void WaitForExit();

    void RequestStop() { m_stopRequest.store(true); }
    bool StopRequested() const { return m_stopRequest.load(); }
    bool IsRunning() const { return m_running.load(); }
    void* UserData() const { return m_userData; }
    uint32_t LastError() const { return m_lastError; }
    int Result() const { return m_result; }
    // "TermMutex": guards stop requests where an owner needs it.
    Mutex& TermMutex() { return m_termMutex; }

private:
    friend int CThread_StartRoutine(CThread* thread);

    std::thread m_handle;
    uint32_t m_lastError = 0;
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_running{false};
    void* m_userData = nullptr;
    ThreadBody m_body = nullptr;
    int m_priority = 1;
    int m_result = 0;
    Mutex m_termMutex{"TermMutex"};
};

// The body of every started thread: marks it as not the main thread, runs the
// body, clears the running flag and returns the body's result.
int CThread_StartRoutine(CThread* thread);

void Thread_Sleep(int ms);
// The main-thread marker: the main thread stores 1, started threads 0.
void Thread_SetMainMarker(int value);
bool Thread_IsMainThread();
