// The data structures behind the ds_ built-ins: lists, maps, grids, stacks,
// queues and priority queues, with their hexadecimal text forms.
//
// Storage comes from the memory manager and grows cleared, so a slot that was
// never written reads as the number 0; several built-ins expose such slots
// (a list set past its end, a queue's slots outside head..tail), and the text
// forms store them. Marks in a list or map element's kind word (bit 31: owns
// the map with that id, bit 30: owns the list) are honoured by Clear. The
// registry of ids, the lock and the shared precision are in
// Function/Function_Data_Structures.h.
#pragma once

#include "Code/RValue.h"

#include <cmath>
#include <cstdint>
#include <string>

struct GC_ObjectList;
class CStream;

constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;

// Releases a slot and leaves it undefined (a raw write: RValue_Free may leave
// the payload behind, which an assignment would release again).
inline void DS_FreeToUndefined(RValue* v)
{
    RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = uint32_t(RValueKind::Undefined);
}

// Equality and order of every data-structure comparison (RValue_Compare with
// the registry's precision); no conversion error is reported.
int32_t DS_Compare(const RValue* a, const RValue* b);

// ---- Lists -----------------------------------------------------------------

// The largest position CDS_List::Set grows a list to (elements).
constexpr int DS_LIST_MAX_SIZE = 1 << 26;

class CDS_List
{
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    void Insert(int index, const RValue* value);
    void Delete(int index);
    void Replace(int index, const RValue* value);
    // Sets element index, growing the list; out (when given) receives the
    // previous element. A negative index is a runtime error and gives null.
    RValue* Set(int index, const RValue* value, RValue* out = nullptr);
    RValue* GetElement(int index) { return index >= 0 && index < m_count ? &m_pElements[index] : nullptr; }
    int FindIndex(const RValue* value) const;
    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    int Capacity() const { return m_capacity; }
    void Sort(bool ascending);
    void Shuffle();
    void Assign(const CDS_List* source);
    void Clear();
    void GatherGCRoots(GC_ObjectList* roots) const;
    void MarkGCReferences(uint32_t* bitmap, int bitCount) const;
    bool ReadFromString(const char* text, bool legacy);
    std::string WriteToString() const;

    // Set while Clear runs, so an ownership cycle never clears it again.
    bool m_clearing = false;

private:
    void GrowTo(int capacity);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_reserved = 0;  // slots of the storage block (at least the capacity)
    RValue* m_pElements = nullptr;
};

// ---- Maps ------------------------------------------------------------------

struct CDS_MapEntry
{
    RValue m_key = RValue_Undefined();
    RValue m_value = RValue_Undefined();

    CDS_MapEntry() = default;
    ~CDS_MapEntry();
    CDS_MapEntry(const CDS_MapEntry&) = delete;
    CDS_MapEntry& operator=(const CDS_MapEntry&) = delete;
    void SetKey(const RValue* key);
    void SetValue(const RValue* value);
};

// The key hash: CRC-32 of the double for numbers (other numeric kinds are
// converted first, so 3, an Int32 3 and an Int64 3 are one key), of the text
// for strings (-1 without text), of the reference for arrays, pointers and
// objects; 0 for undefined.
int32_t DS_HashKey(const RValue* key);

// Entries live in the map's node storage in the order they were added. The
// bucket order (bucket hash AND (bucket count - 1), each bucket in the order
// its entries were added) is the order of iteration, copies and the text form,
// which saves keep; it is worked out from the hashes when a walk needs it and
// kept until the map changes. Lookups go through an index that grows with the
// map: number keys (and the other numeric kinds, as doubles) by the double's
// bits, placed so that neighbouring whole numbers sit side by side; texts and
// references by their hash. A key is matched by comparison within that group,
// so the bucket count only shapes the order, never the cost of a lookup.
class CDS_Map
{
public:
    // A table of `buckets` buckets, rounded up to a power of two (at least 1):
    // the bucket is the hash masked by the count minus 1.
    explicit CDS_Map(int buckets = 256);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // Entry addresses stay valid until an entry is deleted or the map is cleared.
    CDS_MapEntry* Find(const RValue* key) const;
    bool Exists(const RValue* key) const { return Find(key) != nullptr; }
    bool Add(const RValue* key, const RValue* value);
    // Add of a string key with text whose DS_HashKey the caller has already
    // worked out: a name many maps share is hashed once.
    bool AddText(const RValue* key, int32_t hash, const RValue* value);
    bool AddNamedValue(const char* key, double real, const char* text = nullptr);
    bool Replace(const RValue* key, const RValue* value);
    void Set(const RValue* key, const RValue* value, RValue* out = nullptr);
    // Removes the entry whose key equals the key (not merely one with its hash);
    // false when there is none. Owned structures survive (only Clear destroys them).
    bool Delete(const RValue* key);
    CDS_MapEntry* FindFirst() const;
    CDS_MapEntry* FindLast() const;
    CDS_MapEntry* FindNext(const RValue* key) const;
    CDS_MapEntry* FindPrevious(const RValue* key) const;
    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    int BucketCount() const { return m_mask + 1; }
    void Assign(const CDS_Map* source);
    void Clear();
    void GatherGCRoots(GC_ObjectList* roots) const;
    void MarkGCReferences(uint32_t* bitmap, int bitCount) const;
    bool ReadFromString(const char* text, bool legacy);
    std::string WriteToString() const;

