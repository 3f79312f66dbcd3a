// Sync groups: layers mixed in step into one source (a short layer starting
// over in line with a long one), layers of another format refused, a group
// that does not loop ending and clearing its playing flag, a stopped group no
// longer fed, the track position, and the group's own thread.
#include "AudioFixture.h"
#include "Sound/Audio_SyncGroup.h"

#include <algorithm>

namespace {

using namespace mixer;

std::vector<int16_t> Decode(const char* fixture)
{
    std::vector<uint8_t> ogg = ReadFixture(fixture);
    OggStream stream;
    EXPECT_EQ(stream.Open(ogg.data(), uint32_t(ogg.size())), 0) << fixture;
    std::vector<int16_t> pcm;
    char chunk[4096];
    for (;;) {
        long n = stream.Read(chunk, sizeof chunk);
        if (n <= 0) break;
        size_t at = pcm.size();
        pcm.resize(at + size_t(n) / 2);
        std::memcpy(pcm.data() + at, chunk, size_t(n));
    }
    return pcm;
}

class SyncGroupTest : public AudioFixture
{
public:
    // One frame of the game: the group's pass, 960 output frames, the tick.
    void Frame()
    {
        Ogg_ServiceAll();
        Pump(960);
        Tick(20000);
    }

    SOggSyncGroup* Group(int32_t index) { return Audio_SyncGroups.groups[size_t(index)].get(); }

    // The output's left channel.
    std::vector<int16_t> Left()
    {
        std::vector<int16_t> out = memory.Samples16();
        std::vector<int16_t> left(out.size() / 2);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = out[2 * i];
        return left;
    }
};

// Where the expected stream starts in the output, and the scale the mixer
// applied; checks every frame of the expected stream against the output.
void ExpectOutputFollows(const std::vector<int16_t>& out, const std::vector<int32_t>& expected)
{
    size_t first = 0;
    while (first < out.size() && out[first] == 0)
        ++first;
    size_t lead = 0;
    while (lead < expected.size() && expected[lead] == 0)
        ++lead;
    ASSERT_GE(first, lead);
    first -= lead;
    ASSERT_LE(first + expected.size(), out.size());
    size_t peak = size_t(std::max_element(expected.begin(), expected.end()) - expected.begin());
    double scale = double(out[first + peak]) / expected[peak];
    ASSERT_GT(scale, 0.3);
    int mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        double want = expected[i] * scale;
        if (std::abs(out[first + i] - want) > 3.0 && ++mismatches < 5)
            ADD_FAILURE() << "frame " << i << ": " << out[first + i] << " for " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(SyncGroupTest, LayersOfDifferentLengthsPlayInStep)
{
    std::vector<int16_t> longPcm = Decode("sine_mono_48k.ogg");
    std::vector<int16_t> shortPcm = Decode("sine_mono_48k_short.ogg");
    ASSERT_EQ(longPcm.size(), 24000u);
    ASSERT_EQ(shortPcm.size(), 12000u);
    int32_t longSound = AddOggSound("sine_mono_48k.ogg", false);
    int32_t shortSound = AddOggSound("sine_mono_48k_short.ogg", true);
    int32_t group = Audio_CreateSyncGroup(true);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, longSound), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, shortSound), 1);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    // Two and a half passes of the long layer: five of the short one.
    const size_t total = longPcm.size() * 5 / 2;
    while (Left().size() < total + 8192)
        Frame();
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    std::vector<int32_t> expected(total);
    for (size_t i = 0; i < total; ++i)
        expected[i] = std::clamp(longPcm[i % longPcm.size()] + shortPcm[i % shortPcm.size()], -32767, 32767);
    ExpectOutputFollows(Left(), expected);
    EXPECT_EQ(Group(group)->underruns, 0);
    EXPECT_EQ(harness.Output().find("error"), std::string::npos) << harness.Output();
}

