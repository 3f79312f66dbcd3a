// libFuzzer target: any byte string given to the WAV image loader must give a
// buffer or 0, never read outside the image; a buffer it gives is mixed, so
// the mixer must stay inside the image as well.
//
// Built and run like fuzz_load (see its opening comment):
//   cmake --build build/fuzz --target fuzz_wav
//   build/fuzz/fuzz_wav -max_total_time=60
#include "Sound/Mixer_API.h"

#include "host/audio/Audio.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

host::MemoryAudio* s_memory = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    s_memory = new host::MemoryAudio();
    host::Audio_InstallOutput(s_memory);
    mixer::alutInit(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mixer;
    // A copy of exactly the input, so reading past it is caught.
    std::vector<uint8_t> image(data, data + size);
    const ALuint buffer = alLoadWAVImage(image.data(), ALsizei(image.size()));
    if (buffer != 0) {
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcef(source, AL_PITCH, 3.7f);
        alSourcePlay(source);
        s_memory->Pump(512);
        s_memory->ClearCaptured();
        alDeleteSources(1, &source);
    }
    ALuint names[1] = {buffer};
    alDeleteBuffers(1, names);
    alGetError();
    return 0;
}
