// The two hash tables of the engine and their hash functions.
//
// CHashMap: open addressing with Robin-Hood insertion; capacity a power of two,
// doubling when the count passes 0.6 of the capacity; removal shifts the
// following entries back. A lookup matches on the stored hash and then on the
// key itself, so two keys never alias.
//
// CHash: a chained table keyed by an int32 whose bucket is the key masked by
// the bucket count; new nodes go to the end of their bucket. The bucket count
// stays as made unless the owner rehashes it.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// MurmurHash3, x86 32-bit variant.
uint32_t MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed);

// MurmurHash3 (seed 0) of the text's bytes without the terminator; 0 for null.
uint32_t Hash_String(const char* text);
// key * 0x9E3779B1 + 1, modulo 2^32.
inline uint32_t Hash_Int(uint32_t key) { return key * 0x9E3779B1u + 1u; }
// A 64-bit key folded with every bit taking part.
uint32_t Hash_Int64(uint64_t key);
// A pointer hashed with all its bits (nearby addresses do not collide).
uint32_t Hash_Pointer(const void* p);

// The hash stored in a CHashMap entry: top bit cleared, and never 0 (0 marks
// an empty slot, so a key hashing to 0 would otherwise be lost).
inline int32_t CHashMap_StoredHash(uint32_t h)
{
    h &= 0x7FFFFFFFu;
    return h == 0 ? 1 : static_cast<int32_t>(h);
}

// How a key type is hashed and compared. Integers, pointers and texts are
// provided; other key types may add a specialisation.
template <typename K, typename Enable = void> struct CHashMapKey;

template <typename K> struct CHashMapKey<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>>
{
    static uint32_t Hash(K k)
    {
        if constexpr (sizeof(K) <= 4)
            return Hash_Int(static_cast<uint32_t>(k));
        else
            return Hash_Int64(static_cast<uint64_t>(k));
    }
    static bool Equal(K a, K b) { return a == b; }
};

// Texts compare by content: a lookup with another copy of the same name finds it.
template <> struct CHashMapKey<const char*>
{
    static uint32_t Hash(const char* k) { return Hash_String(k); }
    static bool Equal(const char* a, const char* b)
    {
        if (a == b) return true;
        if (a == nullptr || b == nullptr) return false;
        return std::strcmp(a, b) == 0;
    }
};
template <> struct CHashMapKey<char*> : CHashMapKey<const char*>
{
};

template <typename T> struct CHashMapKey<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>>
{
    static uint32_t Hash(T* k) { return Hash_Pointer(k); }
    static bool Equal(T* a, T* b) { return a == b; }
};

template <typename K, typename V> class CHashMap
{
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "CHashMap keeps its entries in cleared raw memory");

