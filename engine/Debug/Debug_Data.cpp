// The debugger's data commands: objects, arrays, data-structure pages and
// edits, buffers and images; and the table of the handles that value records
// carry in place of addresses.
#include "Debug/Debug_NetworkInterface.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Object.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Support/Support_Data_Structures.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

// ---- Handles ----------------------------------------------------------------------

bool Debug_HandlesHeld = false;

namespace {

// A ring of entries: a handle is (generation << 32) | (slot + 1), and a slot's
// generation moves on each time it is given to another target, so a handle
// of an entry that was forgotten or overwritten names nothing.
constexpr size_t kMaxHandles = 4096;

// One slot of the ring. A forgotten slot loses its target and kind but keeps its generation, so
// the next use still counts on from it and old handles stay invalid.
struct HandleEntry
{
    void* target = nullptr;
    DebugHandleKind kind = DebugHandleKind::None;
    uint32_t generation = 0;
};

// The slots and their reverse index. slotOf holds just the addresses that are now some slot's
// target, so each change of a target must update both; next is the slot the next new target takes.
struct HandleTable
{
    std::vector<HandleEntry> entries;
    std::unordered_map<const void*, uint32_t> slotOf;
    size_t next = 0;
};
HandleTable g_handles;

// Slot 0 in generation 1 gives 0x100000001. The added one keeps the low half above zero, which
// leaves 0 free to stand for no target.
uint64_t MakeHandle(uint32_t slot) { return uint64_t(g_handles.entries[slot].generation) << 32 | (uint64_t(slot) + 1); }

}  // namespace

// Gives a target the same handle for as long as it keeps its slot and kind, so repeated records of
// one object agree. A new target takes the next slot in the ring, whether or not that slot is in
// use. A null target gives 0.
uint64_t Debug_HandleOf(DebugHandleKind kind, void* target)
{
    if (target == nullptr) return 0;
    HandleTable& t = g_handles;
    if (auto it = t.slotOf.find(target); it != t.slotOf.end()) {
        HandleEntry& e = t.entries[it->second];
        if (e.kind == kind) return MakeHandle(it->second);
        e.kind = kind;  // the memory is another kind of thing now
        ++e.generation;
        return MakeHandle(it->second);
    }
    const uint32_t slot = uint32_t(t.next);
    // The ring wraps after slot 4,095, so the 4,097th new target since the table was cleared takes
    // over slot 0.
    t.next = (t.next + 1) % kMaxHandles;
    if (slot >= t.entries.size()) t.entries.resize(slot + 1);
    HandleEntry& e = t.entries[slot];
    // Without this the evicted address would still lead to the slot, and asking for its handle
    // again would return one that names the new target.
    if (e.target != nullptr) t.slotOf.erase(e.target);
    e.target = target;
    e.kind = kind;
    ++e.generation;
    t.slotOf[target] = slot;
    Debug_HandlesHeld = true;
    return MakeHandle(slot);
}

// Turns a handle back into an address only if the slot exists, is in use, holds the expected kind
// and is still in the handle's generation. For example, 0x200000001 means slot 0 in generation 2
// and gives null once that slot has moved on to generation 3.
void* Debug_ResolveHandle(uint64_t handle, DebugHandleKind kind)
{
    const uint64_t low = handle & 0xFFFFFFFFu;
    if (low == 0 || low > g_handles.entries.size()) return nullptr;
    const HandleEntry& e = g_handles.entries[size_t(low - 1)];
    if (e.target == nullptr || e.kind != kind || e.generation != uint32_t(handle >> 32)) return nullptr;
    return e.target;
}

// Cuts an address off from its handle, so that the handle resolves to null from then on. The slot
// is not reused at once but waits for the ring to come round, and an address the table does not
// hold is ignored.
void Debug_ForgetTarget(const void* target)
{
    HandleTable& t = g_handles;
    auto it = t.slotOf.find(target);
    if (it == t.slotOf.end()) return;
    HandleEntry& e = t.entries[it->second];
    e.target = nullptr;
    e.kind = DebugHandleKind::None;
    t.slotOf.erase(it);
}

void Debug_ClearHandles()
{
    g_handles = HandleTable{};
    Debug_HandlesHeld = false;
}

