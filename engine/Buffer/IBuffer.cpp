// The buffer object: typed and raw access, seeking, copies, files, digests and compression.
#include "Buffer/IBuffer.h"

#include "Base/Base64.h"
#include "Code/Code_Conversion.h"
#include "Debug/Console.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Digest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

// The result lies in 0..m-1 even for a negative a, where the plain % keeps the sign:
// PositiveMod(-3, 8) goes -3, 5, 5. A modulus of 0 or less gives 0 instead of dividing by zero.
int64_t PositiveMod(int64_t a, int64_t m) { return m <= 0 ? 0 : ((a % m) + m) % m; }

// A value converted to the bytes of a data type.
struct Encoded
{
    int64_t size = -1;  // -1: bad type or absent text
    uint8_t small[8] = {};
    std::string text;
    // The pointer leads into this object, so it is good only as long as the Encoded lives. An
    // empty text hands back small, which does no harm because size is then 0.
    const uint8_t* Bytes() const { return text.empty() ? small : reinterpret_cast<const uint8_t*>(text.data()); }
};

// Write, Poke and Fill share this conversion, so a value gets the same bytes whichever way it
// enters the block. Numbers keep the machine's byte order and are cut to the width of the type:
// 300 as eBuffer_U8 stores 44. A size of -1 marks an unknown type or a null string; callers must
// test it before using the bytes.
Encoded Encode(int type, RValue* value)
{
    Encoded e;
    auto put = [&e](const void* p, int n) {
        std::memcpy(e.small, p, size_t(n));
        e.size = n;
    };
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8: {
        const uint8_t b = uint8_t(KTGetInt32(value, 0));
        put(&b, 1);
        break;
    }
    case eBuffer_U16: {
        const uint16_t x = uint16_t(KTGetUint32(value, 0));
        put(&x, 2);
        break;
    }
    case eBuffer_S16: {
        const uint16_t x = uint16_t(KTGetInt32(value, 0));
        put(&x, 2);
        break;
    }
    case eBuffer_U32: {
        const uint32_t x = KTGetUint32(value, 0);
        put(&x, 4);
        break;
    }
    case eBuffer_S32: {
        const int32_t x = KTGetInt32(value, 0);
        put(&x, 4);
        break;
    }
    case eBuffer_F16: {
        const uint16_t x = Half_FromFloat(float(KTGetReal(value, 0)));
        put(&x, 2);
        break;
    }
    case eBuffer_F32: {
        const float x = KTGetFloat(value, 0);
        put(&x, 4);
        break;
    }
    case eBuffer_F64: {
        const double x = KTGetReal(value, 0);
        put(&x, 8);
        break;
    }
    case eBuffer_Bool: {
        const uint8_t b = KTGetBool(value, 0) ? 1 : 0;
        put(&b, 1);
        break;
    }
    case eBuffer_U64: {
        const int64_t x = RValue_ToInt64(value);
        put(&x, 8);
        break;
    }
    case eBuffer_String:
    case eBuffer_Text: {
        const char* s = KTGetString(value, 0);
        if (s == nullptr) return e;
        e.text = s;
        // A string carries its terminating zero so that Read can find where it stops; a text does
        // not. "ab" takes 3 bytes as eBuffer_String and 2 as eBuffer_Text, and an empty text takes
        // none.
        if (type == eBuffer_String) e.text.push_back('\0');
        e.size = int64_t(e.text.size());
        break;
    }
    default:
        break;
    }
    return e;
}

// The value of n bytes of a numeric type.
void Decode(int type, const uint8_t* p, RValue* out)
{
    // The old value is released first, because the assignments below simply overwrite it.
    RValue_Free(out);
    switch (type) {
    case eBuffer_U8:
        *out = RValue_Int32(p[0]);
        return;
    case eBuffer_S8:
        *out = RValue_Int32(int8_t(p[0]));
        return;
    case eBuffer_Bool:
        *out = RValue_Int32(p[0]);
        return;
    case eBuffer_U16: {
        uint16_t x;
        // Copied rather than read through a cast pointer, since p may stand at any address.
        std::memcpy(&x, p, 2);
        *out = RValue_Int32(x);
        return;
    }
    case eBuffer_S16: {
        int16_t x;
        std::memcpy(&x, p, 2);
        *out = RValue_Int32(x);
        return;
    }
    case eBuffer_U32: {
        // Handed out as a 64-bit integer because values above 0x7FFFFFFF do not fit a signed
        // 32-bit one.
        uint32_t x;
        std::memcpy(&x, p, 4);
        *out = RValue_Int64(x);
        return;
    }
    case eBuffer_S32: {
        int32_t x;
        std::memcpy(&x, p, 4);
        *out = RValue_Int32(x);
        return;
    }
    case eBuffer_F16: {
        uint16_t x;
        std::memcpy(&x, p, 2);
        *out = RValue_Real(Half_ToFloat(x));
        return;
    }
    case eBuffer_F32: {
        float x;
        std::memcpy(&x, p, 4);
        *out = RValue_Real(x);
        return;
    }
    case eBuffer_F64: {
        double x;
        std::memcpy(&x, p, 8);
        *out = RValue_Real(x);
        return;
    }
    case eBuffer_U64: {
        int64_t x;
        std::memcpy(&x, p, 8);
        *out = RValue_Int64(x);
        return;
    }
    default:
        *out = RValue_Real(0);
        return;
    }
}

