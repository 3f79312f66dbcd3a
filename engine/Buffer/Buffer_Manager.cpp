// The buffer table and the buffer built-ins.
#include "Buffer/Buffer_Manager.h"

#include "Buffer/Buffer_Async.h"
#include "Buffer/Buffer_Surface.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Graphics_API/VertexBufferM.h"
#include "Graphics_API/VertexFormatM.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A slot taken but not filled yet.
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(uintptr_t(1));

// A slot is in one of three states: null when free, kReserved between Buffer_AllocId and Store, or
// a pointer to a buffer the table owns. Slots never move to another index, so an id stays good
// until its buffer is freed or the table is reset.
struct BufferRegistry
{
    std::vector<IBuffer*> slots;
    // Taken wherever slots are changed. Being recursive, it can be taken again by the thread that
    // holds it, for instance from code reached while Buffer_FreeById deletes a buffer under the
    // lock.
    std::recursive_mutex alloc;  // "Buffer_Alloc"
};

// The table is built on the first call, so code that runs during static initialization can use it
// too.
BufferRegistry& Registry()
{
    static BufferRegistry registry;
    return registry;
}

// The sign test comes first because a negative id cast to size_t would turn into a huge index.
// With 32 slots, ids 0 to 31 can pass and 32 fails. A reserved slot counts as invalid, since
// kReserved is a marker and must never be dereferenced.
bool Valid(int id)
{
    const auto& slots = Registry().slots;
    return id >= 0 && size_t(id) < slots.size() && slots[size_t(id)] != nullptr && slots[size_t(id)] != kReserved;
}

// The buffer of argument index, or null after reporting the illegal index.
IBuffer* Arg(RValue* args, int index)
{
    const int id = KTGetInt32(args, index);
    if (!Valid(id)) {
        Error_Runtime("Illegal Buffer Index %d", id);
        return nullptr;
    }
    return Registry().slots[size_t(id)];
}

// Second half of taking a slot: id must come from Buffer_AllocId, as the range is not checked
// here. The lock matters even for this single write, because another thread's Buffer_AllocId may
// be resizing the vector and moving its elements.
void Store(int id, IBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> lock(Registry().alloc);
    Registry().slots[size_t(id)] = buffer;
}

BUILTIN(F_BufferCreate)
{
    // Set before the checks so that every early return leaves -1 as the result.
    Result_Real(result, -1);
    const int size = KTGetInt32(args, 0);
    const int type = KTGetInt32(args, 1);
    const int alignment = KTGetInt32(args, 2);
    // Past the largest buffer counts as an illegal size too: the block and its
    // alignment slack must fit the 32-bit sizes buffers use.
    if (size < 0 || size > kBufferMaxSize) {
        Error_Runtime("buffer_create: Illegal size %d", size);
        return;
    }
    // Tested here because Buffer_Create checks only the type. Both ends of the range, 1 and 1024,
    // are accepted.
    if (alignment < 1 || alignment > 1024) {
        Error_Runtime("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    Result_Real(result, Buffer_Create(size, type, alignment));
}

BUILTIN(F_BufferDelete)
{
    const int id = KTGetInt32(args, 0);
    // Unlike the built-ins that go through Arg, an id without a buffer is ignored without an
    // error, so deleting twice does nothing as long as the slot has not been reused in between.
    if (!Valid(id)) return;
    IBuffer* b = Registry().slots[size_t(id)];
    // Pending asynchronous loads hold references. This test must stay in front of Buffer_FreeById,
    // which deletes whatever the count is.
    if (b->RefCount() >= 1) {
        Error_Runtime("Cannot delete buffer, it's in use by %d others", b->RefCount());
        return;
    }
    Buffer_FreeById(id);
}

BUILTIN(F_BufferWrite)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    Result_Real(result, -1);
    Result_Real(result, b->Write(KTGetInt32(args, 1), &args[2]));
}

BUILTIN(F_BufferRead)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    Result_Real(result, 0);
    // Reading past the end is signalled by two things together: the return code -1 and the number
    // -3 left in result. The code has to be tested as well, because -3 can also be a value really
    // stored in the buffer. That case becomes a runtime error with result 0; after other failures
    // result stays as Read left it.
    const int rc = b->Read(KTGetInt32(args, 1), &result);
    if (rc == -1 && result.Kind() == RValueKind::Number && result.val == -3) {
        Error_Runtime("Attempting to read from outside the buffer, returning 0");
        Result_Real(result, 0);
    }
}