TEST_F(SyncGroupTest, LayerFadedOutRampsWithoutAClickThenIsSkipped)
{
    int32_t longSound = AddOggSound("sine_mono_48k.ogg", false);
    int32_t shortSound = AddOggSound("sine_mono_48k_short.ogg", false);
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, longSound), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, shortSound), 1);
    Audio_StartSyncGroup(group);
    for (int i = 0; i < 20; ++i)
        Frame();
    // The short layer drops to silence at once: its next block ramps it down.
    Audio_SoundGain(shortSound, 0.0f, 0);
    for (int i = 0; i < 30; ++i)
        Frame();
    SOggSyncGroup* g = Group(group);
    const int32_t shortRefills = g->channels[1]->refillCount;
    const int32_t longRefills = g->channels[0]->refillCount;
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(g->channels[1]->refillCount, shortRefills) << "a silent layer is not decoded";
    EXPECT_GT(g->channels[0]->refillCount, longRefills);
    // Two sines of amplitude 16384 move at most about 3,100 a frame together;
    // a layer cut off between two samples would jump by up to 16384.
    std::vector<int16_t> out = Left();
    int largest = 0;
    for (size_t i = 1; i < out.size(); ++i)
        largest = std::max(largest, std::abs(out[i] - out[i - 1]));
    EXPECT_LT(largest, 3500);
    // Once silent only the long layer is heard.
    std::vector<int16_t> tail(out.end() - 4800, out.end());
    int peak = 0;
    for (int16_t v : tail)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 17000);
    EXPECT_GT(peak, 10000);
}

TEST_F(SyncGroupTest, LayersUnlikeTheFirstAreRefused)
{
    int32_t mono48 = AddOggSound("sine_mono_48k.ogg", false);
    int32_t stereo44 = AddOggSound("sine_stereo_44k.ogg", false);
    int32_t wav = AddWavSound(SineWav(48000, 4800, 440));
    int32_t group = Audio_CreateSyncGroup(true);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, mono48), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, stereo44), -1);
    EXPECT_NE(harness.Output().find("sync group 0 plays 1 channels at 48000 Hz"), std::string::npos)
        << harness.Output();
    EXPECT_EQ(Audio_PlayInSyncGroup(group, wav), -1);
    EXPECT_NE(harness.Output().find("Error: cannot play uncompressed sounds in a sync group\n"), std::string::npos);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 999), -1);
    EXPECT_NE(harness.Output().find("Error: no sound exists for soundid 999\n"), std::string::npos);
    EXPECT_EQ(Group(group)->soundCount, 1);
    // The same sound again is a layer like the first.
    EXPECT_EQ(Audio_PlayInSyncGroup(group, mono48), 1);
    // A group whose first layer is the stereo sound takes it.
    int32_t other = Audio_CreateSyncGroup(false);
    EXPECT_EQ(other, group + 1);
    EXPECT_EQ(Audio_PlayInSyncGroup(other, stereo44), 0);
}

TEST_F(SyncGroupTest, GroupThatDoesNotLoopEndsAndClearsItsPlayingFlag)
{
    std::vector<int16_t> longPcm = Decode("sine_mono_48k.ogg");
    std::vector<int16_t> shortPcm = Decode("sine_mono_48k_short.ogg");
    int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, AddOggSound("sine_mono_48k.ogg", false)), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, AddOggSound("sine_mono_48k_short.ogg", false)), 1);
    Audio_StartSyncGroup(group);
    int frames = 0;
    while (Audio_SyncGroupIsPlaying(group) && frames++ < 200)
        Frame();
    // 24,000 frames and the last block's padding, in frames of 960.
    EXPECT_LT(frames, 45);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    for (int i = 0; i < 5; ++i)
        Frame();
    // The short layer played once, the long one once, then silence.
    std::vector<int32_t> expected(longPcm.size() + 4000);
    for (size_t i = 0; i < expected.size(); ++i) {
        int32_t a = i < longPcm.size() ? longPcm[i] : 0;
        int32_t b = i < shortPcm.size() ? shortPcm[i] : 0;
        expected[i] = std::clamp(a + b, -32767, 32767);
    }
    ExpectOutputFollows(Left(), expected);
    ALint state = 0;
    alGetSourcei(Group(group)->source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_EQ(Group(group)->underruns, 0);
    // It starts again from the top.
    Audio_StartSyncGroup(group);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    memory.ClearCaptured();
    for (int i = 0; i < 3; ++i)
        Frame();
    std::vector<int16_t> again = Left();
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [](int16_t s) { return s != 0; }));
}

