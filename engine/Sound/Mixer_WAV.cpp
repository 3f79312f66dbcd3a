// The WAV image loader: a RIFF WAVE file in memory becomes a buffer that
// points into the image. Every read is checked against the bytes left, so a
// short or damaged image is refused, never read past.
#include "Sound/Mixer_Internal.h"

#include <cstring>

namespace mixer {

namespace {

// p is the next unread byte and left the number of bytes from there to the end of the image. Each
// read tests left before it touches p, so a failed one moves nothing.
struct WavReader
{
    const uint8_t* p;
    size_t left;

    bool Skip(size_t n)
    {
        if (n > left) return false;
        p += n;
        left -= n;
        return true;
    }
    bool Tag(char out[4])
    {
        if (left < 4) return false;
        std::memcpy(out, p, 4);
        return Skip(4);
    }
    // The value is put together low byte first, so the host's byte order and the alignment of p
    // don't matter: 0x44 0xAC gives 68 + 172 * 256 = 44100.
    bool U16(uint32_t& v)
    {
        if (left < 2) return false;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return Skip(2);
    }
    bool U32(uint32_t& v)
    {
        if (left < 4) return false;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return Skip(4);
    }
};

}  // namespace

ALuint alLoadWAVImage(const void* data, ALsizei size)
{
    if (!data || size <= 0) return 0;
    WavReader r{static_cast<const uint8_t*>(data), size_t(size)};
    char tag[4];
    uint32_t ignored = 0;
    if (!r.Tag(tag) || std::memcmp(tag, "RIFF", 4) != 0) return 0;
    if (!r.U32(ignored) || !r.Tag(tag) || std::memcmp(tag, "WAVE", 4) != 0) return 0;

    bool haveFormat = false;
    uint32_t channels = 0, rate = 0, bits = 0;
    for (;;) {
        uint32_t chunkSize = 0;
        if (!r.Tag(tag) || !r.U32(chunkSize)) return 0;
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            uint32_t formatTag = 0, blockAlign = 0, byteRate = 0;
            // The six fields read below take 16 bytes. A smaller size would make chunkSize - 16
            // wrap round; a larger one, say 18, has its 2 extra bytes skipped.
            if (chunkSize < 16 || chunkSize > r.left) return 0;
            if (!r.U16(formatTag) || !r.U16(channels) || !r.U32(rate) || !r.U32(byteRate) || !r.U16(blockAlign) ||
                !r.U16(bits) || !r.Skip(chunkSize - 16))
                return 0;
            // Format tag 1 is plain PCM, the uncompressed form that the four mixer formats below
            // describe.
            if (formatTag != 1) return 0;
            haveFormat = true;
        } else if (std::memcmp(tag, "data", 4) == 0) {
            // The sample format must be known by now, so a data chunk ahead of the format is
            // refused. The bound also keeps chunkSize no larger than size, so its cast to ALsizei
            // can't overflow.
            if (!haveFormat || chunkSize > r.left) return 0;
            ALuint buffer = 0;
            alGenBuffers(1, &buffer);
            if (alGetError() != AL_NO_ERROR || buffer == 0) return 0;
            ALenum format = 0;
            if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
            if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
            if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
            if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
            if (format == 0) return 0;
            alBufferData(buffer, format, r.p, ALsizei(chunkSize), ALsizei(rate));
            if (alGetError() != AL_NO_ERROR) return 0;
            return buffer;
        } else if (!r.Skip(chunkSize)) {
            return 0;
        }
        // Chunks start at even offsets: one of 5 bytes is followed by a pad byte that its size
        // leaves out.
        if ((chunkSize & 1) && !r.Skip(1)) return 0;
    }
}

}  // namespace mixer