BUILTIN(F_BufferPeek)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    b->Peek(KTGetInt32(args, 1), KTGetInt32(args, 2), &result);
}

BUILTIN(F_BufferPoke)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    b->Poke(KTGetInt32(args, 1), KTGetInt32(args, 2), &args[3]);
}

BUILTIN(F_BufferSeek)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    Result_Real(result, -1);
    Result_Real(result, b->Seek(KTGetInt32(args, 1), KTGetInt32(args, 2)));
}

BUILTIN(F_BufferTell)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    Result_Real(result, b->Position());
}

BUILTIN(F_BufferGetSize)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    Result_Real(result, b->Size());
}

BUILTIN(F_BufferGetType)
{
    // Looked up without Arg, so an unknown id gives -1 and no runtime error. buffer_get_alignment
    // does the same.
    IBuffer* b = Buffer_GetById(KTGetInt32(args, 0));
    Result_Real(result, b != nullptr ? b->Type() : -1);
}

BUILTIN(F_BufferGetAlignment)
{
    IBuffer* b = Buffer_GetById(KTGetInt32(args, 0));
    Result_Real(result, b != nullptr ? b->Alignment() : -1);
}

BUILTIN(F_BufferExists)
{
    // Only numbers, booleans and strings are converted to an id. Other kinds answer false without
    // reaching KTGetInt32.
    const RValueKind k = args[0].Kind();
    bool exists = false;
    if (k == RValueKind::Number || k == RValueKind::Int32 || k == RValueKind::Int64 || k == RValueKind::Bool ||
        k == RValueKind::String)
        exists = Valid(KTGetInt32(args, 0));
    result = RValue_Bool(exists);
}

BUILTIN(F_BufferResize)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    // Same rule as for buffer_delete: while anyone holds a reference, the buffer keeps its size.
    if (b->RefCount() >= 1) {
        Error_Runtime("Cannot resize buffer, it's in use by %d others", b->RefCount());
        return;
    }
    b->Resize(KTGetInt32(args, 1));
}

BUILTIN(F_BufferFill)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    // The arguments change order on the way: argument 4 goes second, ahead of the type (argument
    // 2) and the value (argument 3). The value is passed as an RValue so that Fill can convert it
    // by type.
    b->Fill(KTGetInt32(args, 1), KTGetInt32(args, 4), KTGetInt32(args, 2), &args[3], -1, true);
}

BUILTIN(F_BufferCopy)
{
    const int source = KTGetInt32(args, 0);
    const int dest = KTGetInt32(args, 3);
    // Each id is tested separately so that the error says which of the two is wrong. The checks
    // also guarantee that both lookups in the Copy call below return a buffer.
    if (!Valid(source)) {
        Error_Runtime("Illegal Source Buffer Index %d", source);
        return;
    }
    if (!Valid(dest)) {
        Error_Runtime("Illegal Destination Buffer Index %d", dest);
        return;
    }
    // Because of this refusal, a copy started here never has the same buffer on both sides.
    if (source == dest) {
        Error_Runtime("Source and Destination buffers can't be the same");
        return;
    }
    Buffer_GetById(source)->Copy(KTGetInt32(args, 1), KTGetInt32(args, 2), Buffer_GetById(dest), KTGetInt32(args, 4));
    Result_Real(result, 0);
}

// The result tells whether the file was written: 0 when it was, -1 when not
// (the old file is then untouched).
BUILTIN(F_BufferSave)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    Result_Real(result, b->Save(KTGetString(args, 1), 0, -1) ? 0 : -1);
}

BUILTIN(F_BufferSaveExt)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    // Arguments 2 and 3 take the places where buffer_save passes 0 and -1.
    Result_Real(result, b->Save(KTGetString(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3)) ? 0 : -1);
}

BUILTIN(F_BufferLoad)
{
    const char* name = KTGetString(args, 0);
    // The buffer stays outside the table until the load has succeeded, so a failed load uses up no
    // slot. Until Buffer_Adopt takes it over, this function owns it and has to delete it.
    auto* b = new Buffer_Standard();
    if (b->Load(name, 0, -1, 0) == 0) {
        delete b;
        // A file that can't be loaded is written to the console instead of raising a runtime
        // error; the game sees it as the result -1.
        g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, Buffer_Adopt(b));
}

