// Recording through the scripted capture device: the device list and its
// info maps, packets converted to 16 kHz mono and delivered as recording
// events with their sample counts, the ring buffer, and opening by name.
#include "Sound/Audio_Buffer.h"
#include "Sound/Mixer_Capture.h"
#include "SoundGame.h"

#include "host/audio/Capture.h"

namespace {

using soundgame::g_events;
using soundgame::g_recorded;

class RecordTest : public SoundGame
{
protected:
    void SetUp() override
    {
        SoundGame::SetUp();
        mic.SetEndpoints({{"usb-1", "Desk Microphone"}, {"hdmi-2", "Monitor"}});
        mic.SetFormat({48000, 2, 32});
        host::Capture_InstallScripted(&mic);
    }
    void TearDown() override
    {
        SoundGame::TearDown();
        host::Capture_InstallScripted(nullptr);
    }
    std::string MapText(double map, const char* key) { return Show("ds_map_find_value", {Num(map), Str(key)}); }
    // Frames of float stereo: each frame's left and right.
    static std::vector<float> Stereo(int frames, float (*left)(int), float (*right)(int))
    {
        std::vector<float> v;
        for (int f = 0; f < frames; ++f) {
            v.push_back(left(f));
            v.push_back(right(f));
        }
        return v;
    }
    host::ScriptedCapture mic;
};

int16_t Mix(float left, float right)
{
    return int16_t(std::clamp((right * 32767.0f + left * 32767.0f) * 0.5f, -32768.0f, 32767.0f));
}

TEST_F(RecordTest, DevicesAndTheirInfo)
{
    ASSERT_TRUE(StartGame()) << Output();
    EXPECT_EQ(Real("audio_get_recorder_count", {}), 2);
    double map = Real("audio_get_recorder_info", {Num(1)});
    ASSERT_GE(map, 0);
    EXPECT_EQ(MapText(map, "name"), "\"Monitor\"");
    EXPECT_EQ(MapText(map, "index"), "1");
    EXPECT_EQ(MapText(map, "data_format"), "4");
    EXPECT_EQ(MapText(map, "sample_rate"), "16000");
    EXPECT_EQ(MapText(map, "channels"), "0");
    harness.ClearCaptured();
    EXPECT_EQ(Real("audio_get_recorder_info", {Num(2)}), -1);
    EXPECT_NE(Output().find("audio_get_recorder_info: device 2 no longer attached\n"), std::string::npos);
    EXPECT_EQ(Real("audio_get_recorder_info", {Num(3)}), -1);
    EXPECT_EQ(Real("audio_get_recorder_info", {Num(-1)}), -1);
    EXPECT_NE(Output().find("audio_get_recorder_info: device -1 not available\n"), std::string::npos);
    EXPECT_EQ(Real("audio_start_recording", {Num(2)}), -1);
    EXPECT_NE(Output().find("audio_start_recording: device 2 not available\n"), std::string::npos);
    EXPECT_EQ(Real("audio_start_recording", {Num(3)}), -1);
    EXPECT_NE(Output().find("audio_start_recording: device 3 out of range\n"), std::string::npos);

    // Each name keeps its endpoint's id: the second device opens "hdmi-2".
    EXPECT_EQ(Real("audio_start_recording", {Num(1)}), 0);
    EXPECT_EQ(mic.LastStreamId(), "hdmi-2");
    EXPECT_EQ(Real("audio_start_recording", {Num(1)}), -1);
    EXPECT_NE(Output().find("audio_start_recording: device 1 already recording\n"), std::string::npos);
    EXPECT_EQ(Real("audio_stop_recording", {Num(0)}), 0);
    EXPECT_FALSE(mic.Opened());
    EXPECT_EQ(Real("audio_stop_recording", {Num(0)}), -1);
    EXPECT_NE(Output().find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);

    // A device that does not open leaves an empty recorder slot.
    mic.FailOpen(true);
    EXPECT_EQ(Real("audio_start_recording", {Num(0)}), -1);
    EXPECT_NE(Output().find("audio_start_recording : Unable to open recording device 'Desk Microphone'\n"),
              std::string::npos);
    mic.FailOpen(false);
    EXPECT_EQ(Real("audio_start_recording", {Num(0)}), 0);
}

// Float stereo at 48 kHz: every third frame becomes one sample, the average of
// its two channels, limited to 16 bits; a silent packet gives as many zeros;
// a packet larger than the staging area is converted whole.
TEST_F(RecordTest, PacketsArriveAsRecordingEventsWithTheirSampleCounts)
{
    ASSERT_TRUE(StartGame()) << Output();
    ASSERT_EQ(Real("audio_get_recorder_count", {}), 2);
    ASSERT_EQ(Real("audio_start_recording", {Num(0)}), 0);
    EXPECT_EQ(mic.LastStreamId(), "usb-1");

    auto ramp = Stereo(
        480, [](int f) { return float(f) / 1000.0f; }, [](int f) { return -float(f) / 2000.0f; });
    mic.PushFloat(ramp, 2);
    ASSERT_TRUE(mic.WaitDrained(5000));
    harness.RunFrames(2);  // 160 samples: not more than a tenth of a second
    EXPECT_TRUE(g_events.empty());

    mic.PushFloat(ramp, 2, host::kCaptureSilent);
    mic.PushFloat(Stereo(
                      480, [](int f) { return f < 240 ? 2.0f : -2.0f; }, [](int f) { return f < 240 ? 2.0f : -2.0f; }),
                  2);
    mic.PushFloat(Stereo(
                      4800, [](int) { return 0.5f; }, [](int) { return 0.5f; }),
                  2);
    ASSERT_TRUE(mic.WaitDrained(5000));
    harness.RunFrames(1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_NE(g_events[0].find(" channel_index=0 data_len=4160"), std::string::npos) << g_events[0];
    ASSERT_EQ(g_recorded.size(), 1u);
    const std::vector<int16_t>& s = g_recorded[0];
    ASSERT_EQ(s.size(), 2080u);
    for (int j = 0; j < 160; ++j)
        ASSERT_EQ(s[size_t(j)], Mix(3 * j / 1000.0f, -3 * j / 2000.0f)) << j;
    for (int j = 160; j < 320; ++j)
        ASSERT_EQ(s[size_t(j)], 0) << j;
    for (int j = 320; j < 400; ++j)
        ASSERT_EQ(s[size_t(j)], 32767) << j;
    for (int j = 400; j < 480; ++j)
        ASSERT_EQ(s[size_t(j)], -32768) << j;
    for (int j = 480; j < 2080; ++j)
        ASSERT_EQ(s[size_t(j)], 16383) << j;

    // The buffer went with its event; stopping ends the stream.
    EXPECT_EQ(Real("audio_stop_recording", {Num(0)}), 0);
    EXPECT_FALSE(mic.Opened());
}

// 16-bit mono at 16 kHz is copied unchanged, in chunks when a packet is
// larger than the staging area; a packet the device failed to read is skipped.
TEST_F(RecordTest, SixteenBitMonoIsCopiedWhole)
{
    mic.SetFormat({16000, 1, 16});
    ASSERT_TRUE(StartGame()) << Output();
    ASSERT_EQ(Real("audio_get_recorder_count", {}), 2);
    ASSERT_EQ(Real("audio_start_recording", {Num(0)}), 0);
    std::vector<int16_t> samples(5000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 13 - 30000);
    mic.FailNextGetBuffer();
    mic.PushInt16(std::vector<int16_t>(100, 5), 1);
    ASSERT_TRUE(mic.WaitDrained(5000));
    mic.PushInt16(samples, 1);
    ASSERT_TRUE(mic.WaitDrained(5000));
    harness.RunFrames(1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_NE(g_events[0].find(" data_len=10000"), std::string::npos) << g_events[0];
    ASSERT_EQ(g_recorded.size(), 1u);
    EXPECT_EQ(g_recorded[0], samples);
    EXPECT_NE(Output().find("GetBuffer failed to read data"), std::string::npos);
}

// What one packet of each stream format puts into the ring (before the
// engine reads it): float is resampled to 16 kHz, other formats are refused.
TEST_F(RecordTest, EachStreamFormatGivesItsSampleCount)
{
    struct Case
    {
        host::CaptureFormat format;
        int frames;
        int samples;
    };
    const Case cases[] = {
        {{48000, 1, 32}, 480, 160},    // every third sample
        {{8000, 1, 32}, 100, 200},     // each sample twice
        {{32000, 2, 32}, 3200, 1600},  // larger than the staging area: in chunks
        {{44100, 2, 16}, 441, 0},      // not a format the device converts
    };
    ASSERT_TRUE(StartGame()) << Output();
    for (const Case& c : cases) {
        mic.SetFormat(c.format);
        ASSERT_EQ(Real("audio_get_recorder_count", {}), 2);
        ASSERT_EQ(Real("audio_start_recording", {Num(0)}), 0);
        harness.ClearCaptured();
        const int bytes = c.frames * c.format.channels * c.format.bits / 8;
        mic.Push(std::vector<uint8_t>(size_t(bytes), 0), c.frames);
        ASSERT_TRUE(mic.WaitDrained(5000));
        mixer::ALCint waiting = -1;
        mixer::alcGetIntegerv(AudioRecord_State.recorders[0]->device, mixer::ALC_CAPTURE_SAMPLES, 1, &waiting);
        EXPECT_EQ(waiting, c.samples) << c.format.frequency << " " << c.format.channels << " " << c.format.bits;
        if (c.samples == 0) {
            EXPECT_NE(Output().find("Unhandled input format : 2 channels, 16 bits per sample\n"), std::string::npos);
        }
        ASSERT_EQ(Real("audio_stop_recording", {Num(0)}), 0);
    }
}

TEST(RingBuffer, HoldsSizeLessOneInWholeSamples)
{
    mixer::RingBuffer ring(64000);
    std::vector<uint8_t> in(70000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i * 31);
    EXPECT_EQ(ring.Write(in.data(), 70000), 63998u);  // 63999 would split a sample
    EXPECT_EQ(ring.Available(), 63998u);
    std::vector<uint8_t> out(70000);
    EXPECT_EQ(ring.Read(out.data(), 3), 2u);
    EXPECT_EQ(ring.Read(out.data() + 2, 70000), 63996u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 63998, in.begin()));
    EXPECT_EQ(ring.Available(), 0u);
    // Across the end of the storage.
    EXPECT_EQ(ring.Write(in.data(), 40000), 40000u);
    EXPECT_EQ(ring.Read(out.data(), 40000), 40000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40000, in.begin()));
}

TEST_F(RecordTest, NamesMatchExactly)
{
    ASSERT_TRUE(StartGame()) << Output();
    ASSERT_EQ(Real("audio_get_recorder_count", {}), 2);
    harness.ClearCaptured();
    EXPECT_EQ(mixer::alcCaptureOpenDevice("desk microphone", 16000, mixer::AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_NE(Output().find("could not find device desk microphone\n"), std::string::npos);
    mixer::ALCdevice* d = mixer::alcCaptureOpenDevice("Desk Microphone", 16000, mixer::AL_FORMAT_MONO16, 32000);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(mic.Opened());
    mixer::alcCaptureCloseDevice(d);
    EXPECT_FALSE(mic.Opened());
}

}  // namespace
