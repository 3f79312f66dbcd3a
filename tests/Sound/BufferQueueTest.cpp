// Sounds that play game buffers in place, and play queues: the clamps and
// checks of a buffer sound, its hold on the game buffer, and the playback
// events of a queue's finished and shut-down buffers.
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Error.h"
#include "SoundGame.h"

namespace {

using soundgame::g_events;

constexpr int kU8 = 1, kS16 = 4;
constexpr int kMono = 0, kStereo = 1, k3D = 2;

class BufferQueueTest : public SoundGame
{
protected:
    void SetUp() override
    {
        SoundGame::SetUp();
        ASSERT_TRUE(StartGame()) << Output();
    }
    // A game buffer of `used` bytes of a quiet ramp.
    static int GameBuffer(int used, int size = -1)
    {
        int id = Buffer_Create(size < 0 ? used : size, 0, 1);
        IBuffer* b = Buffer_GetById(id);
        for (int i = 0; i < used; ++i)
            b->Data()[i] = uint8_t(i * 7);
        b->SetUsedSize(used);
        return id;
    }
    static double Create(int buffer, int format, int rate, int offset, int length, int channels)
    {
        return Real("audio_create_buffer_sound",
                    {Num(buffer), Num(format), Num(rate), Num(offset), Num(length), Num(channels)});
    }
};

TEST_F(BufferQueueTest, BufferSoundLengthsAndRateClamps)
{
    struct Case
    {
        int used, format, rate, offset, length, channels;
        float seconds;
        int soundChannels;
    };
    const Case cases[] = {
        {1000, kU8, 500, 0, 0, kMono, 1.0f, 1},         // 500 Hz plays at 1000 Hz
        {96000, kU8, 96000, 0, 0, kMono, 2.0f, 1},      // 96000 Hz plays at 48000 Hz
        {1000, kU8, 1000, 100, 0, kMono, 0.9f, 1},      // length 0: the rest after the offset
        {1000, kU8, 1000, -50, 500, kMono, 0.5f, 1},    // a negative offset is 0
        {176400, kS16, 44100, 0, 0, kStereo, 1.0f, 2},  // 16-bit stereo: 4 bytes a frame
        {32000, kS16, 16000, 0, 0, k3D, 1.0f, 1},       // audio_3d plays mono
        {2000, kU8, 1000, 0, 2000, kStereo, 1.0f, 2},   // 8-bit stereo: 2 bytes a frame
    };
    for (const Case& c : cases) {
        int buffer = GameBuffer(c.used);
        int32_t id = int32_t(Create(buffer, c.format, c.rate, c.offset, c.length, c.channels));
        ASSERT_GE(id, 100000) << c.used << " " << c.rate << Output();
        EXPECT_FLOAT_EQ(Audio_SoundLength(id), c.seconds) << c.used << " " << c.rate;
        EXPECT_EQ(Audio_GetSound(id)->channels, c.soundChannels);
        EXPECT_EQ(Real("audio_free_buffer_sound", {Num(id)}), 1);
    }
    EXPECT_EQ(Real("audio_free_buffer_sound", {Num(100000)}), 0);
}

TEST_F(BufferQueueTest, BadRangesFormatsAndBuffersAreRefused)
{
    int buffer = GameBuffer(1000);
    harness.ClearCaptured();
    EXPECT_EQ(Create(buffer, kU8, 1000, 100, 1000, kMono), -1);
    EXPECT_NE(Output().find("audio_create_buffer_sound: not enough data in buffer to create sound with offset 100 "
                            "length 1000"),
              std::string::npos);
    // The sum is taken in 64 bits: it cannot wrap round to a small number.
    EXPECT_EQ(Create(buffer, kU8, 1000, 0x7FFFFFFF, 0x7FFFFFFF, kMono), -1);
    EXPECT_EQ(Create(buffer, kU8, 1000, 10, -20, kMono), -1);
    EXPECT_EQ(Create(buffer, 5, 1000, 0, 0, kMono), -1);
    EXPECT_EQ(Create(buffer, kU8, 1000, 0, 0, 3), -1);
    harness.ClearCaptured();
    EXPECT_EQ(Create(99, kU8, 1000, 0, 0, kMono), -1);
    EXPECT_NE(Output().find("audio_create_buffer_sound: Invalid buffer id: 99\n"), std::string::npos);
    EXPECT_EQ(Create(GameBuffer(0, 64), kU8, 1000, 0, 0, kMono), -1);
    EXPECT_NE(Output().find("is empty\n"), std::string::npos);
    // An odd byte count is no whole number of 16-bit samples: the mixer refuses it.
    EXPECT_EQ(Create(buffer, kS16, 1000, 0, 999, kMono), -1);
    EXPECT_NE(Output().find("can't create buffer from this data"), std::string::npos);
    // No failed attempt left a record behind.
    for (auto& s : Audio_State.bufferSounds)
        EXPECT_EQ(s, nullptr);
}

TEST_F(BufferQueueTest, TheGameBufferIsHeldWhileTheSoundExists)
{
    int buffer = GameBuffer(1000);
    std::vector<int32_t> ids;
    for (int i = 0; i < 17; ++i)
        ids.push_back(int32_t(Create(buffer, kU8, 8000, 0, 0, kMono)));
    EXPECT_EQ(ids.front(), 100000);
    EXPECT_EQ(ids.back(), 100016);
    EXPECT_EQ(Audio_State.bufferSounds.size(), 32u);
    EXPECT_EQ(Buffer_GetById(buffer)->RefCount(), 17);

    int32_t voice = Audio_PlaySoundSimple(ids[0], 1, 1);
    ASSERT_GT(voice, 0);

    // Neither resized nor deleted under the sounds (the refused delete is a
    // runtime error, which ends the game; the engine calls below still answer).
    EXPECT_FALSE(Buffer_GetById(buffer)->Resize(10));
    EXPECT_EQ(Buffer_GetById(buffer)->Size(), 1000);
    Call("buffer_delete", {Num(buffer)});
    EXPECT_NE(Buffer_GetById(buffer), nullptr);
    EXPECT_NE(Output().find("Cannot delete buffer, it's in use by 17 others"), std::string::npos) << Output();
    for (int32_t id : ids)
        EXPECT_EQ(Real("audio_free_buffer_sound", {Num(id)}), 1);
    EXPECT_FALSE(Audio_IsPlaying(voice));  // stopped with its sound
    EXPECT_EQ(Buffer_GetById(buffer)->RefCount(), 0);
    Call("buffer_delete", {Num(buffer)});
    EXPECT_EQ(Buffer_GetById(buffer), nullptr);
}

TEST_F(BufferQueueTest, FinishedQueueBuffersComeBackOneEventEach)
{
    int32_t queue = int32_t(Real("audio_create_play_queue", {Num(kS16), Num(8000), Num(kMono)}));
    EXPECT_EQ(queue, 200000);
    std::vector<int> buffers = {GameBuffer(160), GameBuffer(160), GameBuffer(160)};
    int32_t voice = -1;
    for (int b : buffers)
        voice = int32_t(Real("audio_queue_sound", {Num(queue), Num(b), Num(0), Num(0)}));
    EXPECT_GT(voice, 400000);
    EXPECT_FALSE(Audio_IsPlaying(queue));  // nothing sounds until the queue is played
    ASSERT_GT(Audio_PlaySoundSimple(queue, 1, 0), 0);
    EXPECT_EQ(Audio_PlaySoundSimple(queue, 1, 0), -1);  // already playing
    ASSERT_TRUE(memory.Pump(2400));
    harness.RunFrames(2);
    const std::string q = "74 queue_id=200000 buffer_id=";
    EXPECT_EQ(g_events, (std::vector<std::string>{q + std::to_string(buffers[0]) + " queue_shutdown=0",
                                                  q + std::to_string(buffers[1]) + " queue_shutdown=0",
                                                  q + std::to_string(buffers[2]) + " queue_shutdown=0"}));
    for (auto& s : Audio_State.bufferSounds)
        EXPECT_EQ(s, nullptr);
    for (int b : buffers)
        EXPECT_EQ(Buffer_GetById(b)->RefCount(), 0);
    EXPECT_EQ(Real("audio_free_play_queue", {Num(queue)}), 1);
    EXPECT_EQ(Real("audio_free_play_queue", {Num(queue)}), 0);
}

TEST_F(BufferQueueTest, FreeingAQueueReportsWhatWasStillQueued)
{
    int32_t queue = int32_t(Real("audio_create_play_queue", {Num(kU8), Num(96000), Num(kStereo)}));
    EXPECT_EQ(Audio_GetSound(queue)->sampleRate, 48000);
    int a = GameBuffer(200), b = GameBuffer(200);
    Real("audio_queue_sound", {Num(queue), Num(a), Num(0), Num(0)});
    Real("audio_queue_sound", {Num(queue), Num(b), Num(0), Num(100)});
    g_events.clear();
    EXPECT_EQ(Real("audio_free_play_queue", {Num(queue)}), 1);
    harness.RunFrames(1);
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"74 queue_id=200000 buffer_id=" + std::to_string(a) + " queue_shutdown=1",
                                        "74 queue_id=200000 buffer_id=" + std::to_string(b) + " queue_shutdown=1"}));
    EXPECT_EQ(Buffer_GetById(a)->RefCount(), 0);
    EXPECT_EQ(Buffer_GetById(b)->RefCount(), 0);
}

