// A named, recursive lock: the same thread may enter it again.
#pragma once

#include <mutex>

class Mutex
{
public:
    Mutex() = default;
    explicit Mutex(const char* name) { Init(name); }
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Makes the lock (for a mutex placed in raw storage). The name is not kept.
    void Init(const char* name);
    // Waits as long as needed; always true.
    bool Lock();
    void Unlock();

private:
    std::recursive_mutex* m_pSection = nullptr;
};

// Holds a Mutex for the length of a scope.
class MutexGuard
{
public:
    explicit MutexGuard(Mutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~MutexGuard() { m_mutex.Unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Mutex& m_mutex;
};

// The process-wide lock around the reference counts of strings and arrays
// ("MemoryManagerMutex", distinct from the memory manager's own lock of the
// same name); made on first use.
Mutex& RefCount_GetMutex();
void RefCount_Lock();
void RefCount_Unlock();