    // Calls f(entry) for each entry in bucket order; f must not change the map.
    template <typename F> void ForEach(F f) const
    {
        const int32_t* order = Order();
        for (int32_t i = 0; i < m_count; ++i)
            f(&At(order[i]).entry);
    }
    // Appends an entry without looking for its key (the legacy text form).
    void InsertUnchecked(const RValue* key, const RValue* value);

    bool m_clearing = false;
    // A number no other map of the process has had: code that holds a map by
    // id can tell it from a map that took the id after it was destroyed.
    const uint64_t m_serial;

private:
    struct Node
    {
        CDS_MapEntry entry;
        int32_t hash;      // DS_HashKey of the key
        int32_t sameNext;  // the next live node of the group, in insertion order; kDead when deleted
    };
    struct IndexSlot
    {
        uint32_t tag;  // 32 bits of the group's identity: where its probe starts, and a quick reject
        int32_t node;  // the group's first node, -1 for an empty slot
    };
    static constexpr int32_t kDead = -2;
    // Nodes live in blocks that are never moved or cleared as the map grows:
    // block k holds kFirstBlock << k nodes, so node i is found with one bit count.
    // The first block of eight is small enough for the memory manager's pools:
    // most maps (a decoded object, a record) hold a few keys.
    static constexpr int kFirstBlockBits = 3;
    static constexpr int32_t kFirstBlock = 1 << kFirstBlockBits;
    static constexpr int kMaxBlocks = 26;
    struct Group;

    Node& At(int32_t i) const
    {
        const uint32_t j = uint32_t(i) + uint32_t(kFirstBlock);
        const int k = 31 - __builtin_clz(j) - kFirstBlockBits;
        return m_blocks[k][j - (uint32_t(kFirstBlock) << k)];
    }
    bool Reserve();
    bool IndexGrow();
    Group GroupOf(const RValue* key) const;
    // The index slot holding the group (found) or where it would go (not found).
    uint32_t IndexProbe(const Group& g, bool* found) const;
    CDS_MapEntry* FindInGroup(int32_t first, const RValue* key, bool plainNumber) const;
    // With *g already the key's group when `grouped`.
    CDS_MapEntry* Locate(const RValue* key, Group* g, uint32_t* slot, bool* found, bool* ok, bool grouped = false);
    void Append(const RValue* key, const RValue* value, const Group& g, uint32_t slot, bool found);
    const int32_t* Order() const;
    void IndexPlace(uint32_t tag, int32_t node);
    void IndexRemove(uint32_t slot);
    bool IndexRebuild(int bits);
    void Compact();
    void ReleaseAll();

    Node* m_blocks[kMaxBlocks] = {};
    int32_t m_used = 0;      // nodes handed out, live or dead, in insertion order
    int32_t m_reserved = 0;  // nodes the blocks hold
    int32_t m_count = 0;     // live nodes
    int32_t m_mask = 0;      // bucket count - 1
    IndexSlot* m_pIndex = nullptr;
    int32_t m_indexBits = 0;  // the index has 1 << bits slots (0: none yet)
    int32_t m_indexUsed = 0;
    // The bucket order of the live nodes, valid while m_orderValid.
    mutable int32_t* m_pOrder = nullptr;
    mutable int32_t m_orderReserved = 0;
    mutable bool m_orderValid = false;
    // Set once a value with an owning mark was stored: only then does Clear
    // look for owned structures.
    bool m_mayOwn = false;
};

// Frees the big storage blocks that emptied maps left for reuse (shutdown, reset).
void DS_MapReleaseSpareStorage();

// ---- Grids -----------------------------------------------------------------

enum DS_GridOp
{
    DS_GRID_SET = 1,
    DS_GRID_ADD = 2,
    DS_GRID_MULTIPLY = 3,
};

void DS_ApplyCellOp(int op, RValue* cell, const RValue* value);

