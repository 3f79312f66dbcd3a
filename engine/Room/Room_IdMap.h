// The id maps a room keeps for its layers, elements and instance elements.
//
// A room can hold tens of thousands of instance elements, each in two of these
// maps, so the map is kept compact. The ids a room hands out mostly run in
// sequence (element ids from a counter, instance ids as the room editor placed
// them), up or down (a running copy links its elements last first), so the
// map keeps a window of plain pointers, one slot per id, as many as the count
// the room asked for: 8 bytes an entry. The window is placed when the second
// id comes: from the first id on when the second is higher, else up to the
// first. Ids outside it go to a linear-probing table over a key array and a
// value array side by side (12 bytes a slot for pointer values, no per-entry
// hash), filled up to 7/8. Once the window is placed, where an id is kept
// depends on the id alone, so a lookup asks one place. The storage can be let
// go of when the room finishes its layers and is made again on the next
// insertion.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename V> class LayerIdMap
{
    // A null value marks an empty slot, so only pointer values are kept.
    static_assert(std::is_pointer_v<V>, "the id map keeps pointers");

public:
    // No storage until the first insertion: a room of the game data keeps
    // its maps empty until it is built, and most rooms never are in a run.
    LayerIdMap() = default;
    explicit LayerIdMap(int capacity) { Init(capacity); }

    // Empties the map; the first insertion then makes a window for `capacity`
    // ids in sequence, so that many entries fit before it has to grow.
    void Init(int capacity)
    {
        FreeStorage();
        if (capacity < 8) capacity = 8;
        if (capacity > (1 << 29)) capacity = 1 << 29;
        m_windowSize = static_cast<uint32_t>(capacity);
    }
    // Frees the storage; an insertion makes new storage for 128 entries.
    void FreeStorage()
    {
        m_window.reset();
        m_windowSize = 0;
        m_windowBase = 0;
        m_hasFirst = false;
        m_firstValue = nullptr;
        m_storage.reset();
        m_keys = nullptr;
        m_values = nullptr;
        m_slots = 0;
        m_count = 0;
        m_tableCount = 0;
    }

    bool HasStorage() const { return m_hasFirst || m_window != nullptr || m_storage != nullptr; }
    int Count() const { return static_cast<int>(m_count); }
    // The number of entries the map holds before it grows, when their ids run
    // in sequence.
    int Capacity() const { return static_cast<int>((m_windowSize != 0 ? m_windowSize : 128u) + Limit()); }

    // Inserts the key, or replaces the value of a key already there. A null
    // value removes the key.
    void Insert(int32_t key, V value)
    {
        if (value == nullptr) {
            Remove(key);
            return;
        }
        if (m_window == nullptr && m_storage == nullptr) {
            if (!m_hasFirst || key == m_firstKey) {
                // The first id waits for the second to say which way they run.
                m_count += m_hasFirst ? 0u : 1u;
                m_hasFirst = true;
                m_firstKey = key;
                m_firstValue = value;
                return;
            }
            if (m_windowSize == 0) m_windowSize = 128;
            m_window.reset(new V[m_windowSize]());
            const uint32_t first = static_cast<uint32_t>(m_firstKey);
            m_windowBase = static_cast<int32_t>(key > m_firstKey ? first : first - (m_windowSize - 1u));
            *WindowCell(m_firstKey) = m_firstValue;
            m_hasFirst = false;
            m_firstValue = nullptr;
        }
        if (V* cell = WindowCell(key)) {
            if (*cell == nullptr) ++m_count;
            *cell = value;
            return;
        }
        if (!m_storage) Allocate(128u + 128u / 7u + 1u);
        uint32_t i = Home(key);
        for (; m_values[i] != nullptr; i = Next(i)) {
            if (m_keys[i] == key) {
                m_values[i] = value;
                return;
            }
        }
        if (m_tableCount + 1 > Limit()) {
            Grow();
            Insert(key, value);
            return;
        }
        m_keys[i] = key;
        m_values[i] = value;
        ++m_tableCount;
        ++m_count;
    }
    // The value of the key, or null.
    V Find(int32_t key) const
    {
        if (m_hasFirst) return key == m_firstKey ? m_firstValue : nullptr;
        if (const V* cell = WindowCell(key)) return *cell;
        const int64_t i = IndexOf(key);
        return i < 0 ? nullptr : m_values[i];
    }
    bool Contains(int32_t key) const { return Find(key) != nullptr; }
    bool Remove(int32_t key)
    {
        if (m_hasFirst) {
            if (key != m_firstKey) return false;
            m_hasFirst = false;
            m_firstValue = nullptr;
            --m_count;
            return true;
        }
        if (V* cell = WindowCell(key)) {
            if (*cell == nullptr) return false;
            *cell = nullptr;
            --m_count;
            return true;
        }
        const int64_t found = IndexOf(key);
        if (found < 0) return false;
        // Backward shift: every later entry of the run whose home does not lie
        // strictly between the hole and itself moves into the hole.
        uint32_t hole = static_cast<uint32_t>(found);
        for (uint32_t j = Next(hole); m_values[j] != nullptr; j = Next(j)) {
            const uint32_t home = Home(m_keys[j]);
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (stays) continue;
            m_keys[hole] = m_keys[j];
            m_values[hole] = m_values[j];
            hole = j;
        }
        m_values[hole] = nullptr;
        m_keys[hole] = 0;
        --m_tableCount;
        --m_count;
        return true;
    }

private:
    // The key's slot of the window, or null when the key lies outside it. The
    // offset is taken modulo 2^32, so a window reaching past the largest id
    // goes on from the smallest and every key still has one place.
    V* WindowCell(int32_t key) const
    {
        if (m_window == nullptr) return nullptr;
        const uint32_t offset = static_cast<uint32_t>(key) - static_cast<uint32_t>(m_windowBase);
        return offset < m_windowSize ? &m_window[offset] : nullptr;
    }

    // Entries fill at most 7/8 of the slots, which keeps probe runs short for
    // the spread-out hash below.
    uint32_t Limit() const { return m_slots - m_slots / 8u; }
    uint32_t Home(int32_t key) const
    {
        // Fibonacci hashing spreads runs of consecutive ids evenly; the 32-bit
        // product scaled onto the slot count needs no power-of-two size.
        const uint32_t h = static_cast<uint32_t>(key) * 0x9E3779B1u;
        return static_cast<uint32_t>((static_cast<uint64_t>(h) * m_slots) >> 32);
    }
    uint32_t Next(uint32_t i) const { return i + 1 == m_slots ? 0 : i + 1; }
    int64_t IndexOf(int32_t key) const
    {
        if (m_tableCount == 0) return -1;
        for (uint32_t i = Home(key); m_values[i] != nullptr; i = Next(i))
            if (m_keys[i] == key) return i;
        return -1;
    }
    void Allocate(uint32_t slots)
    {
        m_count -= m_tableCount;
        m_slots = slots;
        m_tableCount = 0;
        const size_t valueOffset = (sizeof(int32_t) * slots + alignof(V) - 1) / alignof(V) * alignof(V);
        const size_t bytes = valueOffset + sizeof(V) * slots;
        m_storage.reset(new unsigned char[bytes]());
        m_keys = reinterpret_cast<int32_t*>(m_storage.get());
        m_values = reinterpret_cast<V*>(m_storage.get() + valueOffset);
    }
    void Grow()
    {
        std::unique_ptr<unsigned char[]> old = std::move(m_storage);
        const int32_t* oldKeys = m_keys;
        const V* oldValues = m_values;
        const uint32_t oldSlots = m_slots;
        Allocate(oldSlots * 2u);
        for (uint32_t i = 0; i < oldSlots; ++i)
            if (oldValues[i] != nullptr) Insert(oldKeys[i], oldValues[i]);
    }

    // The only entry, before a second says where the window goes.
    bool m_hasFirst = false;
    int32_t m_firstKey = 0;
    V m_firstValue = nullptr;
    std::unique_ptr<V[]> m_window;
    int32_t m_windowBase = 0;
    uint32_t m_windowSize = 0;  // slots of the window (made or to be made)
    std::unique_ptr<unsigned char[]> m_storage;
    int32_t* m_keys = nullptr;
    V* m_values = nullptr;
    uint32_t m_slots = 0;
    uint32_t m_tableCount = 0;  // entries of the table
    uint32_t m_count = 0;       // entries of the window and the table
};
