// The voice pool: ids, stealing, fade-out stops, gains and fades on the clock,
// pitch clamps, track position and the channel count.
#include "AudioFixture.h"

namespace {

using namespace mixer;

class VoiceTest : public AudioFixture
{
};

// Passing true stops the voice at once, which frees its record; after a fade-out stop the record
// stays in use until the second tick.
TEST_F(VoiceTest, VoiceIdsStartAt400001AndAreNeverReused)
{
    int32_t sound = AddWavSound(SineWav(48000, 480, 440));
    int32_t first = Audio_PlaySoundSimple(sound, 1, 0);
    EXPECT_EQ(first, 400001);
    Audio_StopVoice(Voice(first), true);
    // The record is reused for the next play; the id is not.
    int32_t second = Audio_PlaySoundSimple(sound, 1, 0);
    EXPECT_EQ(second, 400002);
    EXPECT_EQ(Audio_State.voices.size(), 1u);
    EXPECT_EQ(Audio_FindVoice(first), nullptr);
    EXPECT_FALSE(Audio_IsPlaying(first));
    EXPECT_TRUE(Audio_IsPlaying(second));
    EXPECT_TRUE(Audio_Exists(second));
}

// A missing sound answers 0 and an engine that is off answers -1; both lie below the first voice
// id, so neither passes for a voice.
TEST_F(VoiceTest, PlayAnswersForMissingSoundsAndWhenOff)
{
    EXPECT_EQ(Audio_PlaySoundSimple(5, 1, 0), 0);
    EXPECT_NE(harness.Output().find("Error: no sound exists for soundid 5\n"), std::string::npos);
    int32_t sound = AddWavSound(SineWav(48000, 480, 440));
    Audio_State.engineOn = false;
    EXPECT_EQ(Audio_PlaySoundSimple(sound, 1, 0), -1);
    EXPECT_FALSE(Audio_IsPlaying(sound));
}

// Rounded up to multiples of four, and bounded: a huge count makes 4096.
TEST_F(VoiceTest, ChannelCountRoundsUpToMultiplesOfFour)
{
    struct Case
    {
        int32_t asked, channels;
    };
    // Even a negative count gives 4 channels. The cases go up and down, so the source pool must
    // shrink as well as grow. Adding 3 to 2147483647 would overflow, so the bound has to come
    // before such a rounding.
    for (Case c : {Case{5, 8}, Case{1, 4}, Case{6, 8}, Case{127, 128}, Case{128, 128}, Case{2, 4}, Case{-3, 4},
                   Case{4095, 4096}, Case{2147483647, 4096}}) {
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_State.channelCount, c.channels) << c.asked;
        EXPECT_EQ(Audio_State.voiceLimit, c.channels) << c.asked;
        EXPECT_EQ(int32_t(Audio_State.sources.size()), c.channels) << c.asked;
    }
}

TEST_F(VoiceTest, StealingTakesOnlyStrictlyLowerPriority)
{
    Audio_SetChannelCount(8);
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440));
    std::vector<int32_t> ids;
    // Eight looped voices fill all eight channels, so each later play must steal a voice or fail.
    // Voices 3 and 5 have priority 2, the rest 5.
    for (int i = 0; i < 8; ++i)
        ids.push_back(Audio_PlaySoundSimple(sound, i == 3 || i == 5 ? 2 : 5, 1));
    for (int32_t id : ids)
        ASSERT_GE(id, 400001);

    // Equal or lower priority: no voice.
    EXPECT_EQ(Audio_PlaySoundSimple(sound, 2, 1), -1);
    EXPECT_EQ(Audio_PlaySoundSimple(sound, 1, 1), -1);
    // Higher: the lowest-priority voice goes, the first of equals in pool order.
    int32_t stolen = Audio_PlaySoundSimple(sound, 3, 1);
    EXPECT_GT(stolen, ids.back());
    EXPECT_FALSE(Audio_IsPlaying(ids[3]));
    EXPECT_TRUE(Audio_IsPlaying(ids[5]));
    EXPECT_EQ(Voice(stolen)->sourceIndex, 3);
    // A fading voice is the first to go, whatever the priorities.
    Audio_StopSound(ids[7]);
    // The lowest live priority is now 2, so a play at priority 0 can take no live voice. It gets
    // channel 7 only because the voice there, started at priority 5, is fading.
    int32_t afterFade = Audio_PlaySoundSimple(sound, 0, 1);
    EXPECT_GT(afterFade, stolen);
    EXPECT_EQ(Voice(afterFade)->sourceIndex, 7);
}

TEST_F(VoiceTest, FadeOutStopKeepsTheSourceSilentForTwoTicks)
{
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440));
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    Pump(480);
    CAudioVoice* v = Voice(id);
    ASSERT_NE(v, nullptr);
    Audio_StopSound(id);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_FALSE(Audio_Exists(id));
    EXPECT_EQ(v->priority, kAudioFadingPriority);
    Pump(480);
    ALfloat gain = -1;
    alGetSourcef(SourceOfVoice(v), AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.0f);
    // A second fade-out stop changes nothing.
    Audio_StopVoice(v, false);
    // The counter still stands at 1, so the release comes when it would have anyway: the source
    // plays on after the first tick, then the second stops it and frees the record.
    EXPECT_EQ(v->fadeOutCounter, 1);
    Tick();
    EXPECT_EQ(SourceState(v), AL_PLAYING);
    EXPECT_TRUE(v->inUse);
    Tick();
    EXPECT_EQ(SourceState(v), AL_STOPPED);
    EXPECT_FALSE(v->inUse);
}

