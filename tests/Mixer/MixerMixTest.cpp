// The signal path: panning, distance models, gain limits, the resampling
// step, saturation, queue crossing, late starts and golden mixes.
#include "MixerFixture.h"

#include <algorithm>
#include <cmath>

using namespace mixer;

namespace {

class MixerMixTest : public MixerFixture
{
protected:
    // The ten values ALu_SourceParams gives for the source at gain g.
    std::vector<float> Params(ALuint name, float g = 1.0f)
    {
        std::vector<float> out(10);
        ALu_SourceParams(Source(name), alcGetCurrentContext(), device, g, out.data());
        return out;
    }
};

TEST_F(MixerMixTest, PanningOnStereo)
{
    const ALuint s = NewSource();
    struct Case
    {
        float x, y, z;
        float left, right;
    };
    const float c = 0.70710677f;
    const Case cases[] = {
        {0, 0, -1, c, c},                                        // straight ahead: position 0, between the two speakers
        {0, 0, 0, 1.0f / std::sqrt(2.0f), 1 / std::sqrt(2.0f)},  // at the listener: all ambient
        {0, 5, 0, 1.0f / std::sqrt(2.0f), 1 / std::sqrt(2.0f)},  // straight above: no horizontal share
        {10, 0, 0, 0.0f, 1.0f},                                  // right: position 128
        {-10, 0, 0, 1.0f, 0.0f},                                 // left: position 384
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << "," << k.z);
        alSource3f(s, AL_POSITION, k.x, k.y, k.z);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);  // no distance attenuation
        const std::vector<float> p = Params(s);
        EXPECT_NEAR(p[0], k.left, 1e-6);
        EXPECT_NEAR(p[1], k.right, 1e-6);
        EXPECT_EQ(p[2], 0.0f);
        EXPECT_EQ(p[9], 1.0f);  // no velocities: exactly no doppler shift
    }
    alSource3f(s, AL_POSITION, 0, 0, -1);
    EXPECT_FLOAT_EQ(Params(s)[0], 0.70710677f);
    EXPECT_EQ(ALu_PanAngle(0), 0.0f);
    EXPECT_FLOAT_EQ(ALu_PanAngle(128), 3.1415927f / 2);
    EXPECT_FLOAT_EQ(ALu_PanAngle(256), -3.1415927f);
    EXPECT_FLOAT_EQ(ALu_PanAngle(384), -3.1415927f / 2);
}

TEST_F(MixerMixTest, DistanceModels)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);  // the gain alone on every channel
    struct Case
    {
        ALenum model;
        float ref, maxd, roll, dist;
        float gain;
    };
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 1, FLT_MAX, 1, 4, 0.25f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, FLT_MAX, 1, 0.5f, 1.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 2, 1, 10, 0.5f},
        {AL_INVERSE_DISTANCE_CLAMPED, 2, 1, 1, 10, 1.0f},  // max below ref: no attenuation
        {AL_INVERSE_DISTANCE, 1, 2, 1, 4, 0.25f},          // unclamped ignores the maximum
        {AL_INVERSE_DISTANCE, 0, 2, 1, 4, 1.0f},
        {AL_LINEAR_DISTANCE, 1, 11, 1, 6, 0.5f},
        {AL_LINEAR_DISTANCE, 1, 11, 1, 20, 0.0f},
        {AL_LINEAR_DISTANCE, 1, 11, 1, 0, 1.1f},  // unclamped below ref
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 0, 1.0f},
        {AL_EXPONENT_DISTANCE, 1, 100, 2, 4, 1.0f / 16},
        {AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 2, 4, 0.25f},
        {AL_NONE, 1, 2, 1, 40, 1.0f},
    };
    alSourcef(s, AL_MAX_GAIN, 1.0f);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.model << std::dec << " at " << k.dist);
        alSourcei(s, AL_DISTANCE_MODEL, k.model);
        alSourcef(s, AL_REFERENCE_DISTANCE, k.ref);
        alSourcef(s, AL_MAX_DISTANCE, k.maxd);
        alSourcef(s, AL_ROLLOFF_FACTOR, k.roll);
        alSource3f(s, AL_POSITION, k.dist, 0, 0);
        // The gain is limited to the maximum gain; a larger limit shows 1.1.
        Source(s)->maxGain = 2.0f;
        const std::vector<float> p = Params(s);
        EXPECT_FLOAT_EQ(p[0], k.gain);
        EXPECT_FLOAT_EQ(p[1], k.gain);
    }
}

TEST_F(MixerMixTest, GainLimitsAndListenerGain)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    EXPECT_FLOAT_EQ(Params(s, 2.0f)[0], 1.0f);  // max gain 1
    alSourcef(s, AL_MIN_GAIN, 0.2f);
    alSource3f(s, AL_POSITION, 10, 0, 0);  // attenuation 0.1
    EXPECT_FLOAT_EQ(Params(s, 1.0f)[0], 0.2f);
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_FLOAT_EQ(Params(s, 1.0f)[0], 0.1f);
}