// Replaces the value in out with a string. The text goes over as a C string, so it must hold no
// zero byte before its end.
void SetText(RValue* out, const std::string& text)
{
    RValue_Free(out);
    RValue_MakeString(out, text.c_str());
}

uint8_t* AllocStorage(int64_t bytes)
{
    // At least one byte is requested, so a null result means failure and not an empty request. The
    // zero fill is what makes new buffers start out as zeros, and the block has to be released
    // with free.
    return static_cast<uint8_t*>(std::calloc(size_t(std::max<int64_t>(bytes, 1)), 1));
}

// Rounds an address up to a multiple of alignment, which must be a power of two for the mask to
// work: 0x1003 with 16 becomes 0x1012, then 0x1010. The address moves up by at most alignment - 1,
// which is why callers allocate that much extra.
uint8_t* AlignUp(uint8_t* p, int alignment)
{
    const uintptr_t a = uintptr_t(alignment);
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}

}  // namespace

// The 0 for strings and unknown codes doubles as a signal: Read and Peek use it to tell values of
// fixed width from the rest.
int Buffer_SizeOfType(int type)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8:
    case eBuffer_Bool:
        return 1;
    case eBuffer_U16:
    case eBuffer_S16:
    case eBuffer_F16:
        return 2;
    case eBuffer_U32:
    case eBuffer_S32:
    case eBuffer_F32:
        return 4;
    case eBuffer_F64:
    case eBuffer_U64:
        return 8;
    default:
        return 0;
    }
}

// The result is a power of two from 1 to 512, as AlignUp needs: 5 gives 8, 511 gives 512, and 512
// itself is masked to 0 and gives 1.
int Buffer_EffectiveAlignment(int requested)
{
    int a = requested & 511;
    if (a <= 1) return 1;
    int p = 1;
    while (p < a)
        p <<= 1;
    return p;
}

// Packs a 32-bit float into 1 sign, 5 exponent and 10 mantissa bits. For 1.0 the bits are
// 0x3F800000, the exponent 127 becomes 15, and the result is 0x3C00.
uint16_t Half_FromFloat(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint16_t sign = uint16_t((x >> 16) & 0x8000);
    const int32_t exponent = int32_t((x >> 23) & 0xFF);
    uint32_t mantissa = x & 0x7FFFFF;
    // A NaN loses its payload but keeps one mantissa bit set; with none it would turn into
    // infinity.
    if (exponent == 0xFF) return uint16_t(sign | 0x7C00 | (mantissa != 0 ? 0x200 : 0));  // inf, NaN
    // Moves the exponent from the float bias of 127 to the half bias of 15.
    const int32_t e = exponent - 127 + 15;
    if (e >= 31) return uint16_t(sign | 0x7C00);  // overflow: infinity
    if (e <= 0) {
        if (e < -10) return sign;  // too small even for a subnormal
        // Subnormals have no implied leading 1, so it is made explicit before the mantissa is
        // shifted down.
        mantissa |= 0x800000;
        // The shift runs from 14 at e = 0 to 24 at e = -10. At 24 the shifted mantissa is 0 and
        // the rounding bit is the leading 1, so 2^-25 rounds up to the smallest subnormal, 0x0001.
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1) ++half;  // round half up
        return uint16_t(sign | half);
    }
    uint32_t half = uint32_t(sign) | uint32_t(e << 10) | (mantissa >> 13);
    // 0x1000 is the highest of the 13 dropped bits, so ties round away from zero. For 65520 the
    // half 0x7BFF carries to 0x7C00, which is infinity.
    if (mantissa & 0x1000) ++half;  // a carry into the exponent is still right
    return uint16_t(half);
}