BUILTIN(F_BufferLoadExt)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    // Loads into an existing buffer. The 0 and -1 stand where buffer_load_partial passes its
    // arguments 2 and 3, and argument 2 here goes to the same parameter as argument 4 there.
    b->Load(KTGetString(args, 1), 0, -1, KTGetInt32(args, 2));
}

BUILTIN(F_BufferLoadPartial)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    b->Load(KTGetString(args, 1), KTGetInt32(args, 2), KTGetInt32(args, 3), KTGetInt32(args, 4));
}

BUILTIN(F_BufferMD5)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    b->MD5(&result, KTGetInt32(args, 1), KTGetInt32(args, 2));
}

BUILTIN(F_BufferSHA1)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    b->SHA1(&result, KTGetInt32(args, 1), KTGetInt32(args, 2));
}

BUILTIN(F_BufferBase64Encode)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    b->Base64Encode(&result, KTGetInt32(args, 1), KTGetInt32(args, 2));
}

BUILTIN(F_BufferBase64Decode)
{
    auto* b = new Buffer_Standard();
    // A return of 0 counts as failure: the new buffer is dropped before it gets a slot, as in
    // buffer_load.
    if (b->Base64Decode(KTGetString(args, 0), 0, -1) == 0) {
        delete b;
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, Buffer_Adopt(b));
}

BUILTIN(F_BufferBase64DecodeExt)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    b->Base64Decode(KTGetString(args, 1), KTGetInt32(args, 2), -1);
}

BUILTIN(F_BufferSizeof) { Result_Real(result, Buffer_SizeOfType(KTGetInt32(args, 0))); }

BUILTIN(F_BufferGetAddress)
{
    IBuffer* b = Arg(args, 0);
    if (b == nullptr) return;
    // The pointer is good only while the buffer keeps this block. No reference is taken for it, so
    // it does not hold back buffer_delete or buffer_resize.
    result = RValue_Ptr(b->Data());
}

// A new owned fixed buffer holding bytes; -1 when there are none.
int FromBytes(const std::vector<uint8_t>& bytes)
{
    // The size is compared in 64 bits before it is narrowed to int below.
    if (bytes.empty() || int64_t(bytes.size()) > kBufferMaxSize) return -1;
    // The block comes from malloc because the buffer takes it over, and it must be a copy because
    // the vector frees its own memory when the caller returns.
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (block == nullptr) return -1;
    std::memcpy(block, bytes.data(), bytes.size());
    return Buffer_CreateFromMemory(block, int(bytes.size()), true);
}

BUILTIN(F_BufferCompress)
{
    Result_Real(result, -1);
    const int id = KTGetInt32(args, 0);
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) {
        Error_ReportRuntime("Error in buffer_compress(): Illegal Buffer Index", false);
        return;
    }
    std::vector<uint8_t> out;
    // The output goes into a new buffer and its id is the result. A failed Compress keeps the -1
    // set above, and empty output gives -1 through FromBytes.
    if (b->Compress(KTGetInt32(args, 1), KTGetInt32(args, 2), out)) Result_Real(result, FromBytes(out));
}

BUILTIN(F_BufferDecompress)
{
    Result_Real(result, -1);
    const int id = KTGetInt32(args, 0);
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) {
        Error_Runtime("Error in buffer_decompress(): Illegal Buffer Index %d", id);
        return;
    }
    std::vector<uint8_t> out;
    // As in buffer_compress, the result is the id of a separate new buffer, or -1 when
    // decompression fails or yields nothing.
    if (b->Decompress(out)) Result_Real(result, FromBytes(out));
}

// ---- Binary buffers from the renderer's vertex buffers ----

// The vertex buffer's finished bytes and stride after the checks the three
// built-ins share; null after a report.
const CVertexBuffer* VertexSource(int32_t id, const char* prefix, const char* missing, const char* frozen,
                                  const char* empty)
{
    char message[160];
    const CVertexBuffer* vb = VertexBuffer_Get(id);
    // The order matters: the null test must come first because the others read vb, and a frozen
    // buffer is reported as frozen even if it is also empty. A buffer with vertices but format -1
    // counts as empty.
    const char* fault = vb == nullptr                              ? missing
                        : vb->frozen                               ? frozen
                        : vb->vertexCount <= 0 || vb->format == -1 ? empty
                                                                   : nullptr;
    if (fault == nullptr) return vb;
    std::snprintf(message, sizeof message, "%s%s", prefix, fault);
    Error_ReportRuntime(message, false);
    return nullptr;
}

