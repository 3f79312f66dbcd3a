#include "Platform/Thread.h"

#include "host/clock/Clock.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace {
thread_local int t_mainMarker = 0;
}

CThread::CThread() = default;

CThread::~CThread()
{
    // A thread object never outlives its thread.
    if (m_handle.joinable()) {
        RequestStop();
        m_handle.join();
    }
}

bool CThread::Start(ThreadBody body, void* userData, const char* name, int priority)
{
    (void)name;
    if (m_handle.joinable()) {
        m_lastError = EBUSY;
        return false;
    }
    m_userData = userData;
    m_body = body;
    m_priority = priority;
    m_running.store(true);
    try {
        m_handle = std::thread(CThread_StartRoutine, this);
    }
    catch (const std::system_error& e) {
        m_lastError = uint32_t(e.code().value());
        m_running.store(false);
        return false;
    }
    return true;
}

void CThread::WaitForExit()
{
    if (m_handle.joinable() && m_handle.get_id() != std::this_thread::get_id()) m_handle.join();
}

int CThread_StartRoutine(CThread* thread)
{
    Thread_SetMainMarker(0);
    // Priorities: 0 below normal (a higher nice value), 2 time-critical (a
    // real-time class where the system allows it; refused changes are ignored).
    if (thread->m_priority == 0) {
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
    } else if (thread->m_priority == 2) {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    int result = thread->m_body ? thread->m_body(thread) : 0;
    thread->m_result = result;
    thread->m_running.store(false);
    return result;
}

void Thread_Sleep(int ms)
{
    // Any thread may sleep here, so it waits on the machine's clock, never on
    // the main thread's (a test's virtual clock).
    if (ms > 0) Clock_Real().Wait(int64_t(ms) * 1000);
}

void Thread_SetMainMarker(int value) { t_mainMarker = value; }

bool Thread_IsMainThread() { return t_mainMarker == 1; }