public:
    struct Element
    {
        V v;
        K k;
        int32_t hash;  // 0 empty, else the key's stored hash
    };

    // The capacity is rounded up to a power of two (at least 2).
    explicit CHashMap(int32_t capacity = 8)
    {
        m_curSize = 2;
        while (m_curSize < capacity && m_curSize < (1 << 30))
            m_curSize <<= 1;
        Init();
    }
    ~CHashMap() { MemoryManager::Free(m_elements); }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    // With the capacity already set: mask, threshold, count 0, entries cleared.
    void Init()
    {
        m_curMask = m_curSize - 1;
        m_growThreshold = static_cast<int32_t>(static_cast<float>(m_curSize) * 0.6f);
        m_numUsed = 0;
        m_elements = static_cast<Element*>(
            MemoryManager::Alloc(sizeof(Element) * static_cast<size_t>(m_curSize), __FILE__, __LINE__, true));
    }

    int32_t Count() const { return m_numUsed; }
    int32_t Capacity() const { return m_curSize; }
    int32_t GrowThreshold() const { return m_growThreshold; }

    // Inserts the key, or replaces the value of a key already present.
    void Insert(K key, V value)
    {
        if (m_numUsed > m_growThreshold) Grow();
        ++m_numUsed;
        InsertHashed(CHashMap_StoredHash(CHashMapKey<K>::Hash(key)), key, value);
    }

    // The value of the key; when the key is absent, inserts the value make()
    // returns first. The search for the key stops where an insertion of it
    // would begin, so a miss goes on from there instead of searching again;
    // the entries end up where Find followed by Insert would put them, and
    // make() runs before the map grows, as it would there.
    template <typename Make> V* FindOrInsert(K key, Make&& make)
    {
        const int32_t h = CHashMap_StoredHash(CHashMapKey<K>::Hash(key));
        int32_t i = h & m_curMask;
        int32_t dist = 0;
        if (m_elements != nullptr) {
            for (;; ++dist) {
                Element& e = m_elements[i];
                if (e.hash == 0) break;
                if (e.hash == h && CHashMapKey<K>::Equal(e.k, key)) return &e.v;
                if (dist > Distance(e.hash, i)) break;
                i = (i + 1) & m_curMask;
            }
        }
        const V value = make();
        if (m_numUsed > m_growThreshold) {
            Grow();
            i = h & m_curMask;
            dist = 0;
        }
        ++m_numUsed;
        return InsertFrom(i, dist, h, key, value);
    }

    // The slot holding the key, or -1.
    int32_t FindIndex(K key) const
    {
        if (m_elements == nullptr) return -1;
        const int32_t h = CHashMap_StoredHash(CHashMapKey<K>::Hash(key));
        int32_t i = h & m_curMask;
        for (int32_t steps = 0;; ++steps) {
            const Element& e = m_elements[i];
            if (e.hash == 0) return -1;
            if (e.hash == h && CHashMapKey<K>::Equal(e.k, key)) return i;
            if (steps > Distance(e.hash, i)) return -1;
            i = (i + 1) & m_curMask;
        }
    }
    // Text-keyed maps name their lookup by hash; it still compares the key.
    int32_t FindIndexByHash(K key) const { return FindIndex(key); }

    V* Find(K key)
    {
        const int32_t i = FindIndex(key);
        return i < 0 ? nullptr : &m_elements[i].v;
    }
    const V* Find(K key) const
    {
        const int32_t i = FindIndex(key);
        return i < 0 ? nullptr : &m_elements[i].v;
    }
    bool Contains(K key) const { return FindIndex(key) >= 0; }

    // Removes the key; the entries after it shift back. False when absent.
    bool Delete(K key)
    {
        int32_t i = FindIndex(key);
        if (i < 0) return false;
        for (;;) {
            const int32_t next = (i + 1) & m_curMask;
            Element& n = m_elements[next];
            if (n.hash == 0 || Distance(n.hash, next) == 0) break;
            m_elements[i] = n;
            i = next;
        }
        std::memset(static_cast<void*>(&m_elements[i]), 0, sizeof(Element));
        --m_numUsed;
        return true;
    }

    // The next entry in use at or after *pos; *pos moves past it.
    Element* NextEntry(int32_t* pos, K* outKey)
    {
        for (int32_t i = *pos < 0 ? 0 : *pos; i < m_curSize; ++i) {
            if (m_elements[i].hash > 0) {
                *pos = i + 1;
                if (outKey != nullptr) *outKey = m_elements[i].k;
                return &m_elements[i];
            }
        }
        *pos = m_curSize;
        return nullptr;
    }

    // The n-th entry in use in slot order, counted from 0.
    Element* GetNthEntry(int32_t n, K* outKey)
    {
        if (n < 0 || n >= m_numUsed) return nullptr;
        for (int32_t i = 0; i < m_curSize; ++i) {
            if (m_elements[i].hash > 0 && n-- == 0) {
                if (outKey != nullptr) *outKey = m_elements[i].k;
                return &m_elements[i];
            }
        }
        return nullptr;
    }

    // Empties the map, keeping its capacity.
    void Clear()
    {
        std::memset(static_cast<void*>(m_elements), 0, sizeof(Element) * static_cast<size_t>(m_curSize));
        m_numUsed = 0;
    }

    // Doubles the capacity and inserts every entry again in slot order.
    void Grow()
    {
        Element* old = m_elements;
        const int32_t oldSize = m_curSize;
        const int32_t used = m_numUsed;
        m_curSize = oldSize * 2;
        Init();
        for (int32_t i = 0; i < oldSize; ++i)
            if (old[i].hash > 0) InsertHashed(old[i].hash, old[i].k, old[i].v);
        m_numUsed = used;
        MemoryManager::Free(old);
    }

    Element* Elements() { return m_elements; }

private:
    int32_t Distance(int32_t hash, int32_t slot) const { return (m_curSize + slot - (hash & m_curMask)) & m_curMask; }

    // Robin-Hood insertion of an entry whose stored hash is known; the count
    // has already been increased and goes back down on a replacement.
    void InsertHashed(int32_t h, K key, V value) { InsertFrom(h & m_curMask, 0, h, key, value); }

    // The Robin-Hood insertion from slot i, dist steps past the key's home
    // slot, every slot before it holding an entry that stays; returns where
    // the key's value ends up.
    V* InsertFrom(int32_t i, int32_t dist, int32_t h, K key, V value)
    {
        Element carried{value, key, h};
        V* placed = nullptr;
        for (;;) {
            Element& e = m_elements[i];
            if (e.hash == 0) {
                e = carried;
                return placed != nullptr ? placed : &e.v;
            }
            const int32_t d = Distance(e.hash, i);
            if (d == dist && e.hash == carried.hash && CHashMapKey<K>::Equal(e.k, carried.k)) {
                e.v = carried.v;
                e.k = carried.k;
                --m_numUsed;
                return placed != nullptr ? placed : &e.v;
            }
            if (d < dist) {
                std::swap(e, carried);
                dist = d;
                if (placed == nullptr) placed = &e.v;
            }
            i = (i + 1) & m_curMask;
            ++dist;
        }
    }

    int32_t m_curSize = 0;
    int32_t m_numUsed = 0;
    int32_t m_curMask = 0;
    int32_t m_growThreshold = 0;
    Element* m_elements = nullptr;
};