void VertexReport(const char* prefix, const char* what)
{
    char message[160];
    std::snprintf(message, sizeof message, "%s%s", prefix, what);
    Error_ReportRuntime(message, false);
}

// first and count cut to the buffer's vertices; false after a report.
bool VertexRange(const CVertexBuffer& vb, int32_t first, int32_t& count, const char* prefix)
{
    // Must follow VertexSource, which guarantees at least one vertex. A zero or negative count is
    // an error, while one that is too large is only cut down.
    if (count <= 0) {
        VertexReport(prefix, "Specified number of verts invalid.");
        return false;
    }
    if (first < 0 || first >= vb.vertexCount) {
        VertexReport(prefix, "Specified start vertex out of range.");
        return false;
    }
    // With 10 vertices, first 8 and count 5, the count becomes 2. After the check above the
    // difference is at least 1 and can't overflow.
    count = std::min(count, vb.vertexCount - first);
    return true;
}

// Shared body of the two create built-ins; ext adds the start vertex and count from arguments 3
// and 4. The result stays -1 until the bytes have been copied, and the source checks come before
// Buffer_Create so that they take no slot when they fail.
void CreateFromVertexBuffer(RValue& result, RValue* args, bool ext)
{
    const char* prefix = ext ? "buffer_create_from_vertex_buffer_ext: " : "buffer_create_from_vertex_buffer: ";
    Result_Real(result, -1);
    const CVertexBuffer* vb =
        VertexSource(KTGetInt32(args, 0), prefix, "Specified vertex buffer doesn't exist.",
                     "Can't create buffer from frozen vertex buffer.", "Can't create buffer from empty vertex buffer.");
    if (vb == nullptr) return;
    const int type = KTGetInt32(args, 1), alignment = KTGetInt32(args, 2);
    if (alignment < 1 || alignment > 1024) return VertexReport(prefix, "Illegal alignment size");
    int32_t first = 0, count = vb->vertexCount;
    if (ext) {
        first = KTGetInt32(args, 3);
        count = KTGetInt32(args, 4);
        if (!VertexRange(*vb, first, count, prefix)) return;
    }
    const CVertexFormat* format = VertexFormat_Find(vb->format);
    if (format == nullptr || format->byteSize == 0) return VertexReport(prefix, "vertex format is invalid.");
    // Multiplied as size_t to avoid 32-bit overflow. For first 2, count 3 and 20-byte vertices,
    // bytes is 60 and from is 40, so the vertex data must hold at least 100 bytes.
    const size_t bytes = size_t(count) * format->byteSize;
    const size_t from = size_t(first) * format->byteSize;
    if (from + bytes > vb->data.size()) return VertexReport(prefix, "vertex format is invalid.");
    const int id = Buffer_Create(int(bytes), type, alignment);
    IBuffer* buffer = Buffer_GetById(id);
    // An unknown type makes Buffer_Create return -1, for which Buffer_GetById gives null. The size
    // test protects the memcpy below.
    if (buffer == nullptr || buffer->Size() < int(bytes))
        return Error_ReportRuntime("buffer_create_from_vertex_buffer: Error occurred created buffer", false);
    std::memcpy(buffer->Data(), vb->data.data() + from, bytes);
    Result_Real(result, id);
}

BUILTIN(F_BufferCreateFromVertexBuffer) { CreateFromVertexBuffer(result, args, false); }
BUILTIN(F_BufferCreateFromVertexBufferExt) { CreateFromVertexBuffer(result, args, true); }