TEST_F(BufferQueueTest, StoppingAPlayingQueueShutsItsBuffersDown)
{
    int32_t queue = int32_t(Real("audio_create_play_queue", {Num(kS16), Num(8000), Num(kMono)}));
    int a = GameBuffer(1600), b = GameBuffer(1600);
    Real("audio_queue_sound", {Num(queue), Num(a), Num(0), Num(0)});
    Real("audio_queue_sound", {Num(queue), Num(b), Num(0), Num(0)});
    ASSERT_GT(Audio_PlaySoundSimple(queue, 1, 0), 0);
    ASSERT_TRUE(memory.Pump(480));  // a tenth of the first buffer
    Audio_StopSound(queue);
    harness.RunFrames(4);  // the fade-out stop ends the voice on its third tick
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"74 queue_id=200000 buffer_id=" + std::to_string(a) + " queue_shutdown=1",
                                        "74 queue_id=200000 buffer_id=" + std::to_string(b) + " queue_shutdown=1"}));
}

TEST_F(BufferQueueTest, QueueChecks)
{
    EXPECT_EQ(Real("audio_create_play_queue", {Num(kS16), Num(8000), Num(7)}), -1);
    EXPECT_EQ(Real("audio_create_play_queue", {Num(2), Num(8000), Num(kMono)}), -1);
    harness.ClearCaptured();
    EXPECT_EQ(Real("audio_queue_sound", {Num(200005), Num(0), Num(0), Num(0)}), -1);
    EXPECT_NE(Output().find("audio_queue_buffer_sound : Invalid queue id: 200005\n"), std::string::npos);
    int32_t queue = int32_t(Real("audio_create_play_queue", {Num(kS16), Num(8000), Num(kMono)}));
    EXPECT_EQ(Real("audio_queue_sound", {Num(queue), Num(77), Num(0), Num(0)}), -1);
    EXPECT_NE(Output().find("audio_queue_buffer_sound : Invalid buffer sound id: -1\n"), std::string::npos);
}

}  // namespace