// Chained table keyed by an int32; values are pointers the table may own
// (see Clear).
template <typename T> class CHash
{
public:
    struct Node
    {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket
    {
        Node* first;
        Node* last;
    };

    enum ClearMode
    {
        kClearKeep = 0,      // nodes only
        kClearDelete = 1,    // delete each value as an object
        kClearFree = 2,      // free each value's memory
        kClearDestruct = 3,  // run each value's destructor, then free its memory
    };

    // The bucket count is rounded up to a power of two (at least 1).
    explicit CHash(int32_t buckets = 64)
    {
        int32_t n = 1;
        while (n < buckets && n < (1 << 30))
            n <<= 1;
        m_buckets = static_cast<Bucket*>(
            MemoryManager::Alloc(sizeof(Bucket) * static_cast<size_t>(n), __FILE__, __LINE__, true));
        m_mask = n - 1;
        m_count = 0;
    }
    ~CHash()
    {
        Clear(kClearKeep);
        MemoryManager::Free(m_buckets);
    }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }
    int32_t Mask() const { return m_mask; }

    // Appends a node; duplicate keys are allowed (a find returns the first).
    void Insert(int32_t key, T* value)
    {
        Node* n = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        if (n == nullptr) return;
        n->key = key;
        n->value = value;
        Bucket& b = m_buckets[key & m_mask];
        n->prev = b.last;
        n->next = nullptr;
        if (b.last != nullptr)
            b.last->next = n;
        else
            b.first = n;
        b.last = n;
        ++m_count;
    }

    T* Find(int32_t key) const
    {
        for (Node* n = m_buckets[key & m_mask].first; n != nullptr; n = n->next)
            if (n->key == key) return n->value;
        return nullptr;
    }
    Node* FindNode(int32_t key) const
    {
        for (Node* n = m_buckets[key & m_mask].first; n != nullptr; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }

    // Unlinks and frees the first node with the key; false when none has it.
    bool Delete(int32_t key)
    {
        Node* n = FindNode(key);
        if (n == nullptr) return false;
        Unlink(n);
        return true;
    }

    // Unlinks and frees one node of the table (its value is the caller's).
    void Unlink(Node* n)
    {
        Bucket& b = m_buckets[n->key & m_mask];
        if (n->prev != nullptr)
            n->prev->next = n->next;
        else
            b.first = n->next;
        if (n->next != nullptr)
            n->next->prev = n->prev;
        else
            b.last = n->prev;
        MemoryManager::Free(n);
        --m_count;
    }

    // Frees every node, from the last bucket down; see ClearMode for the values.
    void Clear(int mode)
    {
        for (int32_t i = m_mask; i >= 0; --i) {
            Node* n = m_buckets[i].first;
            while (n != nullptr) {
                Node* next = n->next;
                if (n->value != nullptr) {
                    if (mode == kClearDelete) {
                        if constexpr (std::is_destructible_v<T> && !std::is_void_v<T>) delete n->value;
                    } else if (mode == kClearFree) {
                        MemoryManager::Free(static_cast<void*>(n->value));
                    } else if (mode == kClearDestruct) {
                        if constexpr (std::is_destructible_v<T> && !std::is_void_v<T>) n->value->~T();
                        MemoryManager::Free(static_cast<void*>(n->value));
                    }
                }
                MemoryManager::Free(n);
                n = next;
            }
            m_buckets[i].first = nullptr;
            m_buckets[i].last = nullptr;
        }
        m_count = 0;
    }

    // Spreads the nodes over a new bucket count (rounded up to a power of two).
    // When the count grows, the nodes of a new bucket all come from one old
    // bucket and keep their order there, so a find still returns the first
    // node inserted with its key.
    void Rehash(int32_t buckets)
    {
        int32_t n = 1;
        while (n < buckets && n < (1 << 30))
            n <<= 1;
        if (n == m_mask + 1) return;
        auto* fresh = static_cast<Bucket*>(
            MemoryManager::Alloc(sizeof(Bucket) * static_cast<size_t>(n), __FILE__, __LINE__, true));
        if (fresh == nullptr) return;
        const int32_t mask = n - 1;
        for (int32_t i = 0; i <= m_mask; ++i) {
            Node* node = m_buckets[i].first;
            while (node != nullptr) {
                Node* next = node->next;
                Bucket& b = fresh[node->key & mask];
                node->prev = b.last;
                node->next = nullptr;
                if (b.last != nullptr)
                    b.last->next = node;
                else
                    b.first = node;
                b.last = node;
                node = next;
            }
        }
        MemoryManager::Free(m_buckets);
        m_buckets = fresh;
        m_mask = mask;
    }

    Bucket* Buckets() { return m_buckets; }

private:
    Bucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};