BUILTIN(F_BufferCopyFromVertexBuffer)
{
    const char* prefix = "buffer_copy_from_vertex_buffer: ";
    const CVertexBuffer* vb =
        VertexSource(KTGetInt32(args, 0), prefix, "Illegal Vertex Buffer Index",
                     "Can't copy from frozen vertex buffer.", "Can't copy from empty vertex buffer.");
    if (vb == nullptr) return;
    const int32_t first = KTGetInt32(args, 1);
    int32_t count = KTGetInt32(args, 2);
    if (!VertexRange(*vb, first, count, prefix)) return;
    const CVertexFormat* format = VertexFormat_Find(vb->format);
    // A missing format counts as 0 bytes per vertex, so both products can be computed before the
    // single check below rejects a missing format, a zero size and a range past the data.
    const size_t from = size_t(first) * (format != nullptr ? format->byteSize : 0);
    const size_t bytes = size_t(count) * (format != nullptr ? format->byteSize : 0);
    if (format == nullptr || bytes == 0 || from + bytes > vb->data.size())
        return VertexReport(prefix, "vertex format is invalid.");
    IBuffer* dest = Buffer_GetById(KTGetInt32(args, 3));
    if (dest == nullptr) return VertexReport(prefix, "Illegal Destination Buffer Index");
    // An empty destination may grow whatever its type; otherwise only a grow buffer may. Wrapping
    // is passed on separately for wrap buffers.
    const bool grow = dest->Type() == eBuffer_Grow || dest->Size() == 0;
    Buffer_CopyMemoryToBuffer(dest, vb->data.data(), int64_t(vb->data.size()), int64_t(from), int64_t(bytes),
                              KTGetInt32(args, 4), grow, dest->Type() == eBuffer_Wrap, false);
}

}  // namespace

// The slot is marked kReserved under the lock, so two threads can't be given the same id. The
// caller must then fill it with Store; until that happens, lookups treat the id as invalid.
int Buffer_AllocId()
{
    BufferRegistry& r = Registry();
    std::lock_guard<std::recursive_mutex> lock(r.alloc);
    for (size_t i = 0; i < r.slots.size(); ++i) {
        if (r.slots[i] == nullptr) {
            r.slots[i] = kReserved;
            return int(i);
        }
    }
    const size_t old = r.slots.size();
    // The first growth goes from 0 to 32 slots and returns 0; a full table of 32 becomes 64 and
    // returns 32. The first added slot is at the old size, so no second search is needed.
    r.slots.resize(old == 0 ? 32 : old * 2, nullptr);
    r.slots[old] = kReserved;
    return int(old);
}

// Only the type is checked here, so callers must pass a size and alignment already in range.
int Buffer_Create(int size, int type, int alignment)
{
    if (type < eBuffer_Fixed || type > eBuffer_VBuffer) {
        Error_Runtime("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                      "buffer_vbuffer");
        return -1;
    }
    IBuffer* b = type == eBuffer_Fast ? static_cast<IBuffer*>(new Buffer_Fast(size, type, alignment))
                                      : static_cast<IBuffer*>(new Buffer_Standard(size, type, alignment));
    // A buffer of size 0 may have no block, so null data means a failed allocation only for a
    // positive size. Tested before a slot is taken, so that failure leaves the table unchanged.
    if (size > 0 && b->Data() == nullptr) {
        delete b;
        Error_Runtime("buffer_create: unable to allocate %d bytes", size);
        return -1;
    }
    const int id = Buffer_AllocId();
    Store(id, b);
    return id;
}

int Buffer_CreateFromMemory(uint8_t* block, int size, bool owns)
{
    auto* b = new Buffer_Standard(block, size, eBuffer_Fixed, 1, owns);
    // The block arrives already filled, so its whole length counts as used from the start.
    b->SetUsedSize(size);
    return Buffer_Adopt(b);
}

// After this call the table owns the buffer and the caller must not delete it. It must have been
// created with new, since Buffer_FreeById and Buffer_Reset use delete.
int Buffer_Adopt(IBuffer* buffer)
{
    const int id = Buffer_AllocId();
    Store(id, buffer);
    return id;
}

// Gives null without a report, which leaves the error message to the caller. The pointer is
// borrowed and ends with Buffer_FreeById or Buffer_Reset.
IBuffer* Buffer_GetById(int id) { return Valid(id) ? Registry().slots[size_t(id)] : nullptr; }

// Does not look at the reference count; buffer_delete does that first. An id out of range or a
// free slot does nothing, and the freed index can be handed out again by Buffer_AllocId.
void Buffer_FreeById(int id)
{
    BufferRegistry& r = Registry();
    std::lock_guard<std::recursive_mutex> lock(r.alloc);
    if (id < 0 || size_t(id) >= r.slots.size()) return;
    // kReserved is not an object and must not be deleted, but its slot is still released below.
    if (r.slots[size_t(id)] != kReserved) delete r.slots[size_t(id)];
    r.slots[size_t(id)] = nullptr;
}

int Buffer_WriteBytesById(int id, const void* source, int count)
{
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) {
        Error_Runtime("Illegal Buffer Index %d", id);
        return -1;
    }
    return b->WriteBytes(1, source, count);
}

