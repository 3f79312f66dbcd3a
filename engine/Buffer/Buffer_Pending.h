// Stand-in for the binary buffer interface until the buffer subsystem exists: the
// typed access and the buffer strings that the value and saved-game code use.
// The buffer subsystem replaces this header with its own IBuffer.
#pragma once

struct RValue;

// Value types of typed buffer access (the buffer_* constants).
enum BufferDataType : int
{
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

class IBuffer
{
public:
    virtual ~IBuffer() = default;
    // Typed write of a value and typed read into a value: 0 on success, negative
    // on failure (-1 bad argument, -2 no room or no data).
    virtual int Write(int type, RValue* value) = 0;
    virtual int Read(int type, RValue* out) = 0;
    // The text with its terminator; a new copy of the next buffer string (memory
    // manager), or null when there is none.
    virtual int WriteString(const char* text) = 0;
    virtual char* ReadString() = 0;
};
