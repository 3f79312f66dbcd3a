// The mixer's capture half: the list of capture endpoints, the capture device
// that records one of them into a ring of 16-bit mono samples at 16 kHz, and
// the ring itself.
//
// A thread per open device takes the stream's packets, converts them
// (resampling float input to 16 kHz, averaging stereo, clamping into 16 bits)
// and writes whole samples into the ring; the engine reads the ring once a
// frame. A full ring drops what does not fit rather than block the thread.
#pragma once

#include "Platform/Mutex.h"
#include "Sound/Mixer_API.h"

#include <cstdint>
#include <vector>

namespace mixer {

// A byte ring of fixed size that holds at most size - 1 bytes, moved in
// whole units of `unit` bytes (a sample) so a reader never gets half of one.
class RingBuffer
{
public:
    explicit RingBuffer(uint32_t size, uint32_t unit = 2);
    uint32_t Available();
    // The bytes read or written: at most len, whole units only.
    uint32_t Read(void* destination, uint32_t len);
    uint32_t Write(const void* source, uint32_t len);
    uint32_t Size() const { return m_size; }

private:
    Mutex m_lock{"KTRingBufferMutex"};
    std::vector<uint8_t> m_storage;
    uint32_t m_size;
    uint32_t m_unit;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
};

// The capture endpoints' names, each ended by a NUL, the list by an empty name
// (at most 1024 bytes); made anew on every call.
const ALCchar* Mixer_ListCaptureDevices();
// Opens the listed endpoint of that exact name at 16 kHz mono; null when it
// is not listed or does not open.
ALCdevice* Mixer_OpenCaptureDevice(const ALCchar* name);

}  // namespace mixer
