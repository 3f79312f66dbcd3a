// The blocks the loaded records are carved from.
#include "Code/Code_ObjectPool.h"

#include <cstdlib>

void* ObjectPool::Carve(size_t size)
{
    // The block is taken before the lock: the heap may take a while.
    auto* block = static_cast<uint8_t*>(std::malloc(kBlockSize));
    if (block == nullptr) throw std::bad_alloc();
    Lock();
    // What is left of the block before goes to the list of its size.
    if (m_left >= kGrain) {
        auto* rest = reinterpret_cast<FreeRecord*>(m_next);
        FreeRecord*& head = m_free[m_left / kGrain - 1];
        rest->next = head;
        head = rest;
    }
    // The block's first record names the block before it.
    *reinterpret_cast<void**>(block) = m_blocks;
    m_blocks = block;
    void* record = block + kGrain;
    m_next = block + kGrain + size;
    m_left = kBlockSize - kGrain - size;
    Unlock();
    return record;
}

void ObjectPool::Release() noexcept
{
    Lock();
    for (void* block = m_blocks; block != nullptr;) {
        void* before = *static_cast<void**>(block);
        std::free(block);
        block = before;
    }
    m_blocks = nullptr;
    m_next = nullptr;
    m_left = 0;
    for (FreeRecord*& head : m_free)
        head = nullptr;
    Unlock();
}
