// The id maps a room keeps for its layers, elements and instance elements:
// open addressing with Robin-Hood insertion over integer keys, growing x2
// once the count passes 0.6 of the capacity. Removal shifts the following
// run back, so no tombstones are ever left behind.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

template <typename V>
class LayerIdMap
{
public:
    struct Entry
    {
        V value;
        int32_t key;
        int32_t hash;  // 0 = empty
    };

    explicit LayerIdMap(int capacity = 128) { Init(capacity); }
    ~LayerIdMap() { FreeStorage(); }
    LayerIdMap(const LayerIdMap&) = delete;
    LayerIdMap& operator=(const LayerIdMap&) = delete;

    static int32_t HashOf(int32_t key)
    {
        uint32_t h = static_cast<uint32_t>(key) * 0x9E3779B1u + 1u;
        return static_cast<int32_t>(h & 0x7FFFFFFFu);
    }

    // Allocates fresh, empty storage of the given capacity (a power of two).
    void Init(int capacity)
    {
        FreeStorage();
        m_capacity = capacity < 2 ? 2 : capacity;
        m_mask = m_capacity - 1;
        m_threshold = static_cast<int>(static_cast<float>(m_capacity) * 0.6f);
        m_count = 0;
        m_entries = static_cast<Entry*>(std::calloc(static_cast<size_t>(m_capacity), sizeof(Entry)));
        if (m_entries == nullptr) std::abort();
    }

    // Frees the storage; the map holds nothing until Init runs again.
    void FreeStorage()
    {
        std::free(m_entries);
        m_entries = nullptr;
        m_count = 0;
        m_capacity = 0;
        m_mask = 0;
        m_threshold = 0;
    }

    bool HasStorage() const { return m_entries != nullptr; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }

    void Insert(int32_t key, V value)
    {
        if (m_entries == nullptr) Init(128);
        if (m_count > m_threshold) Grow();
        ++m_count;
        Entry carried{value, key, HashOf(key)};
        int dist = 0;
        int i = carried.hash & m_mask;
        for (;;)
        {
            Entry& slot = m_entries[i];
            if (slot.hash == 0)
            {
                slot = carried;
                return;
            }
            int d = Distance(i, slot.hash);
            if (d < dist)
            {
                Entry tmp = slot;
                slot = carried;
                carried = tmp;
                dist = d;
            }
            else if (d == dist && slot.hash == carried.hash && slot.key == carried.key)
            {
                slot.value = carried.value;
                --m_count;
                return;
            }
            i = (i + 1) & m_mask;
            ++dist;
        }
    }

    int FindIndex(int32_t key) const
    {
        if (m_entries == nullptr) return -1;
        int32_t h = HashOf(key);
        int i = h & m_mask;
        int steps = 0;
        while (m_entries[i].hash != 0)
        {
            if (m_entries[i].hash == h && m_entries[i].key == key) return i;
            if (steps > Distance(i, m_entries[i].hash)) return -1;
            i = (i + 1) & m_mask;
            ++steps;
        }
        return -1;
    }

    V Find(int32_t key) const
    {
        int i = FindIndex(key);
        return i < 0 ? V{} : m_entries[i].value;
    }

    bool Contains(int32_t key) const { return FindIndex(key) >= 0; }

    bool Remove(int32_t key)
    {
        int s = FindIndex(key);
        if (s < 0) return false;
        for (;;)
        {
            int n = (s + 1) & m_mask;
            if (m_entries[n].hash == 0 || Distance(n, m_entries[n].hash) == 0) break;
            m_entries[s] = m_entries[n];
            s = n;
        }
        std::memset(&m_entries[s], 0, sizeof(Entry));
        --m_count;
        return true;
    }

    // Visits every entry in use, in slot order.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (int i = 0; i < m_capacity; ++i)
            if (m_entries[i].hash != 0) f(m_entries[i].key, m_entries[i].value);
    }

private:
    int Distance(int slot, int32_t hash) const { return (m_capacity + slot - (hash & m_mask)) & m_mask; }

    void Grow()
    {
        Entry* old = m_entries;
        int oldCap = m_capacity;
        m_capacity *= 2;
        m_mask = m_capacity - 1;
        m_threshold = static_cast<int>(static_cast<float>(m_capacity) * 0.6f);
        m_entries = static_cast<Entry*>(std::calloc(static_cast<size_t>(m_capacity), sizeof(Entry)));
        if (m_entries == nullptr) std::abort();
        int count = m_count;
        m_count = 0;
        for (int i = 0; i < oldCap; ++i)
            if (old[i].hash != 0) Insert(old[i].key, old[i].value);
        m_count = count;
        std::free(old);
    }

    Entry* m_entries = nullptr;
    int m_capacity = 0;
    int m_mask = 0;
    int m_threshold = 0;
    int m_count = 0;
};