TEST_F(MixerMixTest, ResamplingStep)
{
    const ALuint s = NewSource();
    ALuint b = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(100, 0), 44100);
    MixBuffer* buffer = Mixer_FindBuffer(alcGetCurrentContext(), b);
    EXPECT_EQ(ALu_Step(Source(s), buffer, device), 15052u);
    alSourcef(s, AL_PITCH, 2.0f);
    EXPECT_NEAR(ALu_Step(Source(s), buffer, device), 2 * 15052u, 1);
    alSourcef(s, AL_PITCH, 1e30f);  // capped, never an overflow
    EXPECT_EQ(ALu_Step(Source(s), buffer, device), 1073741824u);
}

TEST_F(MixerMixTest, SixteenBitOutputSaturates)
{
    const std::vector<float> loud = {1.5f, 1.5f};
    const std::vector<float> quiet = {-1.5f, -1.5f};
    for (const auto* pcm : {&loud, &quiet}) {
        const ALuint s = NewSource();
        alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
        alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO_FLOAT32, *pcm, 48000)));
        alSourcePlay(s);
        memory.ClearCaptured();
        Pump(2);
        const std::vector<int16_t> out = memory.Samples16();
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0], pcm == &loud ? 32767 : -32768);
        EXPECT_EQ(out[3], pcm == &loud ? 32767 : -32768);
        alSourceStop(s);
    }
}

TEST_F(MixerMixTest, LoopingOneFrameBufferRepeats)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcei(s, AL_LOOPING, 1);
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>{8192}, 44100)));
    alSourcePlay(s);
    Pump(1000);
    Pump(1000);
    EXPECT_EQ(State(s), AL_PLAYING);
    for (int16_t v : memory.Samples16())
        ASSERT_EQ(v, 8192);
}

TEST_F(MixerMixTest, QueueCrossingKeepsTheLeftoverFraction)
{
    const ALuint s = NewSource();
    ALuint bufs[2] = {NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(100, 0), 44100),
                      NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(100, 0), 44100)};
    alSourceQueueBuffers(s, 2, bufs);
    alSourcePlay(s);
    Pump(120);  // 120 x 15052 / 16384 = 110.24 frames
    MixSource* src = Source(s);
    EXPECT_EQ(Geti(s, AL_BUFFER), ALint(bufs[1]));
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 1);
    EXPECT_EQ(src->framePos, 10u);
    EXPECT_EQ(src->fraction, (120u * 15052u) & 0x3FFF);
    Pump(120);
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 2);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);  // a queue that ran out leaves no buffer
}

// The hook a decoding thread sleeps on: run after a block that finished a
// queued buffer or stopped the source, and only then; gone with the source.
TEST_F(MixerMixTest, ProcessedHookRunsWhenABufferIsFinishedOrTheSourceStops)
{
    int calls = 0;
    auto count = [](void* n) { ++*static_cast<int*>(n); };
    const ALuint s = NewSource();
    ALuint bufs[2] = {NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(100, 0), 48000),
                      NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(100, 0), 48000)};
    alSourceQueueBuffers(s, 2, bufs);
    alSourceProcessedHook(s, count, &calls);
    alSourcePlay(s);
    Pump(60);
    EXPECT_EQ(calls, 0);  // inside the first buffer
    Pump(60);
    EXPECT_EQ(calls, 1);  // the first finished
    Pump(60);
    EXPECT_EQ(calls, 1);
    Pump(60);
    EXPECT_EQ(calls, 2);  // the second finished: stopped
    EXPECT_EQ(State(s), AL_STOPPED);
    Pump(60);
    EXPECT_EQ(calls, 2);  // a stopped source is not mixed

    // A looping buffer never finishes; cleared, nothing runs; a deleted source's hook goes with it.
    const ALuint loop = NewSource();
    alSourcei(loop, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(10, 0), 48000)));
    alSourcei(loop, AL_LOOPING, 1);
    alSourceProcessedHook(loop, count, &calls);
    alSourcePlay(loop);
    Pump(100);
    EXPECT_EQ(calls, 2);
    alSourceUnqueueBuffers(s, 2, bufs);
    alSourceQueueBuffers(s, 1, bufs);
    alSourceProcessedHook(s, nullptr, nullptr);
    alSourcePlay(s);
    Pump(200);
    EXPECT_EQ(calls, 2);
    alSourceProcessedHook(s, count, &calls);
    alDeleteSources(1, &s);
    ALuint again = NewSource();
    alSourceQueueBuffers(again, 1, bufs);
    alSourcePlay(again);
    Pump(200);
    EXPECT_EQ(calls, 2);
}