// Every finite half has an exact float equal, so nothing is rounded here; only the exponent bias
// changes and the mantissa moves up 13 bits.
float Half_ToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    int32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t x;
    if (exponent == 0x1F) {
        x = sign | 0x7F800000 | (mantissa << 13);
    } else if (exponent == 0) {
        // Zero is split off because __builtin_clz is undefined for 0; the sign is kept, so -0
        // stays -0.
        if (mantissa == 0) {
            x = sign;
        } else {
            // Normalise the subnormal.
            const int shift = __builtin_clz(mantissa) - 21;
            // The shift brings the highest set bit to bit 10, the place of the implied 1, and the
            // mask removes it. Mantissa 1 has shift 10, leaving mantissa 0 and exponent -9, which
            // encodes 2^-24.
            mantissa = (mantissa << shift) & 0x3FF;
            exponent = 1 - shift;
            x = sign | uint32_t(exponent - 15 + 127) << 23 | (mantissa << 13);
        }
    } else {
        x = sign | uint32_t(exponent - 15 + 127) << 23 | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// ---------------------------------------------------------------------------

IBuffer::IBuffer() = default;

IBuffer::IBuffer(int size, int type, int alignment)
{
    m_alignment = Buffer_EffectiveAlignment(alignment);
    m_type = type;
    // A size past the largest buffer, or a block the system refuses, leaves the
    // buffer empty (no storage, size 0); Buffer_Create reports it.
    const int64_t wanted = std::max(size, 0);
    if (wanted > kBufferMaxSize) return;
    // The extra m_alignment bytes leave room for AlignUp to move the start without losing any of
    // the wanted size.
    m_storage = AllocStorage(wanted + m_alignment);
    if (m_storage == nullptr) return;
    m_size = int(wanted);
    m_storageSize = wanted + m_alignment;
    m_data = AlignUp(m_storage, m_alignment);
}

// The memory is used where it stands, so m_data is not moved to an aligned address; alignment then
// applies to offsets from its start. The used size begins at 0, so CopyRangeOut, and with it Save
// and Compress, finds nothing until a write or SetUsedSize raises it.
IBuffer::IBuffer(uint8_t* data, int size, int type, int alignment, bool owns)
{
    m_alignment = Buffer_EffectiveAlignment(alignment);
    m_type = type;
    m_storage = data;
    m_data = data;
    m_size = std::max(size, 0);
    m_storageSize = m_size;
    m_ownsStorage = owns;
}

IBuffer::~IBuffer()
{
    RValue_Free(&m_scratch);
    // The block is freed through m_storage, because m_data may have been moved up inside it and is
    // then no address free accepts.
    if (m_ownsStorage) std::free(m_storage);
}

// Rounds the position up to the alignment, counted across the laps of a wrap buffer. m_wrapPhase
// is how far byte 0 of the current lap lies past an aligned place. With size 10 and alignment 4,
// position 9 rounds to 12, which is one lap: the phase becomes 2 and the position 2, still 12 when
// counted straight on.
void IBuffer::AlignPosition()
{
    const int64_t a = m_alignment;
    int64_t pos = m_position;
    pos = ((pos + m_wrapPhase + a - 1) / a) * a - m_wrapPhase;
    if (m_type == eBuffer_Wrap && m_size > 0 && pos >= m_size) {
        // All the turns at once: a position far past a small block is one step, not millions.
        const int64_t turns = pos / m_size;
        m_wrapPhase = int(PositiveMod(m_wrapPhase + turns * (m_size % a), a));
        pos -= turns * m_size;
    }
    // Without wrapping the position may end up past the block; Read and Write test for that after
    // this call. The cap keeps the number inside an int.
    m_position = int(std::min<int64_t>(pos, kBufferMaxSize));
}

// Write uses this to make room. Doubling keeps the number of reallocations low: size 10 with 25
// needed goes 20, 40.
bool IBuffer::GrowTo(int64_t needed)
{
    if (m_type != eBuffer_Grow || needed > kBufferMaxSize) return false;
    if (needed <= m_size) return true;
    // An empty buffer starts from 1, since doubling 0 would loop for ever. The check of needed
    // above ensures the loop ends.
    int64_t size = std::max<int64_t>(m_size, 1);
    while (size < needed)
        size *= 2;
    return Resize(std::min<int64_t>(size, kBufferMaxSize));
}

// The used size is a high-water mark: this raises it but does not lower it, and holds it within
// the block.
void IBuffer::RaiseUsed(int64_t end)
{
    m_usedSize = int(std::min<int64_t>(std::max<int64_t>(m_usedSize, end), m_size));
}

// Aligns first, then converts the value, makes room according to the buffer type and stores the
// bytes. The position may already have moved to its aligned place when an error is returned.
int IBuffer::Write(int type, RValue* value)
{
    AlignPosition();
    // With wrapping done in AlignPosition, a wrap buffer gets caught here only when it has no
    // bytes at all, so the loop below can rely on a block being there.
    if (m_position >= m_size && m_type != eBuffer_Grow) return -2;
    if (type < 1 || type > 13) return -1;
    const Encoded e = Encode(type, value);
    if (e.size < 0) return -1;
    const int64_t n = e.size;
    const int64_t pos = m_position;
    if (pos + n > m_size) {
        if (m_type == eBuffer_Grow) {
            if (!GrowTo(pos + n)) return -2;
        } else if (m_type == eBuffer_Wrap) {
            // The value is split over the end of the block. With size 10, alignment 4 and position
            // 8, four bytes land at 8, 9, 0 and 1; the position ends at 2 and the phase at 2.
            // Passing the end marks the whole block as used.
            const uint8_t* b = e.Bytes();
            for (int64_t i = 0; i < n; ++i) {
                m_data[m_position++] = b[i];
                if (m_position >= m_size) {
                    m_position = 0;
                    m_wrapPhase = (m_size + m_wrapPhase) % m_alignment;
                    m_usedSize = m_size;
                }
            }
            RaiseUsed(m_position);
            return 0;
        } else {
            return -2;
        }
    }
    // An empty text can reach this point while m_data is still null, and memcpy must not be given
    // a null pointer even for 0 bytes.
    if (n > 0) std::memcpy(m_data + pos, e.Bytes(), size_t(n));
    m_position = int(pos + n);
    RaiseUsed(m_position);
    return 0;
}

// Sets out to 0 before anything can fail, so an unknown type leaves 0 there along with the -1. The
// used size plays no part: reads go up to the size of the block.
int IBuffer::Read(int type, RValue* out)
{
    RValue_Free(out);
    *out = RValue_Real(0);
    AlignPosition();
    if (m_position >= m_size) {
        *out = RValue_Real(-3);
        return -1;
    }
    if (type == eBuffer_String || type == eBuffer_Text) {
        const uint8_t* start = m_data + m_position;
        // The search stops at the end of the block, so a string without a terminator yields the
        // remaining bytes. eBuffer_Text is read in the same way.
        const void* nul = std::memchr(start, 0, size_t(m_size - m_position));
        const int64_t len = nul != nullptr ? static_cast<const uint8_t*>(nul) - start : m_size - m_position;
        SetText(out, std::string(reinterpret_cast<const char*>(start), size_t(len)));
        // The extra 1 steps over the terminator: "abc" read at 0 leaves the position at 4.
        m_position = int(std::min<int64_t>(m_position + len + 1, kBufferMaxSize));
        return 0;
    }
    const int n = Buffer_SizeOfType(type);
    if (n == 0) return -1;
    // Eight bytes hold the widest type Buffer_SizeOfType knows.
    uint8_t bytes[8];
    if (int64_t(m_position) + n > m_size) {
        if (m_type != eBuffer_Wrap) {
            *out = RValue_Real(-3);
            return -1;
        }
        // Follows the wrap of Write step by step, phase included, so that a later read aligns to
        // the same places as the writes did.
        for (int i = 0; i < n; ++i) {
            bytes[i] = m_data[m_position++];
            if (m_position >= m_size) {
                m_position = 0;
                m_wrapPhase = (m_size + m_wrapPhase) % m_alignment;
            }
        }
    } else {
        std::memcpy(bytes, m_data + m_position, size_t(n));
        m_position += n;
    }
    Decode(type, bytes, out);
    return 0;
}

int IBuffer::WriteBytes(int check, const void* source, int count)
{
    if (check != 1) return -4;
    // A count of 0 succeeds even without a source; a negative count, or a null source with bytes
    // to copy, is a bad argument.
    if (count <= 0 || source == nullptr) return count == 0 ? 0 : -1;
    const int64_t end = int64_t(m_position) + count;
    if (end > m_size) {
        if (m_type != eBuffer_Grow || end > kBufferMaxSize) return -2;
        // Growth is to twice the size or to the end of the data, whichever is larger: with size
        // 100 and position 95, 10 bytes give 200 and 300 bytes give 395.
        if (!Resize(std::min<int64_t>(std::max<int64_t>(2 * int64_t(m_size), end), kBufferMaxSize))) return -2;
    }
    std::memcpy(m_data + m_position, source, size_t(count));
    m_position = int(end);
    RaiseUsed(end);
    return 0;
}

// Base 0 counts from the start, 1 from the position and 2 back from the end; another base changes
// nothing. The return value is the resulting position.
int IBuffer::Seek(int base, int offset)
{
    const int64_t a = m_alignment;
    switch (base) {
    case 0:
        // The offset is not limited to the size here, so a position past the end is noticed at the
        // next access. Absolute seeks also clear the phase, as they begin a new count of laps.
        m_position = std::max(offset, 0);
        m_wrapPhase = 0;
        break;
    case 2:
        m_wrapPhase = 0;
        // The offset counts backwards: in a block of 100 bytes, 4 gives 96, 0 gives the end and
        // 200 gives 0.
        m_position = m_size - std::min(m_size, std::max(offset, 0));
        break;
    case 1: {
        int64_t pos = int64_t(m_position) + offset;
        if (m_type == eBuffer_Wrap && m_size > 0) {
            if (pos < 0) {
                // The division rounds up, so that any step below 0 costs a full lap: position -3
                // in a block of 10 is one turn and becomes 7.
                const int64_t turns = (-pos + m_size - 1) / m_size;
                // Each lap back takes the size off the phase, undoing what a lap forward added. Up
                // to a laps are stepped singly and the rest are settled by one modulus, so a huge
                // offset stays cheap.
                for (int64_t i = 0; i < std::min<int64_t>(turns, a); ++i)
                    m_wrapPhase = int((a + m_wrapPhase - m_size % a) % a);
                if (turns > a) m_wrapPhase = int(PositiveMod(m_wrapPhase - (turns - a) * (m_size % a), a));
                pos += turns * m_size;
            }
            if (pos >= m_size) {
                const int64_t turns = pos / m_size;
                m_wrapPhase = int(PositiveMod(m_wrapPhase + turns * (m_size % a), a));
                pos -= turns * m_size;
            }
            m_position = int(pos);
        } else {
            m_position = int(std::clamp<int64_t>(pos, 0, kBufferMaxSize));
        }
        break;
    }
    default:
        break;
    }
    return m_position;
}

// Ignores the alignment and works from the offset alone. A negative offset, or a value that would
// cross the end of a buffer that does not wrap, leaves out as it was.
void IBuffer::Peek(int offset, int type, RValue* out)
{
    const int n = Buffer_SizeOfType(type);
    if (offset < 0) return;
    if (n == 0) {
        // Strings and unknown codes peek as 0.
        if (m_type == eBuffer_Wrap || offset <= m_size) {
            RValue_Free(out);
            *out = RValue_Real(0);
        }
        return;
    }
    uint8_t bytes[8];
    if (m_type == eBuffer_Wrap) {
        if (m_size <= 0) return;
        int64_t at = offset % m_size;
        for (int i = 0; i < n; ++i) {
            bytes[i] = m_data[at];
            at = (at + 1) % m_size;
        }
    } else {
        // The size of the type is subtracted from the 64-bit size: with 2 bytes and a 4-byte type
        // the limit is -2, so even offset 0 is refused.
        if (int64_t(offset) > int64_t(m_size) - n) return;
        std::memcpy(bytes, m_data + offset, size_t(n));
    }
    Decode(type, bytes, out);
}

// Stores at the offset without aligning, moving the position or growing. The whole value has to
// fit unless the buffer wraps.
void IBuffer::Poke(int offset, int type, RValue* value)
{
    if (offset < 0 || type < 1 || type > 13 || m_size <= 0) return;
    const Encoded e = Encode(type, value);
    if (e.size <= 0) return;
    const int64_t n = e.size;
    const uint8_t* b = e.Bytes();
    if (m_type == eBuffer_Wrap) {
        int64_t at = offset % m_size;
        for (int64_t i = 0; i < n; ++i) {
            m_data[at] = b[i];
            at = (at + 1) % m_size;
        }
        // A value that runs over the end has touched the last byte, so the minimum makes the whole
        // block count as used.
        RaiseUsed(std::min<int64_t>(int64_t(offset % m_size) + n, m_size));
        return;
    }
    if (int64_t(offset) > int64_t(m_size) - n) return;
    std::memcpy(m_data + offset, b, size_t(n));
    RaiseUsed(int64_t(offset) + n);
}

// Works on the used bytes, not on the size of the block. With 10 used, offset 7 and size -1 give
// the last 3 bytes, and offset 50 is pulled back to 9 and gives one. A buffer with nothing written
// gives an empty vector.
std::vector<uint8_t> IBuffer::CopyRangeOut(int64_t offset, int64_t size) const
{
    std::vector<uint8_t> out;
    const int64_t used = m_usedSize;
    if (used <= 0 || m_data == nullptr) return out;
    offset = std::clamp<int64_t>(offset, 0, used - 1);
    int64_t length = size < 0 ? used : size;
    length = std::min(length, used - offset);
    if (length <= 0) return out;
    out.assign(m_data + offset, m_data + offset + length);
    return out;
}

bool IBuffer::Save(const char* fileName, int offset, int size)
{
    const std::vector<uint8_t> bytes = CopyRangeOut(offset, size);
    return LoadSave_WriteSaveFile(fileName, bytes.data(), bytes.size());
}

int IBuffer::Load(const char* fileName, int sourceOffset, int size, int destOffset)
{
    if (fileName == nullptr) return 0;
    // Web addresses are turned away; the name must be that of a local file.
    if (std::strncmp(fileName, "http://", 7) == 0 || std::strncmp(fileName, "https://", 8) == 0) return 0;
    std::vector<uint8_t> bytes;
    bool read = false;
    if (LoadSave_SaveFileExists(fileName))
        read = LoadSave_ReadSaveFile(fileName, bytes);
    else if (LoadSave_BundleFileExists(fileName))
        read = LoadSave_ReadBundleFile(fileName, bytes);
    if (!read) return 0;
    // The outcome of the copy is not looked at: the 1 below says that the file was read, not how
    // many of its bytes fitted.
    CopyFromMemory(bytes.data(), int64_t(bytes.size()), sourceOffset, size, destOffset);
    return 1;
}

void IBuffer::Base64Encode(RValue* out, int offset, int size)
{
    if (out == nullptr) return;
    const std::vector<uint8_t> bytes = CopyRangeOut(offset, size);
    // Base64 makes 4 characters from each 3 bytes begun, plus a terminator: 4 bytes need 8 + 1.
    // The text is then cut back to its real length.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64_Encode(bytes.data(), bytes.size(), text.data());
    text.resize(std::strlen(text.c_str()));
    SetText(out, text);
}

int IBuffer::Base64Decode(const char* text, int destOffset, int size)
{
    if (text == nullptr) return 0;
    const size_t length = Base64_DecodedLength(text);
    if (length == 0) return 0;
    std::vector<uint8_t> bytes(length + 1);
    const size_t n = Base64_Decode(text, bytes.data(), bytes.size());
    if (n == 0) return 0;
    CopyFromMemory(bytes.data(), int64_t(n), 0, size, destOffset);
    // This is the number of bytes decoded; a smaller size or the end of the block may have let
    // fewer into the buffer.
    return int(n);
}

namespace {

// Feeds the digest the bytes of a range: a wrap buffer starts again from byte 0
// at its end, others clamp the offset and cut the length at the end.
template <typename Feed> bool DigestRange(const IBuffer& b, int offset, int size, Feed feed)
{
    // Digests cover the size of the block, not the used size, so bytes that were never written
    // count too.
    const int64_t total = b.Size();
    if (total <= 0 || b.Data() == nullptr) return false;
    int64_t length = size < 0 ? total : size;
    if (b.Type() == eBuffer_Wrap) {
        // A length beyond the block goes round again. With 10 bytes, offset 8 and size 5, the
        // digest gets 2 bytes from 8 and then 3 from 0.
        int64_t at = PositiveMod(offset, total);
        while (length > 0) {
            const int64_t n = std::min(length, total - at);
            feed(b.Data() + at, size_t(n));
            length -= n;
            at = 0;
        }
    } else {
        const int64_t at = std::clamp<int64_t>(offset, 0, total - 1);
        length = std::min(length, total - at);
        if (length > 0) feed(b.Data() + at, size_t(length));
    }
    return true;
}

}  // namespace

// The bytes are fed straight from the block without a copy. For an empty buffer out is left as it
// was, with no digest of nothing; SHA1 behaves the same way.
void IBuffer::MD5(RValue* out, int offset, int size)
{
    if (out == nullptr) return;
    MD5Context context;
    MD5_Init(&context);
    if (!DigestRange(*this, offset, size, [&](const uint8_t* p, size_t n) { MD5_Update(&context, p, n); })) return;
    MD5_Final(&context);
    SetText(out, MD5_Text(&context));
}

void IBuffer::SHA1(RValue* out, int offset, int size)
{
    if (out == nullptr) return;
    SHA1Context context;
    SHA1_Init(&context);
    if (!DigestRange(*this, offset, size, [&](const uint8_t* p, size_t n) { SHA1_Update(&context, p, n); })) return;
    SHA1_Final(&context);
    SetText(out, SHA1_Text(&context));
}

// Every change of size goes through here. When the block moves, pointers taken from Data() before
// the call are dead, so callers must fetch them again.
bool IBuffer::Resize(int64_t newSize)
{
    if (newSize < 0 || newSize > kBufferMaxSize) return false;
    // Something (a sound playing the bytes in place) holds a pointer into the block.
    if (m_refCount > 0) return false;
    // The distance from m_storage to m_data is part of the sum because the alignment slack lies in
    // front. A shrink in place leaves the old bytes behind it, so growing again has to clear the
    // tail.
    if (m_ownsStorage && m_data != nullptr && (m_data - m_storage) + newSize <= m_storageSize) {
        // Room enough in the block already: growth by small steps (a file
        // written byte by byte) does not copy the whole buffer each time.
        if (newSize > m_size) std::memset(m_data + m_size, 0, size_t(newSize - m_size));
    } else {
        // A growing block asks for at least double: going from 100 to 101 reserves 200, and the
        // next 99 bytes need no new block. Shrinking or filling an empty buffer asks for the exact
        // size.
        const int64_t capacity =
            newSize > m_size ? std::min<int64_t>(std::max(newSize, 2 * int64_t(m_size)), kBufferMaxSize) : newSize;
        uint8_t* storage = AllocStorage(capacity + m_alignment);
        // Nothing has been changed yet, so a refused allocation leaves the buffer whole.
        if (storage == nullptr) return false;
        uint8_t* data = AlignUp(storage, m_alignment);
        if (m_data != nullptr) std::memcpy(data, m_data, size_t(std::min<int64_t>(m_size, newSize)));
        // Memory that belongs to someone else is left alone; from here on the buffer owns its new
        // block.
        if (m_ownsStorage) std::free(m_storage);
        m_storage = storage;
        m_storageSize = capacity + m_alignment;
        m_data = data;
        m_ownsStorage = true;
    }
    m_size = int(newSize);
    // A position that no longer lies inside the block starts over at 0, and the lap count with it.
    if (m_position >= m_size) {
        m_position = 0;
        m_wrapPhase = 0;
    }
    m_usedSize = int(std::min<int64_t>(std::max(m_position, m_usedSize), newSize));
    return true;
}

int IBuffer::Copy(int sourceOffset, int size, IBuffer* dest, int destOffset)
{
    if (dest == nullptr) return -1;
    // An empty destination may take on storage whatever its type; without this a fixed buffer of
    // size 0 could receive nothing.
    const bool grow = dest->m_type == eBuffer_Grow || dest->m_size == 0;
    return int(Buffer_CopyMemoryToBuffer(dest, m_data, m_size, sourceOffset, size, destOffset, grow,
                                         dest->m_type == eBuffer_Wrap, m_type == eBuffer_Wrap));
}

int IBuffer::CopyFromMemory(const uint8_t* block, int64_t length, int64_t sourceOffset, int64_t size,
                            int64_t destOffset)
{
    if (block == nullptr) return 0;
    Buffer_CopyMemoryToBuffer(this, block, length, sourceOffset, size, destOffset,
                              m_type == eBuffer_Grow || m_size == 0, m_type == eBuffer_Wrap, false);
    return 1;
}

// Brings both offsets into range, grows the destination if allowed, then copies piece by piece. A
// negative destination offset counts as 0, and a source that does not wrap is cut at its end.
int64_t Buffer_CopyMemoryToBuffer(IBuffer* dest, const uint8_t* source, int64_t sourceLength, int64_t sourceOffset,
                                  int64_t size, int64_t destOffset, bool grow, bool destWraps, bool sourceWraps)
{
    if (dest == nullptr || source == nullptr || sourceLength < 1) return -1;
    if (dest->Size() < 1 && !grow) return -1;
    int64_t n = size < 0 ? sourceLength : size;
    if (sourceWraps) {
        sourceOffset = PositiveMod(sourceOffset, sourceLength);
    } else {
        sourceOffset = std::clamp<int64_t>(sourceOffset, 0, sourceLength - 1);
        n = std::min(n, sourceLength - sourceOffset);
    }
    destOffset = std::max<int64_t>(destOffset, 0);
    if (n <= 0) return destOffset;
    // Growth is only for data that passes the present end and is just large enough for it. The
    // size is read again afterwards because Resize has changed it.
    if (grow && destOffset + n > dest->Size()) {
        if (destOffset + n > kBufferMaxSize || !dest->Resize(destOffset + n)) return -1;
    }
    const int64_t destSize = dest->Size();
    if (destSize < 1) return -1;
    if (destWraps) {
        destOffset = PositiveMod(destOffset, destSize);
    } else {
        if (destOffset >= destSize) return -1;
        // A destination that neither grows nor wraps takes what fits and drops the rest.
        n = std::min(n, destSize - destOffset);
    }
    // Chunks never cross either side's end.
    int64_t from = sourceOffset;
    int64_t to = destOffset;
    while (n > 0) {
        // With a destination of 10 bytes, offset 8 and 5 bytes to copy from a longer source, the
        // pieces are 2 bytes at 8 and 3 at 0.
        int64_t chunk = std::min(n, destSize - to);
        chunk = std::min(chunk, sourceLength - from);
        std::memcpy(dest->Data() + to, source + from, size_t(chunk));
        n -= chunk;
        to += chunk;
        from += chunk;
        // Must come before the position returns to 0, so that a piece reaching the end marks the
        // whole block as used.
        dest->SetUsedSize(int(std::min<int64_t>(std::max<int64_t>(dest->UsedSize(), to), destSize)));
        if (to >= destSize) to = 0;
        if (from >= sourceLength) from = 0;
    }
    return to;
}

// Converts the value once and repeats it over the range. The position stays where it is, and a
// value that would not fit whole before the end of the range is not started.
void IBuffer::Fill(int offset, int size, int type, RValue* value, int stride, bool zeroGaps)
{
    if (m_size <= 0 || type < 1 || type > 13) return;
    const Encoded e = Encode(type, value);
    if (e.size <= 0) return;
    const int64_t n = e.size;
    const uint8_t* bytes = e.Bytes();
    const int64_t total = m_size;
    int64_t start = offset;
    int64_t length = size < 0 ? total : size;
    const bool wraps = m_type == eBuffer_Wrap;
    if (wraps) {
        start = PositiveMod(start, total);
        // One lap at most: more would only write over what this fill has just stored.
        length = std::min(length, total);
    } else {
        if (start < 0 || start >= total) return;
        length = std::min(length, total - start);
    }
    const int64_t end = start + length;  // logical; a wrap buffer maps it into the block
    auto at = [&](int64_t logical) -> uint8_t& { return m_data[wraps ? logical % total : logical]; };
    int64_t highest = 0;
    auto note = [&](int64_t logicalEnd) {
        // Once a fill has gone past the last byte of a wrap buffer, the whole block is in use;
        // until then the furthest end counts.
        highest = wraps && logicalEnd > total ? total : std::max(highest, logicalEnd);
    };
    if (stride <= 0) {
        const int64_t a = m_alignment;
        int64_t pos = start;
        while (true) {
            // Without a stride the values stand at aligned offsets. A 2-byte value with alignment
            // 4 in a 10-byte range goes to 0, 4 and 8. The bytes skipped between them keep their
            // content unless zeroGaps is set.
            const int64_t aligned = ((pos + a - 1) / a) * a;
            if (aligned + n > end) break;
            if (zeroGaps)
                for (int64_t i = pos; i < aligned; ++i)
                    at(i) = 0;
            for (int64_t i = 0; i < n; ++i)
                at(aligned + i) = bytes[i];
            pos = aligned + n;
            note(pos);
        }
    } else {
        // A positive stride replaces the alignment, and zeroGaps has no effect. Stride 8 with a
        // 4-byte value leaves 4 bytes untouched each time; stride 2 stores only the first 2 bytes
        // of each value.
        const int64_t each = std::min<int64_t>(stride, n);
        for (int64_t pos = start; pos + each <= end; pos += stride) {
            for (int64_t i = 0; i < each; ++i)
                at(pos + i) = bytes[i];
            note(pos + each);
        }
    }
    RaiseUsed(highest);
}

bool IBuffer::Compress(int offset, int size, std::vector<uint8_t>& out)
{
    out.clear();
    const std::vector<uint8_t> bytes = CopyRangeOut(offset, size);
    if (bytes.empty()) return false;
    // compressBound gives the worst case, so a single call to compress has room enough; the vector
    // is cut to the true length afterwards.
    uLongf length = compressBound(uLong(bytes.size()));
    out.resize(length);
    if (compress(out.data(), &length, bytes.data(), uLong(bytes.size())) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(length);
    return true;
}

bool IBuffer::Decompress(std::vector<uint8_t>& out)
{
    out.clear();
    if (m_data == nullptr || m_usedSize <= 0) return false;
    // Far past what a game stores; a stream that inflates beyond it is refused
    // rather than allowed to take all memory.
    constexpr size_t kMaxInflated = size_t(1) << 30;
    // The zeroed fields matter: null allocator pointers make zlib use its own default ones.
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) {
        g_pDebugConsole->Output("inflateInit failed with error:%d\n", rc);
        return false;
    }
    const size_t step = std::max<size_t>(8192, 2 * size_t(m_usedSize));
    out.resize(step);
    z.next_in = m_data;
    z.avail_in = uInt(m_usedSize);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (;;) {
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // A full output with no error means there is more to come, so the vector grows by another
        // step and inflation carries on where it stopped.
        if (rc == Z_OK && z.avail_out == 0 && out.size() < kMaxInflated) {
            const size_t done = out.size();
            out.resize(std::min(done + step, kMaxInflated));
            // Resizing may have moved the vector, so zlib needs the new address as well as the new
            // room.
            z.next_out = out.data() + done;
            z.avail_out = uInt(out.size() - done);
            continue;
        }
        if (rc == Z_OK && z.avail_in == 0) rc = Z_DATA_ERROR;  // the stream stopped before its end
        g_pDebugConsole->Output("inflate failed with error:%d %s\n", rc, z.msg != nullptr ? z.msg : "");
        inflateEnd(&z);
        out.clear();
        return false;
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    // A valid stream that holds no data also counts as failure.
    return !out.empty();
}

int64_t IBuffer::WriteBlock(const void* source, int64_t elementSize, int64_t count)
{
    // The limit is divided by count instead of multiplying first, so the product below cannot
    // overflow.
    if (elementSize <= 0 || count <= 0 || source == nullptr || elementSize > kBufferMaxSize / count) return 0;
    const int64_t bytes = elementSize * count;
    const auto* p = static_cast<const uint8_t*>(source);
    int64_t pos = m_position;
    if (pos + bytes > m_size) {
        if (m_type == eBuffer_Grow) {
            if (pos + bytes > kBufferMaxSize || !Resize(pos + bytes)) return 0;
        } else if (m_type == eBuffer_Wrap && m_size > 0) {
            int64_t done = 0;
            pos = PositiveMod(pos, m_size);
            while (done < bytes) {
                const int64_t chunk = std::min(bytes - done, int64_t(m_size) - pos);
                std::memcpy(m_data + pos, p + done, size_t(chunk));
                done += chunk;
                pos += chunk;
                // Recorded before pos goes back to 0, or a write reaching the end would not count
                // as filling the block.
                RaiseUsed(pos);
                if (pos >= m_size) pos = 0;
            }
            m_position = int(pos);
            return bytes;
        }
    }
    if (pos >= m_size) return 0;
    // Reached when the bytes fit, when the buffer has just grown, or when a buffer of another type
    // takes only part of them.
    const int64_t n = std::min(bytes, int64_t(m_size) - pos);
    std::memcpy(m_data + pos, p, size_t(n));
    m_position = int(pos + n);
    RaiseUsed(m_position);
    return n;
}

// A wrap buffer delivers the full count by going round: 25 bytes from a block of 10 are two laps
// and a half. Others return what is left before the end, and 0 once there.
int64_t IBuffer::ReadBlock(void* dest, int64_t elementSize, int64_t count)
{
    if (elementSize <= 0 || count <= 0 || dest == nullptr || elementSize > kBufferMaxSize / count) return 0;
    const int64_t bytes = elementSize * count;
    auto* p = static_cast<uint8_t*>(dest);
    int64_t pos = m_position;
    if (m_type == eBuffer_Wrap && m_size > 0) {
        int64_t done = 0;
        pos = PositiveMod(pos, m_size);
        while (done < bytes) {
            const int64_t chunk = std::min(bytes - done, int64_t(m_size) - pos);
            std::memcpy(p + done, m_data + pos, size_t(chunk));
            done += chunk;
            pos += chunk;
            if (pos >= m_size) pos = 0;
        }
        m_position = int(pos);
        return bytes;
    }
    if (pos < 0 || pos >= m_size) return 0;
    const int64_t n = std::min(bytes, int64_t(m_size) - pos);
    std::memcpy(p, m_data + pos, size_t(n));
    m_position = int(pos + n);
    return n;
}

// A null text is written as an empty string, a single zero byte. The call goes through the virtual
// Write, so a Buffer_Fast answers -4.
int IBuffer::WriteString(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text != nullptr ? text : "");
    const int rc = Write(eBuffer_String, &v);
    RValue_Free(&v);
    return rc;
}

// Reads through the virtual Read into m_scratch, which is freed and unset on both ways out so that
// no stale string stays for the destructor to release.
char* IBuffer::ReadString()
{
    if (Read(eBuffer_String, &m_scratch) != 0 || m_scratch.Kind() != RValueKind::String) {
        RValue_Free(&m_scratch);
        RValue_InitUnset(&m_scratch);
        return nullptr;
    }
    const char* text = Value_StringOrEmpty(&m_scratch);
    const size_t n = std::strlen(text);
    // The copy is made while text still points into m_scratch, and so before that is freed. It
    // belongs to the caller.
    char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text, n + 1);
    RValue_Free(&m_scratch);
    RValue_InitUnset(&m_scratch);
    return copy;
}

