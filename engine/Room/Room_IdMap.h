// The id maps a room keeps for its layers, elements and instance elements:
// the engine's hash map over integer keys, with storage that a room can let go
// of when it finishes its layers and take again when it makes new ones.
#pragma once

#include "Base/Hash.h"

#include <cstdint>
#include <memory>

template <typename V> class LayerIdMap
{
public:
    explicit LayerIdMap(int capacity = 128) { Init(capacity); }

    // Fresh, empty storage of the given capacity (rounded up to a power of two).
    void Init(int capacity) { m_map = std::make_unique<CHashMap<int32_t, V>>(capacity); }
    // Frees the storage; an insertion makes new storage of capacity 128.
    void FreeStorage() { m_map.reset(); }

    bool HasStorage() const { return m_map != nullptr; }
    int Count() const { return m_map ? m_map->Count() : 0; }
    int Capacity() const { return m_map ? m_map->Capacity() : 0; }

    void Insert(int32_t key, V value)
    {
        if (!m_map) Init(128);
        m_map->Insert(key, value);
    }
    // The value of the key, or an empty value.
    V Find(int32_t key) const
    {
        const V* v = m_map ? m_map->Find(key) : nullptr;
        return v != nullptr ? *v : V{};
    }
    bool Contains(int32_t key) const { return m_map && m_map->Contains(key); }
    bool Remove(int32_t key) { return m_map && m_map->Delete(key); }

private:
    std::unique_ptr<CHashMap<int32_t, V>> m_map;
};
