// Output devices: the formats asked of the stream, the speaker maps, the
// fall-back to the silent device, a device lost while playing, and the
// silent device's pacing.
#include "MixerFixture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <chrono>
#include <thread>

using namespace mixer;

namespace {

class MixerDeviceTest : public MixerFixture
{
protected:
    MixerDeviceTest() { openOnSetUp = false; }

    // Waits (real time, at most 10 s on a loaded machine) until the source has stopped.
    bool WaitStopped(ALuint s)
    {
        for (int i = 0; i < 1000; ++i) {
            if (State(s) == AL_STOPPED) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(MixerDeviceTest, StreamFormatsAndSpeakerMaps)
{
    struct Case
    {
        int channels;
        host::AudioSampleType type;
        ALenum format;
        int map[8];
    };
    using T = host::AudioSampleType;
    const Case cases[] = {
        {1, T::S16, AL_FORMAT_MONO16, {kFrontCentre}},
        {2, T::F32, AL_FORMAT_STEREO_FLOAT32, {kFrontLeft, kFrontRight}},
        {4, T::S16, AL_FORMAT_QUAD16, {kFrontLeft, kFrontRight, kBackLeft, kBackRight}},
        {6, T::F32, AL_FORMAT_51CHN32, {kFrontLeft, kFrontRight, kFrontCentre, kLFE, kBackLeft, kBackRight}},
        {8,
         T::S16,
         AL_FORMAT_71CHN16,
         {kFrontLeft, kFrontRight, kFrontCentre, kLFE, kBackLeft, kBackRight, kSideLeft, kSideRight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        host::AudioSpec spec;
        spec.channels = c.channels;
        spec.type = c.type;
        spec.frequency = 44100;
        OpenMixer(spec);
        EXPECT_EQ(device->format, c.format);
        EXPECT_EQ(device->channels, c.channels);
        EXPECT_EQ(device->frequency, 44100);
        for (int i = 0; i < c.channels; ++i)
            EXPECT_EQ(device->speakerMap[i], c.map[i]);

        // A mono sound straight ahead fills every channel of the stream, in
        // the stream's sample type.
        const ALuint s = NewSource();
        alSource3f(s, AL_POSITION, 0, 0, -1);
        alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(441, 8000), 44100)));
        alSourcePlay(s);
        memory.ClearCaptured();
        Pump(10);
        const size_t width = c.type == T::F32 ? 4 : 2;
        EXPECT_EQ(memory.Bytes().size(), size_t(10 * c.channels) * width);
        if (c.type == T::F32) {
            const std::vector<float> out = memory.SamplesF32();
            const float loudest = *std::max_element(out.begin(), out.begin() + c.channels);
            EXPECT_GT(loudest, 0.0f);
            EXPECT_LE(loudest, 8000.0f / 32768.0f + 1e-6f);
        }
        CloseMixer();
    }
}

// Each layout's panning table is built once and kept: a device opened after
// devices of other layouts, or again after its own, pans exactly as a table
// built afresh for its layout.
TEST_F(MixerDeviceTest, PanningTablesKeptBetweenDevicesMatchFreshOnes)
{
    struct Case
    {
        int channels;
        PanLayout layout;
    };
    const Case cases[] = {{2, kPanStereo}, {6, kPan51}, {2, kPanStereo}, {1, kPanMono}, {8, kPan71},
                          {7, kPan61},     {6, kPan51}, {4, kPanQuad},   {7, kPan61}, {1, kPanMono}};
    struct Table
    {
        PanningTable rows;
    };
    auto table = std::make_unique<Table>();
    PanningTable& fresh = table->rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        host::AudioSpec spec;
        spec.channels = c.channels;
        spec.type = host::AudioSampleType::F32;
        OpenMixer(spec);
        EXPECT_EQ(device->panLayout, c.layout);
        ALu_BuildPanning(c.layout, fresh);
        EXPECT_EQ(std::memcmp(ALu_Panning(device), fresh, sizeof(PanningTable)), 0);

        // A source to the front right is panned by the device's own layout.
        const ALuint s = NewSource();
        alSource3f(s, AL_POSITION, 1, 0, -1);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        float out[10];
        ALu_SourceParams(Source(s), alcGetCurrentContext(), device, 1.0f, out);
        // Pan position 64, on the horizontal plane: no ambient share.
        for (int i = 0; i < c.channels; ++i) {
            const int k = device->speakerMap[i];
            EXPECT_NEAR(out[i], k == kLFE ? 1.0f : fresh[64][k], 1e-6f) << i;
        }
        CloseMixer();
    }
}

TEST_F(MixerDeviceTest, StereoSourceOnFivePointOne)
{
    host::AudioSpec spec;
    spec.channels = 6;
    spec.type = host::AudioSampleType::F32;
    OpenMixer(spec);
    EXPECT_EQ(ALu_StereoChannelGain(6, 0, 2), 0.5f);
    EXPECT_EQ(ALu_StereoChannelGain(6, 1, 3), 0.5f);
    EXPECT_EQ(ALu_StereoChannelGain(6, 0, 1), 0.0f);
    EXPECT_EQ(ALu_StereoChannelGain(6, 1, 5), 1.0f);
    EXPECT_EQ(ALu_StereoChannelGain(3, 0, 0), 0.0f);
    const ALuint s = NewSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_STEREO_FLOAT32, std::vector<float>{0.5f, 0.25f}, 48000)));
    alSourcePlay(s);
    Pump(1);
    const std::vector<float> out = memory.SamplesF32();
    ASSERT_EQ(out.size(), 6u);
    const float expected[6] = {0.5f, 0.25f, 0.375f, 0.375f, 0.5f, 0.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST_F(MixerDeviceTest, OutputThatDoesNotOpenFallsBackToSilentDevice)
{
    memory.FailOpen(true);
    OpenMixer();
    EXPECT_TRUE(device->IsSilent());
    EXPECT_EQ(device->frequency, 48000);
    EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    const std::string message = "Could not initialize audio output device.  Falling back to use dummy output.\n";
    const size_t at = output.find(message);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(output.find(message, at + 1), std::string::npos);

    // The silent device still moves sources on, in real time (its timer,
    // held back while nothing played, starts with the first source played).
    const ALuint s = NewSource();
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(480, 0), 48000)));
    alSourcePlay(s);
    EXPECT_TRUE(WaitStopped(s));
}