int Buffer_WriteById(int id, int type, RValue* value)
{
    IBuffer* b = Buffer_GetById(id);
    if (b == nullptr) {
        Error_Runtime("Illegal Buffer Index %d", id);
        return -1;
    }
    return b->Write(type, value);
}

// Slots that are reserved but not yet filled are left out.
int Buffer_CountBuffers()
{
    int n = 0;
    for (IBuffer* b : Registry().slots)
        if (b != nullptr && b != kReserved) ++n;
    return n;
}

void Buffer_Reset()
{
    // Has to run first: it gives back the references of pending loads, which needs their buffers
    // to still exist.
    BufferAsync_Reset();
    BufferRegistry& r = Registry();
    std::lock_guard<std::recursive_mutex> lock(r.alloc);
    for (IBuffer*& b : r.slots) {
        if (b != kReserved) delete b;
        b = nullptr;
    }
    // Emptying the table makes the next Buffer_AllocId start again with 32 slots and id 0.
    r.slots.clear();
    r.slots.shrink_to_fit();
}

// The last number is the argument count, and it must cover the highest argument a handler reads:
// buffer_fill reads args[4], so it needs 5.
void Buffer_RegisterBuiltins()
{
    FUNCTION_REGISTER("buffer_create", F_BufferCreate, 3);
    FUNCTION_REGISTER("buffer_delete", F_BufferDelete, 1);
    FUNCTION_REGISTER("buffer_write", F_BufferWrite, 3);
    FUNCTION_REGISTER("buffer_read", F_BufferRead, 2);
    FUNCTION_REGISTER("buffer_peek", F_BufferPeek, 3);
    FUNCTION_REGISTER("buffer_poke", F_BufferPoke, 4);
    FUNCTION_REGISTER("buffer_seek", F_BufferSeek, 3);
    FUNCTION_REGISTER("buffer_tell", F_BufferTell, 1);
    FUNCTION_REGISTER("buffer_get_size", F_BufferGetSize, 1);
    FUNCTION_REGISTER("buffer_get_type", F_BufferGetType, 1);
    FUNCTION_REGISTER("buffer_get_alignment", F_BufferGetAlignment, 1);
    FUNCTION_REGISTER("buffer_exists", F_BufferExists, 1);
    FUNCTION_REGISTER("buffer_resize", F_BufferResize, 2);
    FUNCTION_REGISTER("buffer_fill", F_BufferFill, 5);
    FUNCTION_REGISTER("buffer_copy", F_BufferCopy, 5);
    FUNCTION_REGISTER("buffer_save", F_BufferSave, 2);
    FUNCTION_REGISTER("buffer_save_ext", F_BufferSaveExt, 4);
    FUNCTION_REGISTER("buffer_load", F_BufferLoad, 1);
    FUNCTION_REGISTER("buffer_load_ext", F_BufferLoadExt, 3);
    FUNCTION_REGISTER("buffer_load_partial", F_BufferLoadPartial, 5);
    BufferAsync_RegisterSaveLoad();
    FUNCTION_REGISTER("buffer_md5", F_BufferMD5, 3);
    FUNCTION_REGISTER("buffer_sha1", F_BufferSHA1, 3);
    FUNCTION_REGISTER("buffer_base64_encode", F_BufferBase64Encode, 3);
    FUNCTION_REGISTER("buffer_base64_decode", F_BufferBase64Decode, 1);
    FUNCTION_REGISTER("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3);
    FUNCTION_REGISTER("buffer_sizeof", F_BufferSizeof, 1);
    FUNCTION_REGISTER("buffer_get_address", F_BufferGetAddress, 1);
    FUNCTION_REGISTER("buffer_get_surface", F_BufferGetSurface, 5);
    FUNCTION_REGISTER("buffer_set_surface", F_BufferSetSurface, 5);
    FUNCTION_REGISTER("buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3);
    FUNCTION_REGISTER("buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5);
    FUNCTION_REGISTER("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5);
    FUNCTION_REGISTER("buffer_compress", F_BufferCompress, 3);
    FUNCTION_REGISTER("buffer_decompress", F_BufferDecompress, 1);
}