// The largest grid, in cells (width x height); larger sizes are refused.
constexpr int64_t DS_GRID_MAX_CELLS = int64_t(1) << 26;
// Each side is bounded on its own too: a grid of no cells still has its rows
// and columns walked, so a width of 2^31 - 1 and a height of 0 is no grid.
inline bool DS_GridSizeAllowed(int width, int height)
{
    return width >= 0 && height >= 0 && width <= DS_GRID_MAX_CELLS && height <= DS_GRID_MAX_CELLS &&
           int64_t(width) * height <= DS_GRID_MAX_CELLS;
}

class CDS_Grid
{
public:
    CDS_Grid(int width, int height) { SetSize(width, height); }
    ~CDS_Grid() { SetSize(0, 0); }
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Every cell becomes the number 0. A negative size, one above
    // DS_GRID_MAX_CELLS, or cells the system cannot give, is refused (false;
    // the grid is left as it was).
    bool SetSize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Valid(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    RValue* Cell(int x, int y) { return &m_pCells[x + static_cast<int64_t>(y) * m_width]; }
    const RValue* Cell(int x, int y) const { return &m_pCells[x + static_cast<int64_t>(y) * m_width]; }
    void SetCell(int x, int y, const RValue* value);
    void Clear(const RValue* value);
    void Assign(const CDS_Grid* source);
    bool Resize(int width, int height);
    // Prints the out-of-bounds line on the output console for a cell outside.
    void ApplyAt(int gridId, int op, int x, int y, const RValue* value);
    void ApplyRegion(int op, int x1, int y1, int x2, int y2, const RValue* value);
    void ApplyDisk(int op, double xm, double ym, double r, const RValue* value);
    void ApplyGridRegion(int op, const CDS_Grid* source, int x1, int y1, int x2, int y2, int x, int y);
    // `name` is the built-in named by the mixed-kinds warning.
    void GetMax(RValue* out, int x1, int y1, int x2, int y2, const char* name = "ds_grid_get_max") const;
    void GetMin(RValue* out, int x1, int y1, int x2, int y2, const char* name = "ds_grid_get_min") const;
    void GetMean(RValue* out, int x1, int y1, int x2, int y2) const;
    void GetSum(RValue* out, int x1, int y1, int x2, int y2) const;
    void GetDiskMax(RValue* out, double xm, double ym, double r) const;
    void GetDiskMin(RValue* out, double xm, double ym, double r) const;
    void GetDiskMean(RValue* out, double xm, double ym, double r) const;
    void GetDiskSum(RValue* out, double xm, double ym, double r) const;
    void ValueExists(RValue* out, int x1, int y1, int x2, int y2, const RValue* value) const;
    void ValueX(RValue* out, int x1, int y1, int x2, int y2, const RValue* value) const;
    void ValueY(RValue* out, int x1, int y1, int x2, int y2, const RValue* value) const;
    void ValueDiskExists(RValue* out, double xm, double ym, double r, const RValue* value) const;
    void ValueDiskX(RValue* out, double xm, double ym, double r, const RValue* value) const;
    void ValueDiskY(RValue* out, double xm, double ym, double r, const RValue* value) const;
    void Sort(int column, int direction);
    void Shuffle();
    void GatherGCRoots(GC_ObjectList* roots) const;
    void MarkGCReferences(uint32_t* bitmap, int bitCount) const;
    bool ReadFromString(const char* text, bool legacy);
    std::string WriteToString() const;

    // Visits the region (x outer, y inner) and the disk; f(x, y) returns false to stop.
    template <typename F> void VisitRegion(int x1, int y1, int x2, int y2, F f) const;
    template <typename F> void VisitDisk(double xm, double ym, double r, F f) const;

private:
    void Extreme(RValue* out, bool max, const char* name, bool disk, double a, double b, double c, double d) const;

    RValue* m_pCells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

template <typename F> void CDS_Grid::VisitRegion(int x1, int y1, int x2, int y2, F f) const
{
    const int xs = x1 < x2 ? x1 : x2, xe = x1 < x2 ? x2 : x1;
    const int ys = y1 < y2 ? y1 : y2, ye = y1 < y2 ? y2 : y1;
    const int xa = xs < 0 ? 0 : xs, xb = xe > m_width - 1 ? m_width - 1 : xe;
    const int ya = ys < 0 ? 0 : ys, yb = ye > m_height - 1 ? m_height - 1 : ye;
    for (int x = xa; x <= xb; ++x)
        for (int y = ya; y <= yb; ++y)
            if (!f(x, y)) return;
}

template <typename F> void CDS_Grid::VisitDisk(double xm, double ym, double r, F f) const
{
    // Bounds are clamped in doubles first, so a huge radius cannot overflow them.
    auto clamp = [](double v, int hi) { return v < 0 ? 0 : v > hi ? hi : static_cast<int>(v); };
    if (!(r == r) || !(xm == xm) || !(ym == ym)) return;  // NaN visits nothing
    const double r2 = r * r;
    const int xa = clamp(std::floor(xm - r), m_width - 1), xb = clamp(std::ceil(xm + r), m_width - 1);
    const int ya = clamp(std::floor(ym - r), m_height - 1), yb = clamp(std::ceil(ym + r), m_height - 1);
    if (m_width <= 0 || m_height <= 0 || xm + r < 0 || ym + r < 0 || xm - r > m_width - 1 || ym - r > m_height - 1)
        return;
    for (int x = xa; x <= xb; ++x)
        for (int y = ya; y <= yb; ++y)
            if ((x - xm) * (x - xm) + (y - ym) * (y - ym) <= r2 && !f(x, y)) return;
}

// ---- Stacks, queues and priority queues -----------------------------------

class CDS_Stack
{
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack() { Clear(); }
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // The former top slot (copy it out at once), or null when empty.
    RValue* Pop();
    RValue* Top() { return m_count > 0 ? &m_pElements[m_count - 1] : nullptr; }
    // Element i counted from the bottom (debugger pages and edits).
    RValue* At(int i) { return i >= 0 && i < m_count ? &m_pElements[i] : nullptr; }
    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Assign(const CDS_Stack* source);
    void GatherGCRoots(GC_ObjectList* roots) const;
    void MarkGCReferences(uint32_t* bitmap, int bitCount) const;
    bool ReadFromString(const char* text, bool legacy);
    std::string WriteToString() const;

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_pElements = nullptr;
};

class CDS_Queue
{
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The head slot (copy it out at once), or null when empty. Past 16 taken
    // slots, once more than half the storage used is behind the head, the
    // values move down to slot 0.
    RValue* Dequeue();
    RValue* Head() { return m_head != m_tail ? &m_pSlots[m_head] : nullptr; }
    RValue* Tail() { return m_head != m_tail ? &m_pSlots[m_tail - 1] : nullptr; }
    // Element i behind the head (debugger pages and edits).
    RValue* At(int i) { return i >= 0 && i < m_tail - m_head ? &m_pSlots[m_head + i] : nullptr; }
    int Size() const { return m_tail - m_head; }
    bool Empty() const { return m_head == m_tail; }
    int HeadIndex() const { return m_head; }
    int TailIndex() const { return m_tail; }
    int Capacity() const { return m_capacity; }
    void Clear();
    void Assign(const CDS_Queue* source);
    void GatherGCRoots(GC_ObjectList* roots) const;
    void MarkGCReferences(uint32_t* bitmap, int bitCount) const;
    bool ReadFromString(const char* text, bool legacy);
    std::string WriteToString() const;

private:
    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_pSlots = nullptr;
    int32_t m_allocated = 0;  // slots of the block kept for reuse after Clear
};

class CDS_Priority
{
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority() { Clear(); }
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    void DeleteValue(const RValue* value);
    void DeleteMax(RValue* out) { DeleteBest(out, true); }
    void DeleteMin(RValue* out) { DeleteBest(out, false); }
    RValue* FindMax() { return m_count > 0 ? &m_pValues[BestIndex(true)] : nullptr; }
    RValue* FindMin() { return m_count > 0 ? &m_pValues[BestIndex(false)] : nullptr; }
    RValue* FindPriority(const RValue* value);
    // Entry i's value and priority (debugger pages and edits).
    RValue* ValueAt(int i) { return i >= 0 && i < m_count ? &m_pValues[i] : nullptr; }
    RValue* PriorityAt(int i) { return i >= 0 && i < m_count ? &m_pPriorities[i] : nullptr; }
    int Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Assign(const CDS_Priority* source);
    void GatherGCRoots(GC_ObjectList* roots) const;
    void MarkGCReferences(uint32_t* bitmap, int bitCount) const;
    bool ReadFromString(const char* text, bool legacy);
    std::string WriteToString() const;

private:
    int BestIndex(bool max) const;
    int IndexOf(const RValue* value) const;
    void DeleteBest(RValue* out, bool max);
    void RemoveAt(int index);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_pValues = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_pPriorities = nullptr;
};

// ---- Text forms ------------------------------------------------------------

// The value record: the kind (marks dropped), then the payload by kind.
void WriteValue(CStream* stream, const RValue* value);
// Releases value and reads one record into it (mode 0 current, 1 legacy, 2
// old). False when the record does not fit in the stream's remaining bytes or
// nests too deep; value is then a valid value (undefined or what was read).
bool ReadValue(RValue* value, CStream* stream, int mode);

// Hexadecimal text of a stream's written bytes.
std::string DS_StreamToHex(CStream* stream);