TEST_F(SyncGroupTest, StoppedGroupIsNotFedAgain)
{
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, AddOggSound("sine_mono_48k.ogg", false)), 0);
    Audio_StartSyncGroup(group);
    for (int i = 0; i < 10; ++i)
        Frame();
    Audio_StopSyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    for (int i = 0; i < 20; ++i)
        Frame();
    SOggSyncGroup* g = Group(group);
    ALint state = 0, queued = 0;
    alGetSourcei(g->source, AL_SOURCE_STATE, &state);
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(g->underruns, 0);
    memory.ClearCaptured();
    Frame();
    std::vector<int16_t> out = Left();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(SyncGroupTest, PauseResumeAndTrackPosition)
{
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, AddOggSound("sine_mono_48k.ogg", false)), 0);
    EXPECT_DOUBLE_EQ(Audio_SyncGroupGetTrackPos(group), 0.0);
    Audio_StartSyncGroup(group);
    for (int i = 0; i < 50; ++i)
        Frame();
    // 48,000 frames pumped at 48 kHz; the source starts within the first block.
    double pos = Audio_SyncGroupGetTrackPos(group);
    EXPECT_GT(pos, 0.95);
    EXPECT_LE(pos, 1.0);
    Audio_PauseSyncGroup(group);
    Frame();
    double paused = Audio_SyncGroupGetTrackPos(group);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_DOUBLE_EQ(Audio_SyncGroupGetTrackPos(group), paused);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(group));
    Audio_ResumeSyncGroup(group);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_GT(Audio_SyncGroupGetTrackPos(group), paused + 0.05);
}

TEST_F(SyncGroupTest, MissingGroupsEmptyGroupsAndFullGroups)
{
    int32_t sound = AddOggSound("sine_mono_48k.ogg", false);
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(3), -1.0);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(3));
    EXPECT_EQ(Audio_PlayInSyncGroup(3, sound), 0);
    Audio_StartSyncGroup(3);
    Audio_StopSyncGroup(3);
    Audio_PauseSyncGroup(3);
    Audio_ResumeSyncGroup(3);
    Audio_DestroySyncGroup(3);

    int32_t group = Audio_CreateSyncGroup(true);
    Audio_StartSyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    // With 128 sources a group takes 32 layers.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(Audio_PlayInSyncGroup(group, sound), i);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, sound), 32);
    EXPECT_NE(harness.Output().find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);

    // A destroyed group's slot is taken by the next new group.
    int32_t second = Audio_CreateSyncGroup(false);
    Audio_DestroySyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(group));
    EXPECT_EQ(Audio_CreateSyncGroup(false), group);
    EXPECT_EQ(Audio_SyncGroups.used, second + 1);
}

TEST_F(SyncGroupTest, AnAudioGroupsDataIsHeldWhileALayerHasItOpen)
{
    int32_t sound = AddOggSound("sine_mono_48k.ogg", false);
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, sound), 0);
    // The audio group is asked about after the layer was added (it loaded then).
    Audio_State.sounds[size_t(sound)]->group = 3;
    EXPECT_FALSE(Audio_SyncGroupUsesAudioGroup(3)) << "nothing is open before a start";
    Audio_StartSyncGroup(group);
    Frame();
    EXPECT_TRUE(Audio_SyncGroupUsesAudioGroup(3));
    EXPECT_FALSE(Audio_SyncGroupUsesAudioGroup(0));
    Audio_StopSyncGroup(group);
    Frame();
    EXPECT_TRUE(Audio_SyncGroupUsesAudioGroup(3)) << "a stopped group keeps its layers open";
    Audio_DestroySyncGroup(group);
    EXPECT_FALSE(Audio_SyncGroupUsesAudioGroup(3));
}

TEST_F(SyncGroupTest, GroupWhoseLayerCannotOpenIsDeleted)
{
    auto s = std::make_unique<CAudioSound>();
    s->name = "missing.ogg";
    s->streamed = s->compressed = true;
    s->resolvedPath = FixturePath("no_such_layer.ogg");
    int32_t sound = AddSound(std::move(s));
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, sound), 0);
    Audio_StartSyncGroup(group);
    Frame();
    Frame();
    EXPECT_EQ(Audio_SyncGroups.groups[size_t(group)], nullptr);
    EXPECT_NE(harness.Output().find("failed to open stream file!"), std::string::npos) << harness.Output();
}

TEST_F(SyncGroupTest, GroupThreadFeedsTheSourceOnItsOwn)
{
    g_OggAudio.manualThreads = false;
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, AddOggSound("sine_mono_48k_short.ogg", false)), 0);
    Audio_StartSyncGroup(group);
    // Well past the two blocks queued at the start: the thread refills.
    int pumped = 0;
    for (int i = 0; i < 2000 && pumped < 48000; ++i) {
        Thread_Sleep(5);
        Pump(480);
        pumped += 480;
        Tick();
    }
    std::vector<int16_t> out = Left();
    ASSERT_GE(out.size(), 48000u);
    // The two blocks queued at the start last 16,384 frames: sound after them
    // was mixed and queued by the thread.
    EXPECT_TRUE(std::any_of(out.begin() + 20000, out.end(), [](int16_t s) { return s != 0; }));
    Audio_DestroySyncGroup(group);
    EXPECT_EQ(Audio_SyncGroups.groups[size_t(group)], nullptr);
}

}  // namespace
