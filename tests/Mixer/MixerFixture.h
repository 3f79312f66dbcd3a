// A mixer on a test's memory output: alutInit opens it, the test mixes blocks
// when it wants them, and time moves only when the test moves it.
//
//   class MyTest : public MixerFixture {};
//   TEST_F(MyTest, X) {
//       ALuint src = NewSource();
//       ALuint buf = NewBuffer(AL_FORMAT_MONO16, samples, 48000);
//       ...
//       Pump(256);                  // mixes 256 frames into memory
//       memory.Samples16();
//   }
#pragma once

#include "Debug/Console.h"
#include "Sound/Mixer_API.h"
#include "Sound/Mixer_Internal.h"

#include "host/audio/Audio.h"
#include "host/clock/Clock.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class MixerFixture : public ::testing::Test
{
protected:
    // The memory output's format; set before OpenMixer (SetUp opens stereo S16).
    void OpenMixer(host::AudioSpec spec = host::AudioSpec{})
    {
        memory.SetSpec(spec);
        ASSERT_TRUE(mixer::alutInit(nullptr, nullptr));
        device = mixer::alcGetContextsDevice(mixer::alcGetCurrentContext());
        ASSERT_NE(device, nullptr);
    }
    void CloseMixer() { mixer::Mixer_Reset(); }

    void SetUp() override
    {
        Clock_Install(&clock);
        Timing_Init();
        clock.Advance(1000000);
        Console_SetTap(&MixerFixture::Tap, this);
        host::Audio_InstallOutput(&memory);
        if (openOnSetUp) OpenMixer();
    }
    void TearDown() override
    {
        mixer::Mixer_Reset();
        for (std::vector<uint8_t>* data : owned)
            delete data;
        owned.clear();
        host::Audio_InstallOutput(nullptr);
        Console_SetTap(nullptr, nullptr);
        Clock_Install(nullptr);
    }

    mixer::ALuint NewSource()
    {
        mixer::ALuint name = 0;
        mixer::alGenSources(1, &name);
        return name;
    }

    // A buffer over a copy of `data` that lives until the test ends.
    template <typename T> mixer::ALuint NewBuffer(mixer::ALenum format, const std::vector<T>& data, int frequency)
    {
        auto* bytes = new std::vector<uint8_t>(data.size() * sizeof(T));
        std::memcpy(bytes->data(), data.data(), bytes->size());
        owned.push_back(bytes);
        mixer::ALuint name = 0;
        mixer::alGenBuffers(1, &name);
        mixer::alBufferData(name, format, bytes->data(), mixer::ALsizei(bytes->size()), frequency);
        return name;
    }

    // Mixes a block the way the device's stream would.
    void Pump(int frames) { ASSERT_TRUE(memory.Pump(frames)); }

    mixer::ALint State(mixer::ALuint source)
    {
        mixer::ALint state = 0;
        mixer::alGetSourcei(source, mixer::AL_SOURCE_STATE, &state);
        return state;
    }
    mixer::ALint Geti(mixer::ALuint source, mixer::ALenum parameter)
    {
        mixer::ALint value = -12345;
        mixer::alGetSourcei(source, parameter, &value);
        return value;
    }
    mixer::MixSource* Source(mixer::ALuint name)
    {
        return mixer::Mixer_FindSource(mixer::alcGetCurrentContext(), name);
    }

    static void Tap(const tagIConsole*, const char* text, void* user)
    {
        static_cast<MixerFixture*>(user)->output += text;
    }

    bool openOnSetUp = true;
    TestClock clock;
    host::MemoryAudio memory;
    mixer::ALCdevice* device = nullptr;
    std::string output;
    std::vector<std::vector<uint8_t>*> owned;
};