namespace {

// Writes the page header of a structure of t entries from start s; the count.
int32_t WritePage(DebugWriter& w, int32_t total, int32_t* start)
{
    int32_t count;
    // A negative start asks for everything at once. Above 50 entries the count is 0, but the total
    // still goes out, so the receiver learns the size and can ask by pages.
    if (*start < 0) {
        *start = 0;
        count = total <= 50 ? total : 0;
    } else {
        // With 120 entries, start 0 gives 50, start 100 gives 20, and start 130 gives 0 instead of
        // a negative count.
        count = std::clamp(total - *start, 0, 50);
    }
    w.U32(uint32_t(total));
    w.U32(uint32_t(count));
    return count;
}

// Writes one page of the structure that kind and id name. A case that finds its structure writes
// the page and returns; one that does not breaks out to the marker at the end. An unknown kind
// writes nothing at all.
void WriteDSPage(DebugWriter& w, uint32_t kind, int32_t id, int32_t start)
{
    switch (kind) {
    case 0: {
        CDS_List* list = DS_Registry.lists.Get(id);
        if (list == nullptr) break;
        const int32_t n = WritePage(w, list->Size(), &start);
        for (int32_t i = 0; i < n; ++i)
            Debug_WriteValue(w, list->GetElement(start + i));
        return;
    }
    case 1: {
        DS_LockGuard lock;
        CDS_Map* map = DS_Registry.maps.Get(id);
        if (map == nullptr) break;
        const int32_t size = map->Size();
        const int32_t n = WritePage(w, size, &start);
        int32_t index = 0, written = 0;
        // The callback cannot stop the walk, so it passes over entries outside the page. The index
        // is raised in the first test so that skipped entries count too.
        map->ForEach([&](const CDS_MapEntry* e) {
            if (index++ < start || written >= n) return;
            Debug_WriteValue(w, &e->m_key);
            Debug_WriteValue(w, &e->m_value);
            ++written;
        });
        for (; written < n; ++written)
            g_pDebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
        return;
    }
    case 2: {
        CDS_Stack* stack = DS_Registry.stacks.Get(id);
        if (stack == nullptr) break;
        const int32_t size = stack->Size();
        const int32_t n = WritePage(w, size, &start);
        // Stacks are sent from the highest index down: with 5 entries and start 0 the order is
        // At(4), At(3) and so on. SetDSEntry counts the same way, so an index seen in a page can
        // be used for an edit.
        for (int32_t i = 0; i < n; ++i)
            Debug_WriteValue(w, stack->At(size - 1 - start - i));
        return;
    }
    case 3: {
        CDS_Queue* queue = DS_Registry.queues.Get(id);
        if (queue == nullptr) break;
        const int32_t n = WritePage(w, queue->Size(), &start);
        for (int32_t i = 0; i < n; ++i)
            Debug_WriteValue(w, queue->At(start + i));
        return;
    }
    case 4: {
        CDS_Priority* pq = DS_Registry.priorities.Get(id);
        if (pq == nullptr) break;
        const int32_t n = WritePage(w, pq->Size(), &start);
        for (int32_t i = 0; i < n; ++i) {
            Debug_WriteValue(w, pq->ValueAt(start + i));
            // Each value is followed by its priority as a double, so an entry here is longer than
            // one of a list or queue.
            w.F64(pq->PriorityAt(start + i)->val);
        }
        return;
    }
    case 5: {
        CDS_Grid* grid = DS_Registry.grids.Get(id);
        if (grid == nullptr) break;
        const int32_t width = grid->Width(), height = grid->Height();
        int32_t columns;
        // Grids are paged by column, not by entry. A 20 x 20 grid has 400 cells and goes out
        // whole; 21 x 20 has 420 and sends no columns, only its size. The product is taken in 64
        // bits so that large sides cannot overflow it.
        if (start < 0) {
            start = 0;
            columns = int64_t(width) * height <= 400 ? width : 0;
        } else {
            // A start of zero or more asks for that single column, whatever its height; one past
            // the last column gives none.
            columns = start < width ? 1 : 0;
        }
        w.U32(uint32_t(width));
        w.U32(uint32_t(height));
        w.U32(uint32_t(columns));
        for (int32_t x = start; x < start + columns; ++x)
            for (int32_t y = 0; y < height; ++y)
                Debug_WriteValue(w, grid->Cell(x, y));
        return;
    }
    default:
        return;
    }
    // Stands where the total or width would be and tells the receiver that the id names no such
    // structure.
    w.U32(0xFFFFFFFFu);
}

// Overwrites one existing entry and never adds one. The index counts as in the pages of
// WriteDSPage, and second is used only for a grid, as the row. Most kinds just find the target for
// the shared assignment at the end; map and grid store the value themselves and return early.
bool SetDSEntry(uint32_t kind, int32_t id, int32_t index, int32_t second, const RValue* value)
{
    RValue* target = nullptr;
    switch (kind) {
    case 0:
        if (CDS_List* list = DS_Registry.lists.Get(id)) target = list->GetElement(index);
        break;
    case 1: {
        // The lock must last until the value is stored, because found points into the map. That is
        // why this case assigns here and not at the end.
        DS_LockGuard lock;
        CDS_Map* map = DS_Registry.maps.Get(id);
        if (map == nullptr || index < 0 || index >= map->Size()) return false;
        int32_t at = 0;
        CDS_MapEntry* found = nullptr;
        map->ForEach([&](const CDS_MapEntry* e) {
            // The walk hands out const entries, so the cast is needed to write. Only the value is
            // changed; the key is left as it is.
            if (at++ == index) found = const_cast<CDS_MapEntry*>(e);
        });
        if (found == nullptr) return false;
        found->m_value = *value;
        return true;
    }
    case 2:
        if (CDS_Stack* stack = DS_Registry.stacks.Get(id)) target = stack->At(stack->Size() - 1 - index);
        // Counting from the end turns a negative index into one past the last entry: -1 in a stack
        // of 5 asks for At(5). Such a result is dropped.
        if (index < 0) target = nullptr;
        break;
    case 3:
        if (CDS_Queue* queue = DS_Registry.queues.Get(id)) target = queue->At(index);
        break;
    case 4:
        if (CDS_Priority* pq = DS_Registry.priorities.Get(id)) target = pq->ValueAt(index);
        break;
    case 5:
        if (CDS_Grid* grid = DS_Registry.grids.Get(id); grid != nullptr && grid->Valid(index, second)) {
            grid->SetCell(index, second, value);
            return true;
        }
        break;
    default:
        break;
    }
    if (target == nullptr) return false;
    *target = *value;
    return true;
}

// Writes the buffer's id, its properties and up to 1,024 bytes of its data. For an id without a
// buffer, 0xFFFFFFFF takes the place of the size and ends the record.
void WriteBufferPage(DebugWriter& w, int32_t id, uint32_t page)
{
    w.U32(uint32_t(id));
    IBuffer* buffer = Buffer_GetById(id);
    if (buffer == nullptr) {
        w.U32(0xFFFFFFFFu);
        return;
    }
    const int64_t size = buffer->Size();
    w.U32(uint32_t(size));
    w.U32(uint32_t(buffer->Type()));
    w.U32(uint32_t(buffer->Alignment()));
    w.U32(uint32_t(buffer->Position()));
    int64_t offset = int64_t(page) * 1024;
    // A page past the end falls back to the last one that holds data. With 2,500 bytes, page 7
    // becomes offset 2,048 and 452 bytes follow. Taking size - 1 matters at exact multiples: 2,048
    // bytes end in the full page at 1,024, not an empty one at 2,048.
    if (offset >= size) offset = size > 0 ? ((size - 1) / 1024) * 1024 : 0;
    const int64_t count = std::clamp<int64_t>(size - offset, 0, 1024);
    // The offset actually used is sent, since it may differ from the page asked for.
    w.U32(uint32_t(offset));
    w.U32(uint32_t(count));
    if (count > 0) w.Raw(buffer->Data() + offset, size_t(count));
}

// An array page: at most 10 rows from the start row; a negative start asks for
// the whole array only when it is small. A handle that names no live array
// is an array of no rows.
void WriteArrayPage(DebugWriter& w, uint64_t handle, int32_t start)
{
    const auto* a = static_cast<const RefArray*>(Debug_ResolveHandle(handle, DebugHandleKind::Array));
    const int32_t rows = a != nullptr ? a->m_rowCount : 0;
    w.U64(handle);
    w.U32(uint32_t(rows));
    int32_t count;
    if (start < 0) {
        start = 0;
        count = rows <= 10 ? rows : 0;
    } else {
        // With 25 rows, start 20 gives 5 rows, and a start past the end gives none. With no array
        // rows is 0, so the loop below never touches the null pointer.
        count = std::clamp(rows - start, 0, 10);
    }
    w.U32(uint32_t(start));
    w.U32(uint32_t(count));
    for (int32_t k = 0; k < count; ++k) {
        const RefArrayRow& row = a->m_pRows[start + k];
        // Rows can differ in length, so each one carries its own.
        w.U32(uint32_t(row.m_length));
        for (int32_t j = 0; j < row.m_length; ++j)
            Debug_WriteValue(w, &row.m_pItems[j]);
    }
}

// An image: a texture by its id, or a surface by its id; its pixels read back
// whole, or -1 when there are none to read.
void WriteImage(DebugWriter& w, int32_t id, bool isTexture)
{
    int32_t textureId = id, surfaceId = -1;
    if (!isTexture) {
        surfaceId = id;
        // A surface is read through its texture, and both ids are sent back; a request by texture
        // id reports the surface as -1.
        textureId = Surface_Exists(id) ? Surface_GetTexture(id) : -1;
    }
    DeviceTexture* texture = textureId >= 0 ? Texture_GetDeviceTexture(textureId) : nullptr;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    if (texture != nullptr) {
        width = texture->width;
        height = texture->height;
        if (width > 0 && height > 0 && Graphics_ReadBackSizeAllowed(width, height)) {
            // Drawing still queued in the vertex builder has to go out first, or the pixels read
            // back could lack it.
            VertexBuilder_Flush();
            pixels = Graphics_ReadTexturePixels(texture, 0, 0, width, height);
        }
    }
    // All failures meet here: no texture, a size that is empty or not allowed, and a read that
    // returned nothing or too little. Nothing has been written yet, so -1 is the whole record.
    if (pixels.empty() || pixels.size() != size_t(width) * size_t(height)) {
        w.S32(-1);
        return;
    }
    w.S32(textureId);
    w.S32(surfaceId);
    w.U32(uint32_t(width));
    w.U32(uint32_t(height));
    // The length is in bytes, four to a pixel: a 64 x 32 image announces 8,192.
    w.U32(uint32_t(pixels.size() * 4));
    w.Raw(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
}

}  // namespace

// Answers one data command by reading its arguments from r and writing the reply to w. The batch
// commands share one pattern: read a count, check it against the bytes left, echo it, then write a
// record for each item in the order asked.
void Debug_ReadDataCommand(uint32_t command, DebugWriter& w, DebugReader& r)
{
    switch (command) {
    case 8: {
        const uint32_t n = r.U32();
        // Each item takes 8 bytes, so 40 bytes left allow at most 5. Dividing the remainder,
        // rather than multiplying the count, keeps a huge count from overflowing past the test.
        if (n > r.Remaining() / 8) return r.Fail();
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t handle = r.U64();
            auto* object = static_cast<KTObjectBase*>(Debug_ResolveHandle(handle, DebugHandleKind::Object));
            w.U64(handle);
            // The flag tells whether properties follow; a handle that no longer resolves gets 0
            // and nothing more.
            w.U32(object != nullptr ? 1 : 0);
            if (object != nullptr) Debug_WriteProperties(w, object, true);
        }
        return;
    }
    case 12: {
        const uint32_t n = r.U32();
        if (n > r.Remaining() / 12) return r.Fail();
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t handle = r.U64();
            const int32_t start = r.S32();
            WriteArrayPage(w, handle, start);
        }
        return;
    }
    case 13: {
        const uint32_t n = r.U32();
        if (n > r.Remaining() / 12) return r.Fail();
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t kind = r.U32();
            const int32_t id = r.S32();
            const int32_t start = r.S32();
            w.U32(kind);
            w.U32(uint32_t(id));
            // The reply shows a negative start as 0, but WriteDSPage must still get the original,
            // since the sign selects its whole-structure rule.
            w.U32(uint32_t(std::max(start, 0)));
            WriteDSPage(w, kind, id, start);
        }
        return;
    }
    case 16: {
        const int32_t n = r.S32();
        // The count is signed here, so the negative test has to come before the cast, which would
        // turn -1 into a huge size.
        if (n < 0 || size_t(n) > r.Remaining() / 8) return r.Fail();
        w.U32(uint32_t(n));
        for (int32_t i = 0; i < n; ++i) {
            const int32_t id = r.S32();
            const uint32_t page = r.U32();
            WriteBufferPage(w, id, page);
        }
        return;
    }
    case 17: {
        const uint32_t kind = r.U32();
        const int32_t id = r.S32();
        const int32_t index = r.S32();
        const int32_t second = r.S32();
        const uint32_t type = r.U32();
        RValue value;
        // Type 1 carries a string; every other type is read as a double.
        if (type == 1) {
            const std::string text = r.String();
            RValue_MakeString(&value, text.c_str());
        } else {
            value = RValue_Real(r.F64());
        }
        // Checked after all the reads, so a command that was cut short changes nothing and is
        // answered with 0.
        const bool ok = !r.Failed() && SetDSEntry(kind, id, index, second, &value);
        // The value belongs to this command and is released whether or not the edit took place.
        RValue_Free(&value);
        w.U32(ok ? 1 : 0);
        return;
    }
    case 18: {
        const int32_t n = r.S32();
        if (n < 0 || size_t(n) > r.Remaining() / 8) return r.Fail();
        w.U32(uint32_t(n));
        for (int32_t i = 0; i < n; ++i) {
            const int32_t id = r.S32();
            const bool texture = r.U32() != 0;
            WriteImage(w, id, texture);
        }
        return;
    }
    default:
        g_pDebugConsole->Output("Debug_ReadCommand: unknown command %d\n", int(command));
        return;
    }
}