TEST_F(MixerMixTest, QueueRunningOutInsideABlockLeavesTheRestSilent)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    const ALuint b = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(10, 1000), 48000);
    alSourceQueueBuffers(s, 1, &b);
    alSourcePlay(s);
    Pump(20);
    const std::vector<int16_t> out = memory.Samples16();
    EXPECT_EQ(out[2 * 9], 1000);
    EXPECT_EQ(out[2 * 10], 0);
    EXPECT_EQ(out[2 * 19 + 1], 0);
    EXPECT_EQ(State(s), AL_STOPPED);
}

TEST_F(MixerMixTest, QueueOfMixedLayoutsIsReadWithEachBuffersOwnWidth)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    ALuint bufs[2] = {NewBuffer(AL_FORMAT_MONO8, std::vector<uint8_t>(10, 192), 48000),
                      NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(10, 1000), 48000)};
    alSourceQueueBuffers(s, 2, bufs);
    alSourcePlay(s);
    Pump(12);  // the 8-bit buffer ends inside the block: the 16-bit one waits
    std::vector<int16_t> out = memory.Samples16();
    EXPECT_EQ(out[2 * 9], 16384);
    EXPECT_EQ(out[2 * 10], 0);
    EXPECT_EQ(Geti(s, AL_BUFFER), ALint(bufs[1]));
    memory.ClearCaptured();
    Pump(4);
    out = memory.Samples16();
    EXPECT_EQ(out[0], 1000);
}

TEST_F(MixerMixTest, MaskedSourceIsSilentButAdvances)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(4800, 9000), 48000)));
    alPlayMask(2);
    alSourcePlay(s);
    Pump(480);
    for (int16_t v : memory.Samples16())
        ASSERT_EQ(v, 0);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
    alSourceMask(s, 3);
    Pump(1);
    EXPECT_NE(memory.Samples16().back(), 0);
}

TEST_F(MixerMixTest, DoubleBufferHasNoResamplerButAdvances)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO_DOUBLE_EXT, std::vector<double>(4800, 0.5), 48000)));
    alSourcePlay(s);
    Pump(480);
    EXPECT_NE(output.find("no mixing function for 1 source channels 8 source bytes"), std::string::npos);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
    EXPECT_EQ(State(s), AL_PLAYING);
}

// A silent device's blocks are not heard: it skips the resampling and gains
// and writes silence, and every source ends each block as a heard block
// leaves it (queues crossed and ending, pitch changes, a loop, a late start,
// a masked source, one with no resampler).
TEST_F(MixerMixTest, UnheardBlockMovesTheSourcesOnAsAHeardOne)
{
    struct Snapshot
    {
        ALint state, processed, offset;
        uint32_t framePos, fraction;
        int32_t lateStart;
        float stepFactor, pitch, appliedGain;
        std::vector<float> gains;
        bool operator==(const Snapshot&) const = default;
    };
    auto run = [&](bool heard) {
        std::vector<std::vector<Snapshot>> blocks;
        std::vector<ALuint> sources;
        for (int i = 0; i < 5; ++i)
            sources.push_back(NewSource());
        ALuint queue[2] = {NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(3000, 4000), 44100),
                           NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(2000, -4000), 44100)};
        alSourceQueueBuffers(sources[0], 2, queue);
        alSourcef(sources[0], AL_PITCH, 1.5f);
        alSource3f(sources[0], AL_POSITION, 3.0f, 0.0f, -1.0f);
        alSource3f(sources[0], AL_VELOCITY, -40.0f, 0.0f, 0.0f);  // the Doppler shift moves its step
        alSourcei(sources[1], AL_BUFFER, ALint(NewBuffer(AL_FORMAT_STEREO16, std::vector<int16_t>(1000, 300), 22050)));
        alSourcei(sources[1], AL_LOOPING, 1);
        alSourcei(sources[2], AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO8, std::vector<uint8_t>(5000, 200), 48000)));
        alSourcei(sources[3], AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(9000, 50), 32000)));
        alSourcei(sources[4], AL_BUFFER,
                  ALint(NewBuffer(AL_FORMAT_MONO_DOUBLE_EXT, std::vector<double>(4000, 0.5), 48000)));
        for (int i : {0, 1, 4})
            alSourcePlay(sources[size_t(i)]);
        alPlayMask(2);
        alSourcePlay(sources[2]);  // masked: not mixed, but it moves on
        alPlayMask(1);
        std::vector<int16_t> out(2 * 700, 1);
        for (int block = 0; block < 12; ++block) {
            if (block == 3) alSourcef(sources[0], AL_PITCH, 0.75f);
            if (block == 4) {
                Mixer_SetTickTime(Mixer_GetLastMixTime() + 5000);
                alSourcePlay(sources[3]);
            }
            if (block == 6) alSourcef(sources[1], AL_GAIN, 0.25f);
            ALu_MixBlock(device, out.data(), 700, heard);
            ALu_AdvanceSources(device, 700);
            clock.Advance(14583);
            if (!heard) {
                EXPECT_EQ(std::count(out.begin(), out.end(), int16_t(0)), ptrdiff_t(out.size())) << block;
            }
            std::vector<Snapshot> now;
            for (ALuint name : sources) {
                const MixSource* m = Source(name);
                now.push_back({State(name), Geti(name, AL_BUFFERS_PROCESSED), Geti(name, AL_SAMPLE_OFFSET), m->framePos,
                               m->fraction, m->lateStartFrames, m->stepFactor, m->currentPitch, m->appliedGain,
                               std::vector<float>(m->currentGains, m->currentGains + kSpeakerSlots)});
            }
            blocks.push_back(now);
        }
        return blocks;
    };
    const auto heard = run(true);
    CloseMixer();
    OpenMixer();
    const auto unheard = run(false);
    ASSERT_EQ(heard.size(), unheard.size());
    for (size_t b = 0; b < heard.size(); ++b)
        for (size_t i = 0; i < heard[b].size(); ++i)
            EXPECT_TRUE(heard[b][i] == unheard[b][i]) << "block " << b << " source " << i;
    EXPECT_NE(heard[1][0].stepFactor, 1.0f);
    EXPECT_EQ(heard.back()[0].state, AL_STOPPED);  // the queue ran out
    EXPECT_EQ(heard.back()[1].state, AL_PLAYING);  // the loop goes on
    EXPECT_GT(heard[4][3].lateStart, 0);
}

