// The sound actions while the audio engine is on: they play, ask about and
// stop the audio engine's sounds.
#include "AudioFixture.h"
#include "Function/Function_Action.h"
#include "Functions/FunctionsFixture.h"

namespace {

// Takes the audio engine from its base and borrows the function calls from FunctionsFixture
// through static helpers, without running that fixture's own SetUp.
class ActionAudio : public AudioFixture
{
public:
    void SetUp() override
    {
        AudioFixture::SetUp();
        Function_Clear();
        FunctionsFixture::ForgetErrors();
        InitFunctions_Action();
    }
    void TearDown() override
    {
        // The function table is emptied while the engine still exists; the base takes the engine
        // down last.
        Function_Clear();
        Error_Reset();
        AudioFixture::TearDown();
    }
    static double Do(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = FunctionsFixture::Call(name, args);
        // -1 keeps an undefined answer apart from a real 0.
        const double d = r.Kind() == RValueKind::Number ? r.val : -1;
        RValue_Free(&r);
        return d;
    }
};

TEST_F(ActionAudio, PlayAskAndStopAnAudioEngineSound)
{
    const int32_t sound = AddWavSound(SineWav(48000, 48000, 440));
    // Asked before playing as well, so that the 1 below must come from action_sound.
    EXPECT_EQ(Do("action_if_sound", {RValue_Real(sound)}), 0);
    Do("action_sound", {RValue_Real(sound), RValue_Real(1)});
    EXPECT_EQ(Do("action_if_sound", {RValue_Real(sound)}), 1);
    Do("action_end_sound", {RValue_Real(sound)});
    EXPECT_EQ(Do("action_if_sound", {RValue_Real(sound)}), 0);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
}

}  // namespace
