// An index from names to rows of a table that keeps the names itself: each
// slot points at its row's name instead of copying it, so a name must live as
// long as its row does. Open addressing, kept at most half full; names are
// compared as texts, so two names whose hashes agree never stand for one another.
#pragma once

#include "Code/Code_NameKey.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class NameIndex
{
public:
    // Room for `rows` names without growing on the way.
    void Reserve(size_t rows)
    {
        if (rows * 2 > m_slots.size()) Rehash(rows * 2);
    }

    // The row of `name`, or -1.
    int32_t Find(const char* name) const
    {
        if (m_slots.empty() || name == nullptr) return -1;
        return m_slots[SlotOf(name, NameHash(name))].row;
    }

    // The same, for a caller that already holds the name's NameHash (one name
    // asked of several indexes is measured and hashed once).
    int32_t Find(const char* name, uint32_t hash) const
    {
        if (m_slots.empty() || name == nullptr) return -1;
        return m_slots[SlotOf(name, hash)].row;
    }

    // The row of `name` (whose NameHash is `hash`) when it has one; else the
    // name `enter(name)` answers (one that lives as long as the entry, such as
    // a copy of `name`) is made to stand for `row`, and -1 is returned. The
    // name is looked for once, not once to find it and again to enter it.
    template <class Enter> int32_t FindOrAdd(const char* name, uint32_t hash, int32_t row, Enter&& enter)
    {
        if ((m_count + 1) * 2 > m_slots.size()) Rehash((m_count + 1) * 2);
        Slot& slot = m_slots[SlotOf(name, hash)];
        if (slot.name != nullptr) return slot.row;
        slot = Slot{enter(name), hash, row};
        ++m_count;
        return -1;
    }

    // Makes `name` stand for `row`, replacing what it stood for; `name` must
    // live as long as the entry.
    void Set(const char* name, int32_t row)
    {
        if (name != nullptr) Put(name, NameHash(name), row, true);
    }
    void Set(const char* name, uint32_t hash, int32_t row)
    {
        if (name != nullptr) Put(name, hash, row, true);
    }

    // Makes `name` stand for `row` only when it stands for nothing yet.
    void Add(const char* name, int32_t row)
    {
        if (name != nullptr) Put(name, NameHash(name), row, false);
    }
    void Add(const char* name, uint32_t hash, int32_t row)
    {
        if (name != nullptr) Put(name, hash, row, false);
    }

    size_t Count() const { return m_count; }

    void Clear()
    {
        m_slots.clear();
        m_count = 0;
    }

    // Forgets every name but keeps the slots, for a table that is filled again
    // to about the same size at each start (no allocation, the pages stay).
    void Empty()
    {
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_count = 0;
    }

private:
    struct Slot
    {
        const char* name = nullptr;
        uint32_t hash = 0;
        int32_t row = -1;
    };

    // The slot holding `name`, or the empty slot where it would go.
    size_t SlotOf(const char* name, uint32_t hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.name == nullptr || (slot.hash == hash && std::strcmp(slot.name, name) == 0)) return at;
        }
    }

    void Put(const char* name, uint32_t hash, int32_t row, bool replace)
    {
        if ((m_count + 1) * 2 > m_slots.size()) Rehash((m_count + 1) * 2);
        Slot& slot = m_slots[SlotOf(name, hash)];
        if (slot.name == nullptr) {
            slot = Slot{name, hash, row};
            ++m_count;
        } else if (replace) {
            slot.name = name;
            slot.row = row;
        }
    }

    void Rehash(size_t least)
    {
        size_t size = 64;
        while (size < least)
            size *= 2;
        std::vector<Slot> old(size);
        old.swap(m_slots);
        const size_t mask = size - 1;
        for (const Slot& slot : old) {
            if (slot.name == nullptr) continue;
            size_t at = slot.hash & mask;
            while (m_slots[at].name != nullptr)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// Copies of names packed into blocks that never move and are freed together,
// for tables whose rows keep their own copy of a name: a row then costs no
// allocation of its own, and the copy lives until Clear.
class NameText
{
public:
    char* Copy(const char* name) { return Copy(name, std::strlen(name)); }

    // A copy of the `length` characters of `name` and its terminator.
    char* Copy(const char* name, size_t length)
    {
        const size_t n = length + 1;
        if (n > m_left) {
            const size_t size = n > kBlockSize ? n : kBlockSize;
            m_blocks.emplace_back(new char[size]);
            m_next = m_blocks.back().get();
            m_left = size;
        }
        char* copy = m_next;
        std::memcpy(copy, name, n);
        m_next += n;
        m_left -= n;
        return copy;
    }

    void Clear()
    {
        m_blocks.clear();
        m_next = nullptr;
        m_left = 0;
    }

private:
    static constexpr size_t kBlockSize = 4096;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;  // free room of the last block
    size_t m_left = 0;
};
