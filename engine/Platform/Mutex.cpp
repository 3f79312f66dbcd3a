/*
 * Wraps a heap-allocated recursive mutex, made by Init or the first Lock, and supplies the single
 * process-wide lock that guards reference counts.
 */
#include "Platform/Mutex.h"

Mutex::~Mutex()
{
    delete m_pSection;
    m_pSection = nullptr;
}

void Mutex::Init(const char*)
{
    // A repeated Init keeps the existing lock, so a thread holding it is unaffected.
    if (m_pSection == nullptr) m_pSection = new std::recursive_mutex();
}

bool Mutex::Lock()
{
    if (m_pSection == nullptr) Init(nullptr);
    m_pSection->lock();
    return true;
}

void Mutex::Unlock()
{
    if (m_pSection != nullptr) m_pSection->unlock();
}

Mutex& RefCount_GetMutex()
{
    // Never destroyed: values may be released by static destructors at exit.
    static Mutex* s_refCountMutex = new Mutex("MemoryManagerMutex");
    return *s_refCountMutex;
}

void RefCount_Lock() { RefCount_GetMutex().Lock(); }
void RefCount_Unlock() { RefCount_GetMutex().Unlock(); }