// ---------------------------------------------------------------------------

int Buffer_Fast::Write(int type, RValue* value)
{
    // Just one type is served, so a position needs no rounding and a single comparison with the
    // size decides whether the byte fits.
    if (type != eBuffer_U8) return -4;
    if (m_position < 0 || m_position >= m_size) return -2;
    m_data[m_position++] = uint8_t(KTGetInt32(value, 0));
    RaiseUsed(m_position);
    return 0;
}

int Buffer_Fast::Read(int type, RValue* out)
{
    if (type != eBuffer_U8) return -4;
    // Unlike IBuffer::Read, the end gives -2 and leaves out untouched, with no -3 in it.
    if (m_position < 0 || m_position >= m_size) return -2;
    RValue_Free(out);
    *out = RValue_Real(m_data[m_position++]);
    return 0;
}

void Buffer_Fast::Peek(int offset, int type, RValue* out)
{
    // An offset outside the block or another type gives 0 here, where IBuffer::Peek can leave out
    // unchanged.
    RValue_Free(out);
    *out = RValue_Real(type == eBuffer_U8 && offset >= 0 && offset < m_size ? m_data[offset] : 0);
}

void Buffer_Fast::Poke(int offset, int type, RValue* value)
{
    if (type != eBuffer_U8 || offset < 0 || offset >= m_size) return;
    m_data[offset] = uint8_t(KTGetInt32(value, 0));
    // The used size is an end, not an index, so a poke at offset 0 makes it at least 1.
    RaiseUsed(int64_t(offset) + 1);
}
