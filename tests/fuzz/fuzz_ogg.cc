// libFuzzer target: any byte string given to the Ogg stream opener must open
// and decode, or be refused, never crash, hang or allocate without bound. The
// same bytes then go through whole-sound decoding and the sound-info reader
// (no mixer is running, so no buffer is made).
//
// Built and run like fuzz_load (see its opening comment):
//   cmake --build build/fuzz --target fuzz_ogg
//   build/fuzz/fuzz_ogg -max_total_time=60
#include "Sound/Audio.h"
#include "Sound/Audio_Ogg.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    OggStream stream;
    if (stream.Open(data, uint32_t(size)) == 0) {
        stream.PcmTotal();
        static char pcm[kOggFillSize];
        for (int pass = 0; pass < 2; ++pass) {
            for (int reads = 0; reads < 256; ++reads) {
                long n = stream.Read(pcm, sizeof pcm);
                if (n <= 0) break;
            }
            if (stream.RawSeek(0) != 0) break;
        }
        stream.TimeSeek(10);
        stream.Read(pcm, sizeof pcm);
    }
    CAudioSound sound;
    sound.name = "fuzz";
    sound.compressed = true;
    sound.compressedData = data;
    sound.compressedSize = uint32_t(size);
    g_OggAudio.ReadSoundInfo(&sound);
    DecompressOgg(&sound);
    return 0;
}
