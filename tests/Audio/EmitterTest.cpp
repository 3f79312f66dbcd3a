// Emitters, the listener, listener masks and the falloff models.
#include "AudioFixture.h"

namespace {

using namespace mixer;

// Adds nothing to the fixture; the class gives these tests their own suite name, and each test
// still starts from a freshly set up engine.
class EmitterTest : public AudioFixture
{
};

TEST_F(EmitterTest, EmittersAreNumberedAndReusedWithTheirDefaults)
{
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    EXPECT_EQ(Audio_CreateEmitter(), 2);
    // The table already has eight slots after three creations, while the count covers just the
    // emitters in use.
    EXPECT_EQ(Audio_State.emitters.size(), 8u);
    EXPECT_EQ(Audio_CountEmitters(), 3);
    Audio_EmitterPosition(1, 10, 20, 30);
    Audio_EmitterGain(1, 0.25);
    Audio_EmitterGain(1, -0.5);  // ignored
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(1), 0.25f);
    Audio_FreeEmitter(1);
    EXPECT_FALSE(Audio_EmitterExists(1));
    // The freed slot 1 is handed out again before the untouched slot 3, and its position, gain and
    // pitch are back at their defaults.
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    float position[3];
    Audio_EmitterGetPosition(position, 1);
    EXPECT_EQ(position[0], 0.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(1), 1.0f);
    EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(1), 1.0f);
    // Getters of bad indexes give their defaults.
    EXPECT_EQ(Audio_EmitterGetGain(99), 0.0f);
    EXPECT_EQ(Audio_EmitterGetPitch(-1), 1.0f);
    // Index 5 lies inside the eight-slot table but was not created; its mask reads as bit zero
    // alone.
    EXPECT_EQ(Audio_EmitterGetListenerMask(5), 1u);
}

TEST_F(EmitterTest, EmitterPitchAndGainReachTheirVoices)
{
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440), 0.5f);
    Audio_SoundPitch(sound, 1.5f);
    int32_t e = Audio_CreateEmitter();
    int32_t id = Audio_PlaySound(e, sound, 1, 1);
    CAudioVoice* v = Voice(id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->emitter, Audio_State.emitters[size_t(e)].get());
    Audio_EmitterPitch(e, 2.0);
    ALfloat pitch = 0;
    alGetSourcef(SourceOfVoice(v), AL_PITCH, &pitch);
    // The sound's 1.5 times the emitter's 2.0. The source is read with no tick in between, so
    // setting the pitch must reach playing voices at once.
    EXPECT_FLOAT_EQ(pitch, 3.0f);
    Audio_EmitterGain(e, 0.5);
    Tick();
    Pump(480);
    ALfloat gain = 0;
    alGetSourcef(SourceOfVoice(v), AL_GAIN, &gain);
    // The sound's 0.5 times the emitter's 0.5, read after a tick and some mixing.
    EXPECT_FLOAT_EQ(gain, 0.25f);
    Audio_EmitterPosition(e, 3, 4, 5);
    Tick();
    // Inactive emitters play nothing.
    Audio_FreeEmitter(e);
    // A freed emitter and an index that was not created are both refused with -1, so no voice id
    // is given out.
    EXPECT_EQ(Audio_PlaySound(e, sound, 0, 1), -1);
    EXPECT_EQ(Audio_PlaySound(42, sound, 0, 1), -1);
    Tick();
    Tick();
    // The voice faded out and ended; the emitter's tick drops it.
    EXPECT_FALSE(v->inUse);
    EXPECT_EQ(v->emitter, nullptr);
}

TEST_F(EmitterTest, FalloffModelsMapToDistanceModels)
{
    struct Case
    {
        int32_t model, distanceModel;
    };
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440));
    // From 1 up, each odd model is the plain form of a curve and the even one after it the clamped
    // form; 0 turns falloff off.
    for (Case c : {Case{0, AL_NONE}, Case{1, AL_INVERSE_DISTANCE}, Case{2, AL_INVERSE_DISTANCE_CLAMPED},
                   Case{3, AL_LINEAR_DISTANCE}, Case{4, AL_LINEAR_DISTANCE_CLAMPED}, Case{5, AL_EXPONENT_DISTANCE},
                   Case{6, AL_EXPONENT_DISTANCE_CLAMPED}}) {
        Audio_SetFalloffModel(c.model);
        EXPECT_EQ(Audio_GetFalloffDistanceModel(), c.distanceModel) << c.model;
        int32_t id = Audio_PlaySoundAt(sound, 10, 0, 0, 1, 100, 1, 0, 1);
        // Starts at a value that no case expects, so a query that writes nothing cannot pass, even
        // for AL_NONE.
        ALint model = -2;
        alGetSourcei(SourceOfVoice(Voice(id)), AL_DISTANCE_MODEL, &model);
        EXPECT_EQ(model, c.distanceModel) << c.model;
    }
    // Drops earlier output, so the two searches below find only what model 9 causes.
    harness.ClearCaptured();
    Audio_SetFalloffModel(9);
    EXPECT_NE(harness.Output().find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
    // The unknown model is reported when set, reads back as -1, and is reported again by the next
    // positioned play.
    EXPECT_EQ(Audio_GetFalloffDistanceModel(), -1);
    Audio_PlaySoundAt(sound, 10, 0, 0, 1, 100, 1, 0, 1);
    EXPECT_NE(harness.Output().find("Audio falloff is an unknown model\n"), std::string::npos);
}

TEST_F(EmitterTest, ListenerMaskWithoutBitZeroIsSilentUntilSet)
{
    int32_t sound = AddWavSound(SineWav(48000, 4800, 440));
    // Set before the play, because the new voice takes its mask from the global one.
    Audio_SetListenerMask(2);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    EXPECT_EQ(Audio_SoundGetListenerMask(id), 2u);
    Pump(480);
    std::vector<uint8_t> block = memory.LastBlock();
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));
    // Changes the mask of the voice already playing; the next block must carry sound without a
    // restart.
    Audio_SoundSetListenerMask(id, 1);
    Pump(480);
    block = memory.LastBlock();
    EXPECT_FALSE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));
    // The checks above are EXPECTs, which do not leave the test, so the global mask is put back
    // even when one fails.
    Audio_SetListenerMask(1);
}

TEST_F(EmitterTest, ListenerAndMasterGain)
{
    EXPECT_EQ(Audio_GetListenerCount(), 1);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    EXPECT_EQ(Audio_GetListenerData(1), -1);
    Audio_SetMasterGain(0, -2.0);
    // A negative master gain reads back as 0, unlike a negative emitter gain, which leaves the old
    // value in place.
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    Audio_SetMasterGain(0, 0.5);
    EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0.5f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
    Audio_ListenerPosition(0, 1, 2, 3);
    Audio_ListenerPosition(1, 9, 9, 9);  // no such listener
    // Still 1 and not 9: the call for listener 1 must not land on listener 0.
    EXPECT_FLOAT_EQ(Audio_State.listener->x, 1.0f);
    Tick();
    EXPECT_EQ(Audio_CheckALError(nullptr), 0);
}

}  // namespace