TEST_F(VoiceTest, FadesFollowTheClockAndLongFadesDoNotWrap)
{
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440));
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    struct Case
    {
        int32_t ms;
        int64_t after;  // µs from the start of the fade
        float gain;
    };
    // 3,000,000 ms is 3e9 µs: past 32 bits, the end time must not wrap.
    for (Case c :
         {Case{1000, 250000, 0.75f}, Case{1000, 1000001, 0.0f}, Case{3000000, 1500000000, 0.5f}, Case{-5, 1, 0.0f}}) {
        // Each case starts from gain 1, not from where the last fade ended. 250,000 of 1,000,000
        // µs leaves 1 - 0.25 = 0.75; a negative time changes the gain at once.
        Audio_SoundGain(id, 1.0f, 0);
        Tick();
        Audio_SoundGain(id, 0.0f, c.ms);
        Tick(c.after);
        EXPECT_NEAR(Audio_SoundGetGain(id), c.gain, 1e-4) << c.ms;
    }
    // A sound's own fade reaches its voices through the tick.
    Audio_SoundGain(id, 1.0f, 0);
    Audio_SoundGain(sound, 0.2f, 100);
    // 100 ms is 100,000 µs, so this tick lands 1 µs past the end; an end time of 0 then means no
    // fade is running.
    Tick(100001);
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(sound), 0.2f);
    EXPECT_EQ(Audio_State.sounds[size_t(sound)]->fadeEndTime, 0);
    Pump(480);
    ALfloat gain = 0;
    alGetSourcef(SourceOfVoice(Voice(id)), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.2f);
}

TEST_F(VoiceTest, PitchIsClamped)
{
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440));
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    struct Case
    {
        float asked, stored;
    };
    // The stored range is 0.0039 to 256. Zero and negative pitches are raised to the floor instead
    // of being refused, and the source gets the same clamped value that is stored.
    for (Case c : {Case{0.0f, 0.0039f}, Case{1000.0f, 256.0f}, Case{-1.0f, 0.0039f}, Case{2.0f, 2.0f}}) {
        Audio_SoundPitch(id, c.asked);
        EXPECT_FLOAT_EQ(Audio_SoundGetPitch(id), c.stored) << c.asked;
        ALfloat pitch = 0;
        alGetSourcef(SourceOfVoice(Voice(id)), AL_PITCH, &pitch);
        EXPECT_FLOAT_EQ(pitch, c.stored) << c.asked;
    }
    Audio_SoundPitch(sound, 1000.0f);
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(sound), 256.0f);
}

TEST_F(VoiceTest, TrackPositionOfSoundsAndVoices)
{
    // 0.5 s of sound.
    int32_t sound = AddWavSound(SineWav(48000, 24000, 440));
    EXPECT_FLOAT_EQ(Audio_SoundLength(sound), 0.5f);
    Audio_SetTrackPos(sound, 0.25f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(sound), 0.25f);
    Audio_SetTrackPos(sound, 0.5f);  // at the length: unchanged
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(sound), 0.25f);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 0);
    Pump(4800);
    // The voice starts at the position set on its sound, 0.25 s, and 4,800 frames at 48 kHz add at
    // most 0.1 s, hence the bounds.
    float pos = Audio_GetTrackPos(id);
    EXPECT_GT(pos, 0.25f);
    EXPECT_LE(pos, 0.35f + 1e-4f);
    EXPECT_EQ(Audio_GetTrackPos(999999), 0.0f);
}

TEST_F(VoiceTest, PauseAndResume)
{
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440));
    int32_t a = Audio_PlaySoundSimple(sound, 1, 1);
    int32_t b = Audio_PlaySoundSimple(sound, 1, 1);
    Audio_PauseSound(a);
    EXPECT_TRUE(Audio_IsPaused(a));
    EXPECT_FALSE(Audio_IsPaused(b));
    EXPECT_TRUE(Audio_IsPlaying(a));
    Audio_PauseAll();
    EXPECT_TRUE(Audio_IsPaused(b));
    // Resuming by the sound's index reaches the voices playing it, so a goes on although it was
    // paused by its own id. A paused voice still counts as playing.
    Audio_ResumeSound(sound);
    EXPECT_FALSE(Audio_IsPaused(a));
    EXPECT_FALSE(Audio_IsPaused(sound));
}

TEST_F(VoiceTest, ExistenceByRange)
{
    int32_t sound = AddWavSound(SineWav(48000, 480, 440));
    EXPECT_TRUE(Audio_Exists(sound));
    // These two exist by their range alone, as nothing was made with either number; a sound index
    // is checked against the table.
    EXPECT_TRUE(Audio_Exists(250000));
    EXPECT_TRUE(Audio_Exists(350000));
    EXPECT_FALSE(Audio_Exists(150000));
    EXPECT_FALSE(Audio_Exists(sound + 1));
    EXPECT_FALSE(Audio_Exists(-1));
    EXPECT_EQ(Audio_GetName(150000), std::string("<undefined>"));
    EXPECT_EQ(Audio_GetName(350000), std::string("<undefined>"));
}

TEST_F(VoiceTest, FinishedVoicesAreReclaimed)
{
    int32_t sound = AddWavSound(SineWav(48000, 480, 440));
    int32_t id = Audio_PlaySoundSimple(sound, 1, 0);
    // The sound ends after 480 of these 2,400 frames. The test runs no tick, so the queries or the
    // next play must notice the end themselves.
    Pump(2400);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_FALSE(Audio_Exists(id));
    int32_t next = Audio_PlaySoundSimple(sound, 1, 0);
    EXPECT_EQ(Audio_State.voices.size(), 1u);
    EXPECT_TRUE(Audio_IsPlaying(next));
}

}  // namespace
