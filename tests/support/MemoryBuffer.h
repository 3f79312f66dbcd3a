// A growing little-endian byte buffer with the typed access and buffer strings
// that the saved-game forms use, for tests that write and read them back.
#pragma once

#include "Buffer/IBuffer.h"
#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Writes append at the end while reads go on from m_read, so a test can write a form and read it
// back at once without rewinding. Values are copied in the machine's own byte order, so the bytes
// are little-endian on a little-endian machine.
class MemoryBuffer : public IBuffer
{
public:
    MemoryBuffer() = default;
    explicit MemoryBuffer(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    // Returns 0, or -1 with nothing appended for a type it does not handle. eBuffer_S16 keeps the
    // low 16 bits of the value: 70000 is stored as 4464.
    int Write(int type, RValue* value) override
    {
        switch (type) {
        case eBuffer_S16: {
            int16_t x = int16_t(RValue_ToInt64(value));
            Put(&x, 2);
            return 0;
        }
        case eBuffer_S32: {
            int32_t x = KTGetInt32(value, 0);
            Put(&x, 4);
            return 0;
        }
        case eBuffer_U32: {
            // Goes through 64 bits, so 3000000000, past the signed 32-bit range, arrives whole.
            uint32_t x = uint32_t(RValue_ToInt64(value));
            Put(&x, 4);
            return 0;
        }
        case eBuffer_F32: {
            float x = float(RValue_ToReal(value));
            Put(&x, 4);
            return 0;
        }
        case eBuffer_F64: {
            double x = KTGetReal(value, 0);
            Put(&x, 8);
            return 0;
        }
        case eBuffer_U64: {
            int64_t x = RValue_ToInt64(value);
            Put(&x, 8);
            return 0;
        }
        default:
            return -1;
        }
    }
    // Returns -1 for a type it does not handle and -2 when too few bytes are left; both leave *out
    // and the read position unchanged.
    int Read(int type, RValue* out) override
    {
        switch (type) {
        case eBuffer_S16: {
            int16_t x;
            if (!Get(&x, 2)) return -2;
            *out = RValue_Real(x);
            return 0;
        }
        case eBuffer_S32: {
            int32_t x;
            if (!Get(&x, 4)) return -2;
            *out = RValue_Int32(x);
            return 0;
        }
        // Given back as a real, since a double holds each unsigned 32-bit value exactly and a
        // signed 32-bit integer does not.
        case eBuffer_U32: {
            uint32_t x;
            if (!Get(&x, 4)) return -2;
            *out = RValue_Real(x);
            return 0;
        }
        case eBuffer_F32: {
            float x;
            if (!Get(&x, 4)) return -2;
            *out = RValue_Real(x);
            return 0;
        }
        case eBuffer_F64: {
            double x;
            if (!Get(&x, 8)) return -2;
            *out = RValue_Real(x);
            return 0;
        }
        case eBuffer_U64: {
            int64_t x;
            if (!Get(&x, 8)) return -2;
            *out = RValue_Int64(x);
            return 0;
        }
        default:
            return -1;
        }
    }
    // The terminating zero is stored too, as it is what ReadString searches for: "abc" takes 4
    // bytes. The text must not be null.
    int WriteString(const char* text) override
    {
        Put(text, strlen(text) + 1);
        return 0;
    }
    // Returns a copy from MemoryManager::Alloc that the caller must free. When no zero is found
    // before the end it returns null and the read position stays.
    char* ReadString() override
    {
        size_t end = m_read;
        while (end < m_bytes.size() && m_bytes[end])
            ++end;
        if (end >= m_bytes.size()) return nullptr;
        size_t n = end - m_read;
        char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
        memcpy(copy, &m_bytes[m_read], n + 1);
        m_read = end + 1;
        return copy;
    }

    void PutInt32(int32_t x) { Put(&x, 4); }
    size_t Size() const { return m_bytes.size(); }
    // Bytes read so far.
    size_t Position() const { return m_read; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void Put(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    bool Get(void* p, size_t n)
    {
        if (m_read + n > m_bytes.size()) return false;
        memcpy(p, &m_bytes[m_read], n);
        m_read += n;
        return true;
    }

    std::vector<uint8_t> m_bytes;
    size_t m_read = 0;
};
