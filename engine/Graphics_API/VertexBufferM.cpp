/*
 * Keeps a table of vertex buffers that game code fills through built-in functions and draws with a
 * primitive kind and a texture. A buffer goes through begin, element writes, end and submit, and
 * may be frozen into a device buffer after end. There are two sets of writers: the checked ones
 * place an element by the format's offsets and report misuse, while the blind ones append bytes in
 * call order and stay silent. Submit copies unfrozen data into the shared vertex batch and draws
 * frozen data straight from the device.
 */
#include "Graphics_API/VertexBufferM.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/ShaderM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexFormatM.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The index in this table is the id that game code holds. A null entry is a free slot. The table
// owns the buffers by pointer, so a CVertexBuffer keeps its address when the table grows.
std::vector<std::unique_ptr<CVertexBuffer>> g_Buffers;

void Fatal(const char* message) { Error_ReportRuntime(message, true); }

// The buffer a checked writer writes to, after its checks; null after a report.
CVertexBuffer* GetForWrite(int argc, int wanted, const RValue* args)
{
    if (argc != wanted) {
        Fatal("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    // A frozen buffer is refused like a missing one, because a write to data would not reach the
    // copy on the device.
    if (b == nullptr || b->frozen) {
        Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    // VertexBuffer_Begin sets both and VertexBuffer_End clears them, so a write outside a build
    // stops here.
    if (b->buildingFormat == -1 || b->buildingRecord == nullptr) {
        Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    // An empty mask means that a new vertex starts. Space for the whole vertex is made now;
    // writeOffset stays put until the vertex is complete, so its later elements need no test.
    if (b->writtenMask == 0) b->EnsureRoom();
    return b;
}

// The place of the next unwritten element of the usage (any usage when
// usage is 0) and type; null after a report. Completes the vertex when it
// was the last element.
uint8_t* NextElement(CVertexBuffer& b, int32_t usage, int32_t type, const char* name)
{
    // Looked up by id on each call, so a format deleted since begin is reported here.
    const CVertexFormat* format = VertexFormat_Find(b.buildingFormat);
    if (format == nullptr) {
        Fatal("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    // Tells the two errors at the end apart: the element exists but is filled, or there is none of
    // this kind.
    bool written = false;
    for (const VertexFormatElement& e : format->elements) {
        if (e.type != type || (usage != 0 && e.usage != usage)) continue;
        // A filled element is passed over and the search goes on. In a format with two texture
        // coordinates, the first vertex_texcoord call fills the first and the second call the
        // second.
        if (b.writtenMask & e.bit) {
            written = true;
            continue;
        }
        // Each lower bit that is still clear gives one warning, and the write goes ahead all the
        // same. With e.bit at 4 and only bit 1 set, bit 2 gives the one warning.
        if (usage != 0) {
            for (uint32_t bit = 1; bit < e.bit; bit <<= 1)
                if (!(b.writtenMask & bit))
                    g_pOutputConsole->Output("warning - %s - vertex buffer is being filled out of order, should be "
                                             "filled in same order as format declaration\n",
                                             name);
        }
        b.writtenMask |= e.bit;
        // Worked out before writeOffset moves, since the last element still belongs to the vertex
        // completed below. The pointer holds only until data is resized, so callers store to it at
        // once.
        uint8_t* place = b.data.data() + b.writeOffset + e.offset;
        // With elements of 12, 4 and 8 bytes the offset stays at 0 for two calls and becomes 24
        // with the third. The cleared mask makes the next write ask for room again.
        if (b.writtenMask == format->elementMask) {
            b.writtenMask = 0;
            ++b.vertexCount;
            b.writeOffset += int32_t(format->byteSize);
        }
        return place;
    }
    Fatal(written ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                  : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// Argument 0 is the buffer id and the N values follow it, hence the count of N + 1. NextElement
// marks the element as written, so the copy must follow whenever it returns a place.
template <size_t N> void WriteFloats(RValue* args, int argc, int32_t usage, int32_t type, const char* name)
{
    CVertexBuffer* b = GetForWrite(argc, int(N) + 1, args);
    if (b == nullptr) return;
    float values[N];
    for (size_t i = 0; i < N; ++i)
        values[i] = KTGetFloat(args, int(i) + 1);
    if (uint8_t* place = NextElement(*b, usage, type, name)) std::memcpy(place, values, sizeof values);
}

// The buffer must come from GetForWrite, which has already made room for the vertex.
void WriteWord(CVertexBuffer* b, uint32_t word, int32_t usage, int32_t type, const char* name)
{
    if (uint8_t* place = NextElement(*b, usage, type, name)) std::memcpy(place, &word, 4);
}

// These calls name a usage as well as a type, so a FLOAT3 normal and a FLOAT3 position in one
// format are not mixed up.
BUILTIN(F_VertexPosition) { WriteFloats<2>(args, argc, VFU_POSITION, VFT_FLOAT2, "vertex_position"); }
BUILTIN(F_VertexPosition3D) { WriteFloats<3>(args, argc, VFU_POSITION, VFT_FLOAT3, "vertex_position_3d"); }
BUILTIN(F_VertexTexcoord) { WriteFloats<2>(args, argc, VFU_TEXCOORD, VFT_FLOAT2, "vertex_texcoord"); }
BUILTIN(F_VertexNormal) { WriteFloats<3>(args, argc, VFU_NORMAL, VFT_FLOAT3, "vertex_normal"); }
// Usage 0 takes the next free element of the type, whatever it is used for.
BUILTIN(F_VertexFloat1) { WriteFloats<1>(args, argc, 0, VFT_FLOAT1, "vertex_float1"); }
BUILTIN(F_VertexFloat2) { WriteFloats<2>(args, argc, 0, VFT_FLOAT2, "vertex_float2"); }
BUILTIN(F_VertexFloat3) { WriteFloats<3>(args, argc, 0, VFT_FLOAT3, "vertex_float3"); }
BUILTIN(F_VertexFloat4) { WriteFloats<4>(args, argc, 0, VFT_FLOAT4, "vertex_float4"); }

BUILTIN(F_VertexColour)
{
    CVertexBuffer* b = GetForWrite(argc, 3, args);
    if (b == nullptr) return;
    // The colour and the separate alpha argument become the one 32-bit word that the element
    // holds.
    const uint32_t colour = Colour_ApplyAlpha(uint32_t(KTGetInt32(args, 1)), KTGetFloat(args, 2));
    WriteWord(b, colour, VFU_COLOUR, VFT_COLOUR, "vertex_colour");
}

BUILTIN(F_VertexArgb)
{
    CVertexBuffer* b = GetForWrite(argc, 2, args);
    if (b == nullptr) return;
    WriteWord(b, KTGetUint32(args, 1), VFU_COLOUR, VFT_COLOUR, "vertex_argb");
}

BUILTIN(F_VertexUbyte4)
{
    CVertexBuffer* b = GetForWrite(argc, 5, args);
    if (b == nullptr) return;
    uint32_t word = 0;
    // The first argument goes to the lowest byte: 1, 2, 3, 4 give 0x04030201. Only the low 8 bits
    // of each count, so 300 is stored as 44 and -1 as 255.
    for (int i = 0; i < 4; ++i)
        word |= (uint32_t(KTGetInt32(args, i + 1)) & 0xFF) << (8 * i);
    WriteWord(b, word, 0, VFT_UBYTE4, "vertex_ubyte4");
}

// The release-mode writers: no format checks, one capacity test and one
// store per call; elements go in the format's order. A buffer that is not
// being built is ignored rather than written past.
void WriteBlind(RValue* args, const void* values, uint32_t size)
{
    CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    if (b == nullptr || b->frozen || b->buildingRecord == nullptr) return;
    // elementIndex does here what writtenMask does for the checked writers: 0 marks the start of a
    // vertex.
    if (b->elementIndex == 0) b->EnsureRoom();
    // EnsureRoom reckons with the format's stride, but the calls made can add up to more. The data
    // then grow just to the end of this element: 12 bytes at offset 250 turn 256 into 262.
    if (uint64_t(b->writeOffset) + size > b->data.size()) {
        b->capacity = uint32_t(b->writeOffset) + size;
        b->data.resize(b->capacity);
    }
    std::memcpy(b->data.data() + b->writeOffset, values, size);
    // The offset moves with each element here, not once per vertex as in NextElement.
    b->writeOffset += int32_t(size);
    // A vertex is counted after as many calls as the format has elements, whatever sizes were
    // written.
    if (++b->elementIndex >= b->elementCount) {
        b->elementIndex = 0;
        ++b->vertexCount;
    }
}

template <size_t N> void WriteFloatsBlind(RValue* args)
{
    float values[N];
    for (size_t i = 0; i < N; ++i)
        values[i] = KTGetFloat(args, int(i) + 1);
    WriteBlind(args, values, sizeof values);
}

BUILTIN(F_VertexPositionBlind) { WriteFloatsBlind<2>(args); }
BUILTIN(F_VertexPosition3DBlind) { WriteFloatsBlind<3>(args); }
BUILTIN(F_VertexTexcoordBlind) { WriteFloatsBlind<2>(args); }
BUILTIN(F_VertexNormalBlind) { WriteFloatsBlind<3>(args); }
BUILTIN(F_VertexFloat1Blind) { WriteFloatsBlind<1>(args); }
BUILTIN(F_VertexFloat2Blind) { WriteFloatsBlind<2>(args); }
BUILTIN(F_VertexFloat3Blind) { WriteFloatsBlind<3>(args); }
BUILTIN(F_VertexFloat4Blind) { WriteFloatsBlind<4>(args); }

BUILTIN(F_VertexColourBlind)
{
    // Packs the same word as F_VertexColour, so both modes store the same bytes.
    const uint32_t colour = Colour_ApplyAlpha(uint32_t(KTGetInt32(args, 1)), KTGetFloat(args, 2));
    WriteBlind(args, &colour, 4);
}

BUILTIN(F_VertexArgbBlind)
{
    const uint32_t word = KTGetUint32(args, 1);
    WriteBlind(args, &word, 4);
}

BUILTIN(F_VertexUbyte4Blind)
{
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= (uint32_t(KTGetInt32(args, i + 1)) & 0xFF) << (8 * i);
    WriteBlind(args, &word, 4);
}

// -1 none; a texture id; else a texture-page entry handle. A handle that
// names nothing draws untextured.
DeviceTexture* SubmitTexture(int32_t texture)
{
    if (texture == -1) return nullptr;
    // Ids are tried first, so a value that could be read both ways means the texture.
    if (Texture_Exists(texture)) return Texture_GetDeviceTexture(texture);
    TexturePageEntry* entry = nullptr;
    int32_t id = -1;
    // The whole page texture is returned. The entry's place on the page is not applied, so the
    // mesh's texture coordinates refer to the page.
    if (TextureHandle_Resolve(texture, &entry, &id) && entry != nullptr)
        return Texture_GetDeviceTexture(entry->texture);
    return nullptr;
}

void Submit(CVertexBuffer& b, int32_t kind, DeviceTexture* texture)
{
    if (texture == nullptr) texture = Graphics_GetWhiteTexture();  // untextured: the vertex colour alone
    if (b.frozen) {
        // After a device loss the buffer is still frozen but has no device buffer. Freeze uploads
        // it again; if that fails nothing is drawn, and the next submit tries once more.
        if (b.device.buffer == host::kGpuNone && !b.Freeze()) return;
        VertexBuilder_DrawBuffer(kind, b.vertexCount, 0, b.format, texture, &b.device);
        return;
    }
    const CVertexFormat* format = VertexFormat_Find(b.format);
    if (format == nullptr) return Fatal("vertex_submit: vertex format invalid");
    // usageMask has one bit for each usage, at the position given by the usage's value. Both of
    // these bits must be set.
    const uint32_t needed = (1u << VFU_POSITION) | (1u << VFU_COLOUR);
    // A game shader reads what it declares; the built-in pipelines need position and colour.
    if (Shader_State.current < 0 && (format->usageMask & needed) != needed)
        return Fatal("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                     "position and colour)");
    const uint32_t stride = format->byteSize;
    // A stride of 0 would be a division by zero just below.
    if (stride == 0) return;
    // Never more vertices than the data hold (release-mode writers of the wrong size can leave fewer).
    const int32_t vertices = std::min<int64_t>(b.vertexCount, int64_t(b.data.size() / stride));
    // As an example of the limit above, 10 counted vertices of 24 bytes with only 200 bytes of
    // data give 8.
    if (vertices <= 0) return;
    // A mesh within both limits goes to the batch in one copy, where it can join earlier vertices
    // of the same kind, texture and format.
    if (int64_t(stride) * vertices < int64_t(kRingBufferBytes) && vertices < kMaxBatchVertices) {
        VertexBuilder_Copy(kind, texture, b.format, b.data.data(), vertices);
        return;
    }
    // Larger meshes are cut into pieces. group is the number of vertices that must stay together,
    // so that no line or triangle is split between two pieces.
    int32_t group;
    switch (kind) {
    case PR_POINTLIST:
        group = 1;
        break;
    case PR_LINELIST:
        group = 2;
        break;
    case PR_TRIANGLELIST:
        group = 3;
        break;
    default:
        return;  // strips and fans this large draw nothing
    }
    // The largest piece within both limits, rounded down to whole primitives: a limit of 1000
    // gives 999 for triangles and 1000 for lines.
    int32_t piece = std::min<int32_t>(int32_t(kRingBufferBytes / stride), kMaxBatchVertices - 1);
    piece -= piece % group;
    if (piece <= 0) return;
    for (int32_t first = 0; first < vertices; first += piece) {
        // The last piece takes the rest: 2400 vertices in pieces of 999 give 999, 999 and 402.
        const int32_t count = std::min(piece, vertices - first);
        VertexBuilder_Copy(kind, texture, b.format, b.data.data() + size_t(first) * stride, count);
    }
}

BUILTIN(F_VertexSubmit)
{
    if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
    CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    if (b == nullptr) return Fatal("vertex_submit: Illegal vertex buffer specified.");
    // format is set by vertex_end or by creation from a binary buffer; -1 means that nothing was
    // ever finished.
    if (b->format == -1) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    const int32_t kind = KTGetInt32(args, 1);
    // Fans are allowed only while unfrozen. VertexBuilder_Flush turns them into triangle lists as
    // it copies, but a frozen buffer is drawn as it lies on the device.
    if (kind < PR_POINTLIST || kind > (b->frozen ? PR_TRIANGLESTRIP : PR_TRIANGLEFAN))
        return Fatal("vertex_submit: Primitive type error.");
    Submit(*b, kind, SubmitTexture(KTGetPtrOrInt(args, 2)));
}

// Release mode: submit and freeze trust their arguments. What would be an
// error of the caller's draws or freezes nothing, and reports nothing.
BUILTIN(F_VertexSubmitBlind)
{
    CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    if (b == nullptr || b->format == -1) return;
    const int32_t kind = KTGetInt32(args, 1);
    if (kind < PR_POINTLIST || kind > (b->frozen ? PR_TRIANGLESTRIP : PR_TRIANGLEFAN)) return;
    Submit(*b, kind, SubmitTexture(KTGetPtrOrInt(args, 2)));
}

BUILTIN(F_VertexFreezeBlind)
{
    CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    if (b == nullptr || b->frozen || b->buildingFormat != -1) return;
    b->Freeze();
}

BUILTIN(F_VertexFreeze)
{
    if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
    CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    if (b == nullptr || b->frozen) return Fatal("vertex_freeze: Illegal vertex buffer specified.");
    if (b->buildingFormat != -1) return Fatal("vertex_freeze: must end the vertex builder first");
    b->Freeze();
}

BUILTIN(F_VertexCreateBuffer)
{
    // Set first, so an early return leaves -1 as the id.
    Result_Real(result, -1);
    if (argc != 0) return Fatal("vertex_create_buffer: Illegal argument count");
    // Starts with 32768 bytes; the writers enlarge it when needed.
    Result_Real(result, VertexBuffer_Create(0x8000));
}

// A negative size is taken as the smallest buffer. The size is judged before
// it is narrowed: -2147483649 narrowed to 32 bits was the largest size.
BUILTIN(F_VertexCreateBufferExt)
{
    const int64_t size = std::clamp<int64_t>(KTGetInt64(args, 0), 256, INT32_MAX);
    Result_Real(result, VertexBuffer_Create(uint32_t(size)));
}

BUILTIN(F_VertexDeleteBuffer)
{
    if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
    const int32_t id = KTGetInt32(args, 0);
    CVertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
    // Vertices still waiting in the batch are drawn before anything is released.
    VertexBuilder_Flush();
    b->Destroy();
    // Frees the slot without shortening the table. Other ids stay as they are, and this one can be
    // given out again.
    g_Buffers[size_t(id)].reset();
}

BUILTIN(F_VertexBegin) { VertexBuffer_Begin(KTGetInt32(args, 0), KTGetInt32(args, 1)); }
BUILTIN(F_VertexEnd) { VertexBuffer_End(KTGetInt32(args, 0)); }

BUILTIN(F_VertexGetNumber)
{
    Result_Real(result, 0);
    if (argc != 1) return Fatal("vertex_get_number: Illegal argument count");
    const CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    if (b == nullptr) return Fatal("vertex_get_number: specified vertex buffer doesn't exists");
    // Complete vertices only: one that is still being written is not counted, and vertex_begin
    // sets the count back to 0.
    Result_Real(result, b->vertexCount);
}

BUILTIN(F_VertexGetBufferSize)
{
    Result_Real(result, -1);
    const CVertexBuffer* b = VertexBuffer_Get(KTGetInt32(args, 0));
    if (b == nullptr) return Error_Runtime("Vertex Buffer index is out of range");
    // The bytes allocated, not the bytes written.
    Result_Real(result, b->capacity);
}

// A new finished buffer of the format holding bytes copied from a binary
// buffer: the used bytes, or count vertices from an offset (wrapping round
// the end of a wrap buffer).
void FromBuffer(RValue& result, int argc, RValue* args, bool ext)
{
    const char* name = ext ? "vertex_create_buffer_from_buffer_ext" : "vertex_create_buffer_from_buffer";
    char message[160];
    auto fail = [&](const char* what) {
        std::snprintf(message, sizeof message, "%s: %s", name, what);
        Fatal(message);
    };
    Result_Real(result, -1);
    if (argc != (ext ? 4 : 2)) return fail("Illegal argument count");
    IBuffer* source = Buffer_GetById(KTGetInt32(args, 0));
    if (source == nullptr || source->Data() == nullptr) return fail("specified buffer doesn't exists");
    const CVertexFormat* format = VertexFormat_Find(KTGetInt32(args, 1));
    if (format == nullptr || format->byteSize == 0) return fail("specified vertex format doesn't exist");
    const uint32_t stride = format->byteSize;
    std::vector<uint8_t> bytes;
    if (!ext) {
        // Keeps the copy inside the source's memory if the used size is negative or larger than
        // the size.
        const int used = std::clamp(source->UsedSize(), 0, source->Size());
        bytes.assign(source->Data(), source->Data() + used);
    } else {
        const int32_t offset = KTGetInt32(args, 2), count = KTGetInt32(args, 3);
        const int size = source->Size();
        const bool wrap = source->Type() == eBuffer_Wrap;
        // The product is taken in 64 bits, because a large count times the stride can overflow an
        // int. A size of 0 is refused since it is the divisor in the copy loop.
        if (count < 0 || offset < 0 || size <= 0 || int64_t(count) * stride > (int64_t(1) << 30))
            return fail("could not create vertex buffer");
        const int64_t total = int64_t(count) * stride;
        // Only a wrap buffer may be read past its end.
        if (!wrap && offset + total > size) return fail("could not create vertex buffer");
        bytes.resize(size_t(total));
        // In a wrap buffer of 10 bytes, offset 8 and a total of 4 read bytes 8, 9, 0 and 1. For
        // other types the test above already keeps the index below size.
        for (int64_t i = 0; i < total; ++i)
            bytes[size_t(i)] = source->Data()[(offset + i) % size];
    }
    // Created only after the arguments have passed, so those errors leave no buffer behind. The
    // plain form gets at least 256 bytes, the ext form exactly what was copied.
    const int32_t id = VertexBuffer_Create(uint32_t(std::max<size_t>(bytes.size(), ext ? bytes.size() : 256)));
    CVertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return fail("could not create vertex buffer");
    if (b->data.size() < bytes.size()) b->data.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), b->data.begin());
    b->writeOffset = int32_t(bytes.size());
    // Bytes after the last whole vertex are kept but not counted: 100 bytes at 24 per vertex make
    // 4 vertices.
    b->vertexCount = int32_t(bytes.size() / stride);
    // With a format set and no build open, the buffer counts as ended and can be submitted or
    // frozen at once.
    b->format = format->id;
    b->buildingFormat = -1;
    Result_Real(result, id);
}

BUILTIN(F_VertexCreateBufferFromBuffer) { FromBuffer(result, argc, args, false); }
BUILTIN(F_VertexCreateBufferFromBufferExt) { FromBuffer(result, argc, args, true); }

}  // namespace

void CVertexBuffer::EnsureRoom()
{
    // Looked up by id: the record may have been deleted while the buffer was being built.
    const CVertexFormat* building = VertexFormat_Find(buildingFormat);
    // If the format is gone, no extra room is asked for; a checked writer then reports the missing
    // format in NextElement.
    const uint32_t stride = building != nullptr ? building->byteSize : 0;
    if (capacity >= stride + uint32_t(writeOffset)) return;
    // Growing by half keeps the number of copies low, and the added stride makes one step enough
    // even from 0. With 256 bytes, offset 240 and stride 24, 264 are needed and the result is 256
    // + 128 + 24 = 408.
    capacity += capacity / 2 + stride;
    data.resize(capacity);
}

// Called by the freeze built-ins and again by Submit when the device buffer was lost. If the
// format cannot be found it returns false and changes nothing.
bool CVertexBuffer::Freeze()
{
    const CVertexFormat* f = VertexFormat_Find(format);
    if (f == nullptr) return false;
    device.Release();
    const int32_t vertices = f->byteSize == 0 ? 0 : std::min<int64_t>(vertexCount, int64_t(data.size() / f->byteSize));
    // Written back because the draw of a frozen buffer uses this count without another check
    // against the data.
    vertexCount = vertices;
    // With no vertices, no device buffer is made. The buffer still becomes frozen and the result
    // is false, so submitting it draws nothing.
    if (vertices > 0 && device.Create(format, uint32_t(vertices), 0))
        device.Upload(data.data(), uint32_t(vertices) * f->byteSize);
    // The CPU copy stays: a device loss takes the device buffer, and the next
    // submit freezes again from it.
    frozen = true;
    return device.buffer != host::kGpuNone;
}

void CVertexBuffer::Destroy()
{
    device.Release();
    data.clear();
    // clear alone keeps the memory allocated; this asks for it to be given back.
    data.shrink_to_fit();
}

int32_t VertexBuffer_Create(uint32_t capacity)
{
    size_t slot = 0;
    while (slot < g_Buffers.size() && g_Buffers[slot] != nullptr)
        ++slot;
    // A full table goes to 32 slots at first and doubles after that. slot is then the first of the
    // new null entries.
    if (slot == g_Buffers.size()) g_Buffers.resize(g_Buffers.empty() ? 32 : g_Buffers.size() * 2);
    auto b = std::make_unique<CVertexBuffer>();
    // EnsureRoom looks at capacity alone, so code that resizes data has to set capacity with it.
    b->capacity = capacity;
    b->data.resize(capacity);
    g_Buffers[slot] = std::move(b);
    return int32_t(slot);
}

CVertexBuffer* VertexBuffer_Get(int32_t id)
{
    // Ids come from game code, so any number can arrive here.
    if (id < 0 || size_t(id) >= g_Buffers.size()) return nullptr;
    return g_Buffers[size_t(id)].get();
}

void VertexBuffer_Begin(int32_t id, int32_t formatId)
{
    CVertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr || b->frozen) return Error_Runtime("Illegal vertex buffer specified");
    CVertexFormat* format = VertexFormat_Find(formatId);
    if (format == nullptr) return Error_Runtime("Illegal vertex format specified");
    // Drops a half-written vertex of an earlier build, whose bits would otherwise count as written
    // in the new one.
    b->writtenMask = 0;
    b->buildingFormat = format->id;
    b->vertexStart = 0;
    // The old contents are overwritten from the start. The memory is kept, so refilling a buffer
    // to the same size needs no allocation.
    b->writeOffset = 0;
    b->vertexCount = 0;
    b->elementIndex = 0;
    b->elementCount = format->ElementCount();
    // The writers test this pointer only for null. The format itself is looked up by id, as the
    // record may go away during the build.
    b->buildingRecord = format;
}

void VertexBuffer_End(int32_t id)
{
    CVertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr || b->frozen) return Error_Runtime("Illegal vertex buffer specified.");
    // Only the checked writers set the mask, so a half vertex from the blind ones is not noticed.
    // The build stays open after this error, and the missing elements can still be written.
    if (b->writtenMask != 0) return Error_Runtime("Must finish writing vertex before end.");
    if (b->buildingFormat == -1) return;  // not begun: the finished contents stay
    b->format = b->buildingFormat;
    b->buildingFormat = -1;
    b->buildingRecord = nullptr;
}

// frozen stays set and data stays filled, which is what lets Submit upload the buffer again.
void VertexBuffer_ReleaseAllDevice()
{
    for (auto& b : g_Buffers)
        if (b != nullptr) b->device.Release();
}

void VertexBuffer_DeleteAll()
{
    VertexBuilder_Flush();
    for (auto& b : g_Buffers)
        if (b != nullptr) b->Destroy();
    // All ids become invalid, and the next buffer created gets id 0.
    g_Buffers.clear();
}

// Replaces routines by name, submit and freeze included. Creation, deletion, begin, end and the
// queries are the same in both modes.
void VertexBuffer_SelectWriters(bool checked)
{
    struct Writer
    {
        const char* name;
        BuiltinFunction checked, blind;
    };
    // The checked routines as registered (padded to their argument counts);
    // the gateway pads the blind ones, which read the same arguments.
    static const Writer kWriters[] = {
        {"vertex_position", Function_PaddedThunk<F_VertexPosition, 3>, F_VertexPositionBlind},
        {"vertex_position_3d", Function_PaddedThunk<F_VertexPosition3D, 4>, F_VertexPosition3DBlind},
        {"vertex_colour", Function_PaddedThunk<F_VertexColour, 3>, F_VertexColourBlind},
        {"vertex_color", Function_PaddedThunk<F_VertexColour, 3>, F_VertexColourBlind},
        {"vertex_argb", Function_PaddedThunk<F_VertexArgb, 2>, F_VertexArgbBlind},
        {"vertex_texcoord", Function_PaddedThunk<F_VertexTexcoord, 3>, F_VertexTexcoordBlind},
        {"vertex_normal", Function_PaddedThunk<F_VertexNormal, 4>, F_VertexNormalBlind},
        {"vertex_float1", Function_PaddedThunk<F_VertexFloat1, 2>, F_VertexFloat1Blind},
        {"vertex_float2", Function_PaddedThunk<F_VertexFloat2, 3>, F_VertexFloat2Blind},
        {"vertex_float3", Function_PaddedThunk<F_VertexFloat3, 4>, F_VertexFloat3Blind},
        {"vertex_float4", Function_PaddedThunk<F_VertexFloat4, 5>, F_VertexFloat4Blind},
        {"vertex_ubyte4", Function_PaddedThunk<F_VertexUbyte4, 5>, F_VertexUbyte4Blind},
        {"vertex_submit", Function_PaddedThunk<F_VertexSubmit, 3>, F_VertexSubmitBlind},
        {"vertex_freeze", Function_PaddedThunk<F_VertexFreeze, 1>, F_VertexFreezeBlind},
    };
    // Each spelling of the colour writer has its own row; a name without a row would keep its
    // routine when the mode changes.
    for (const Writer& w : kWriters)
        Function_Replace(w.name, checked ? w.checked : w.blind);
}

// Registers the checked routines. The argument counts have to agree with the padded counts in
// VertexBuffer_SelectWriters, which installs the same routines again.
void VertexBuffer_RegisterBuiltins()
{
    FUNCTION_REGISTER("vertex_create_buffer", F_VertexCreateBuffer, 0);
    FUNCTION_REGISTER("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1);
    FUNCTION_REGISTER("vertex_delete_buffer", F_VertexDeleteBuffer, 1);
    FUNCTION_REGISTER("vertex_begin", F_VertexBegin, 2);
    FUNCTION_REGISTER("vertex_end", F_VertexEnd, 1);
    FUNCTION_REGISTER("vertex_position", F_VertexPosition, 3);
    FUNCTION_REGISTER("vertex_position_3d", F_VertexPosition3D, 4);
    FUNCTION_REGISTER("vertex_colour", F_VertexColour, 3);
    FUNCTION_REGISTER("vertex_color", F_VertexColour, 3);
    FUNCTION_REGISTER("vertex_argb", F_VertexArgb, 2);
    FUNCTION_REGISTER("vertex_texcoord", F_VertexTexcoord, 3);
    FUNCTION_REGISTER("vertex_normal", F_VertexNormal, 4);
    FUNCTION_REGISTER("vertex_float1", F_VertexFloat1, 2);
    FUNCTION_REGISTER("vertex_float2", F_VertexFloat2, 3);
    FUNCTION_REGISTER("vertex_float3", F_VertexFloat3, 4);
    FUNCTION_REGISTER("vertex_float4", F_VertexFloat4, 5);
    FUNCTION_REGISTER("vertex_ubyte4", F_VertexUbyte4, 5);
    FUNCTION_REGISTER("vertex_submit", F_VertexSubmit, 3);
    FUNCTION_REGISTER("vertex_freeze", F_VertexFreeze, 1);
    FUNCTION_REGISTER("vertex_get_number", F_VertexGetNumber, 1);
    FUNCTION_REGISTER("vertex_get_buffer_size", F_VertexGetBufferSize, 1);
    FUNCTION_REGISTER("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2);
    FUNCTION_REGISTER("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4);
}
