// The audio engine on the mixer over a test's memory output, with the
// harness's clock; decoding threads are served by the test (Ogg_ServiceAll).
//
//   class MyTest : public AudioFixture {};
//   int32_t sound = AddWavSound(SineWav(48000, 4800, 440));  // a sound index
//   Audio_PlaySoundSimple(sound, 1, 0);
//   Pump(480);        // mixes 480 frames into memory
//   Tick(16000);      // the clock moves 16 ms, then Audio_Tick
#pragma once

#include "Option/Option_Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Sound/Audio.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Mixer_API.h"
#include "support/Harness.h"

#include "host/audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// A RIFF WAVE image of a 16-bit mono sine (amplitude 8000).
inline std::vector<uint8_t> SineWav(int rate, int frames, double frequency)
{
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(uint8_t(v));
        w.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + uint32_t(frames) * 2);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(uint32_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        u16(uint16_t(int16_t(std::lround(8000.0 * std::sin(2 * 3.14159265358979 * frequency * i / rate)))));
    return w;
}

inline std::string FixturePath(const char* name) { return std::string(VELOCARA_BINARY_DIR "/audio_fixtures/") + name; }

inline std::vector<uint8_t> ReadFixture(const char* name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class AudioFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        host::Audio_InstallOutput(&memory);
        mixer::Mixer_Reset();
        int argc = 0;
        char empty[1] = "";
        char* argv[1] = {empty};
        ASSERT_TRUE(mixer::alutInit(&argc, argv));
        g_Switches.noAudio = false;
        Audio_Reset();
        g_OggAudio.manualThreads = true;
        Audio_State.engineOn = true;
        Audio_Init();
        Audio_Tick();
        harness.ClearCaptured();
    }

    void TearDown() override
    {
        Audio_Reset();
        g_OggAudio.manualThreads = false;
        mixer::Mixer_Reset();
        host::Audio_InstallOutput(nullptr);
    }

    // A sound asset playing from a mixer buffer made of a WAV image; its index.
    int32_t AddWavSound(std::vector<uint8_t> wav, float gain = 1.0f)
    {
        images.push_back(std::make_unique<std::vector<uint8_t>>(std::move(wav)));
        auto s = std::make_unique<CAudioSound>();
        s->name = "wav" + std::to_string(Audio_State.sounds.size());
        s->gain = gain;
        s->mixerBuffer = int32_t(mixer::alLoadWAVImage(images.back()->data(), int32_t(images.back()->size())));
        EXPECT_GT(s->mixerBuffer, 0);
        return AddSound(std::move(s));
    }

    // A compressed (in-memory) or streamed (from its file) Ogg sound; its index.
    int32_t AddOggSound(const char* fixture, bool fromFile)
    {
        auto s = std::make_unique<CAudioSound>();
        s->name = fixture;
        if (fromFile) {
            s->streamed = s->compressed = true;
            s->resolvedPath = FixturePath(fixture);
        } else {
            images.push_back(std::make_unique<std::vector<uint8_t>>(ReadFixture(fixture)));
            EXPECT_FALSE(images.back()->empty()) << fixture;
            s->compressed = true;
            s->compressedData = images.back()->data();
            s->compressedSize = uint32_t(images.back()->size());
        }
        return AddSound(std::move(s));
    }

    int32_t AddSound(std::unique_ptr<CAudioSound> s)
    {
        Audio_State.sounds.push_back(std::move(s));
        Audio_State.names.push_back(Audio_State.sounds.back()->name);
        return int32_t(Audio_State.sounds.size() - 1);
    }

    void Pump(int frames) { ASSERT_TRUE(memory.Pump(frames)); }

    // The clock moves on, the decoding channels are served, then the audio tick.
    void Tick(int64_t us = 16000)
    {
        harness.Clock().Advance(us);
        Ogg_ServiceAll();
        Audio_Tick();
    }

    CAudioVoice* Voice(int32_t id) { return Audio_FindVoice(id); }

    mixer::ALuint SourceOfVoice(const CAudioVoice* v) { return Audio_State.sources[size_t(v->sourceIndex)]; }

    mixer::ALint SourceState(const CAudioVoice* v)
    {
        mixer::ALint state = 0;
        mixer::alGetSourcei(SourceOfVoice(v), mixer::AL_SOURCE_STATE, &state);
        return state;
    }

    Harness harness;
    host::MemoryAudio memory;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> images;
};