TEST_F(MixerMixTest, LateStartBeginsWhereThePlayTimeFalls)
{
    // A 22050 Hz sound started 10 ms after the last block begins 480 output
    // frames in (the device's 48 kHz), not 220.
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(22050, 5000), 22050)));
    Pump(1600);  // sets the last-mix time
    const int64_t lastMix = Mixer_GetLastMixTime();
    ASSERT_GT(lastMix, 0);
    Mixer_SetTickTime(lastMix + 10000);
    alSourcePlay(s);
    memory.ClearCaptured();
    Pump(1600);
    const std::vector<int16_t> out = memory.Samples16();
    EXPECT_EQ(out[2 * 479], 0);
    EXPECT_EQ(out[2 * 480], 5000);
    // The advance counts only the frames mixed: 1120 output frames of 22050 Hz.
    const uint32_t step =
        ALu_Step(Source(s), Mixer_FindBuffer(alcGetCurrentContext(), ALuint(Geti(s, AL_BUFFER))), device);
    EXPECT_EQ(uint32_t(Geti(s, AL_SAMPLE_OFFSET)), 1120u * step / 16384);
}

TEST_F(MixerMixTest, GainChangesRampAcrossTheBlock)
{
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(48000, 16384), 48000)));
    alSourcePlay(s);
    Pump(100);
    alSourcef(s, AL_GAIN, 0.0f);
    memory.ClearCaptured();
    Pump(100);
    const std::vector<int16_t> out = memory.Samples16();
    EXPECT_EQ(out[0], 16384);  // starts at the old gain
    EXPECT_NEAR(out[2 * 50], 8192, 1);
    EXPECT_LT(out[2 * 99], 200);
    for (size_t i = 2; i < out.size(); i += 2)
        ASSERT_LE(out[i], out[i - 2]);
}

// A 1 kHz sine at 48 kHz, played straight ahead at distance 1, comes out on
// both channels at 0.70710677 of its level; to the right it comes out on the
// right channel alone.
TEST_F(MixerMixTest, GoldenSine)
{
    std::vector<int16_t> sine(4800);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0)));
    const ALuint b = NewBuffer(AL_FORMAT_MONO16, sine, 48000);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side ? "right" : "ahead");
        const ALuint s = NewSource();
        alSourcei(s, AL_BUFFER, ALint(b));
        if (side == 0)
            alSource3f(s, AL_POSITION, 0, 0, -1);
        else
            alSource3f(s, AL_POSITION, 1, 0, 0);
        alSourcePlay(s);
        memory.ClearCaptured();
        Pump(2400);
        Pump(2400);
        const std::vector<int16_t> out = memory.Samples16();
        ASSERT_EQ(out.size(), 9600u);
        for (size_t i = 0; i < 4800; ++i) {
            const double level = 16000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0);
            const double left = side == 0 ? level * 0.70710677 : 0.0;
            const double right = side == 0 ? level * 0.70710677 : level;
            ASSERT_NEAR(out[2 * i], left, 1.5) << i;
            ASSERT_NEAR(out[2 * i + 1], right, 1.5) << i;
        }
        EXPECT_EQ(State(s), AL_STOPPED);
        alDeleteSources(1, &s);
    }
}

}  // namespace