// An output that is slow to open (a sound server) does not hold the start up:
// alutInit returns while it opens, nothing is mixed meanwhile, and a sound
// played then is heard from its beginning once the output opens. One that
// then fails gives the silent device with the same single report as a failure
// at once.
TEST_F(MixerDeviceTest, SlowOutputOpensWhileTheGameStarts)
{
    const auto waitFor = [](const auto& done) {
        for (int i = 0; i < 1000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        output.clear();
        memory.FailOpen(fails);
        memory.HoldOpen();
        OpenMixer();
        EXPECT_FALSE(memory.Opened());
        const ALuint s = NewSource();
        alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
        alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(480, 8000), 48000)));
        alSourcePlay(s);
        EXPECT_FALSE(memory.Pump(16));
        EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
        memory.ReleaseOpen();
        if (!fails) {
            ASSERT_TRUE(waitFor([&] { return memory.Started(); }));
            EXPECT_FALSE(device->IsSilent());
            EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
            memory.ClearCaptured();
            Pump(16);
            const std::vector<int16_t> out = memory.Samples16();
            ASSERT_EQ(out.size(), 32u);
            EXPECT_GT(out[0], 0);
            EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 16);
            EXPECT_EQ(output.find("Falling back"), std::string::npos);
        } else {
            ASSERT_TRUE(waitFor([&] { return device->IsSilent(); }));
            const std::string message =
                "Could not initialize audio output device.  Falling back to use dummy output.\n";
            const size_t at = output.find(message);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(output.find(message, at + 1), std::string::npos);
            EXPECT_EQ(device->frequency, 48000);
            EXPECT_TRUE(WaitStopped(s));
        }
        CloseMixer();
    }
}

TEST_F(MixerDeviceTest, LostOutputIsReportedAndSourcesKeepAdvancing)
{
    OpenMixer();
    const ALuint s = NewSource();
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(4800, 0), 48000)));
    alSourcePlay(s);
    Pump(480);
    memory.Break("unplugged");
    EXPECT_TRUE(device->IsSilent());
    EXPECT_NE(output.find("Audio output failed (unplugged)"), std::string::npos);
    EXPECT_FALSE(memory.Pump(480));  // the stream is gone
    EXPECT_TRUE(WaitStopped(s));
    CloseMixer();  // stops the silent timer before the context goes
}

TEST_F(MixerDeviceTest, DefaultOutputPlaysWhicheverBackendOpens)
{
    // SDL2 (its dummy driver under ctest) or, failing that, the silent device:
    // either way the sources advance in real time.
    host::Audio_InstallOutput(nullptr);
    ASSERT_TRUE(alutInit(nullptr, nullptr));
    const ALuint s = NewSource();
    alSourcei(s, AL_BUFFER, ALint(NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(2400, 0), 48000)));
    alSourcePlay(s);
    EXPECT_TRUE(WaitStopped(s));
    CloseMixer();
}

TEST_F(MixerDeviceTest, SilentDevicePacing)
{
    // 1600 frames at 48 kHz every 33333 µs of base time; a 100 ms stall gives three blocks at once.
    int64_t base = 0;
    EXPECT_EQ(host::Audio_NullBlocksDue(base, 33333, 48000, 1600), 0);
    EXPECT_EQ(host::Audio_NullBlocksDue(base, 33334, 48000, 1600), 1);
    EXPECT_EQ(base, 33333);
    EXPECT_EQ(host::Audio_NullBlocksDue(base, 33333 + 100000, 48000, 1600), 3);
    EXPECT_EQ(base, 4 * 33333);
    EXPECT_EQ(host::Audio_NullBlocksDue(base, 0, 0, 1600), 0);
}

// A RIFF WAVE image, built here: 1 or 2 channels of 8 or 16 bits.
std::vector<uint8_t> Wav(int formatTag, int channels, int bits, const std::vector<uint8_t>& samples,
                         bool dataFirst = false, bool extraChunk = false)
{
    auto u16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    auto tag = [](std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); };
    std::vector<uint8_t> fmt, data, odd, out;
    tag(fmt, "fmt ");
    u32(fmt, 18);
    u16(fmt, uint32_t(formatTag));
    u16(fmt, uint32_t(channels));
    u32(fmt, 22050);
    u32(fmt, uint32_t(22050 * channels * bits / 8));
    u16(fmt, uint32_t(channels * bits / 8));
    u16(fmt, uint32_t(bits));
    u16(fmt, 0);  // two bytes of extension, skipped
    tag(data, "data");
    u32(data, uint32_t(samples.size()));
    data.insert(data.end(), samples.begin(), samples.end());
    if (samples.size() & 1) data.push_back(0);
    tag(odd, "LIST");
    u32(odd, 3);
    odd.insert(odd.end(), {1, 2, 3, 0});
    tag(out, "RIFF");
    u32(out, 0);
    tag(out, "WAVE");
    if (extraChunk) out.insert(out.end(), odd.begin(), odd.end());
    if (dataFirst) {
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), fmt.begin(), fmt.end());
    } else {
        out.insert(out.end(), fmt.begin(), fmt.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

TEST_F(MixerDeviceTest, WavImages)
{
    OpenMixer();
    const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> good = Wav(1, 2, 16, pcm, false, true);
    const ALuint b = alLoadWAVImage(good.data(), ALsizei(good.size()));
    ASSERT_NE(b, 0u);
    ALint v = 0;
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 8);
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 22050);
    EXPECT_EQ(Mixer_FindBuffer(alcGetCurrentContext(), b)->data, good.data() + good.size() - 8);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<Case> refused = {
        {"data before fmt", Wav(1, 1, 16, pcm, true)},
        {"not PCM", Wav(3, 1, 16, pcm)},
        {"24-bit", Wav(1, 1, 24, {1, 2, 3, 4, 5, 6})},
        {"3 channels", Wav(1, 3, 16, {1, 2, 3, 4, 5, 6})},
        {"odd bytes of 16-bit", Wav(1, 1, 16, {1, 2, 3})},
        {"empty data", Wav(1, 1, 8, {})},
        {"no RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
    };
    for (size_t cut = 0; cut < good.size(); ++cut)  // every truncation
        refused.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    std::vector<uint8_t> huge = good;
    huge[good.size() - 12] = 0xFF;  // a data chunk far longer than the image
    refused.push_back({"data size past the end", huge});
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.what << " (" << c.image.size() << " bytes)");
        EXPECT_EQ(alLoadWAVImage(c.image.data(), ALsizei(c.image.size())), 0u);
        alGetError();
    }
}

}  // namespace
