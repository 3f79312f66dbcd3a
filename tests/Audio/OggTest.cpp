// Ogg Vorbis decoding and streamed voices: the decoder over memory, damaged
// files, looping without a gap through the mixer, and voices released when
// their stream ends or cannot open.
#include "AudioFixture.h"
#include "IO/LoadSave.h"
#include "host/libs/Lazy.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>

namespace {

using namespace mixer;

// The whole stream decoded in one go.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& ogg, int* channels, int* rate)
{
    OggStream stream;
    EXPECT_EQ(stream.Open(ogg.data(), uint32_t(ogg.size())), 0);
    *channels = stream.Channels();
    *rate = stream.Rate();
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

class OggTest : public AudioFixture
{
};

TEST(OggStreamTest, FixturesDecodeWithTheirRateChannelsAndLength)
{
    struct Case
    {
        const char* file;
        int channels, rate;
        int64_t frames;
    };
    for (Case c : {Case{"sine_mono_48k.ogg", 1, 48000, 24000}, Case{"sine_stereo_44k.ogg", 2, 44100, 44100}}) {
        std::vector<uint8_t> ogg = ReadFixture(c.file);
        ASSERT_FALSE(ogg.empty()) << c.file;
        OggStream stream;
        ASSERT_EQ(stream.Open(ogg.data(), uint32_t(ogg.size())), 0);
        EXPECT_EQ(stream.Channels(), c.channels);
        EXPECT_EQ(stream.Rate(), c.rate);
        EXPECT_EQ(stream.PcmTotal(), c.frames);
        int channels = 0, rate = 0;
        EXPECT_EQ(int64_t(DecodeAll(ogg, &channels, &rate).size()), c.frames * c.channels);
    }
}

// The reference Vorbis library names its functions as the decoder does, and
// a program that links a library which brings it in (SDL2 through PulseAudio
// and libsndfile, on Debian) has it in the global scope before the decoder is
// loaded. The decoder's calls into itself must still reach its own functions.
TEST(OggStreamTest, DecodesWhenTheReferenceLibraryWasLoadedFirst)
{
    if (!host::lazy::kOwnNamesFirst) GTEST_SKIP() << "the sanitizers' runtime refuses a library bound to itself first";
    // The decoder resolves its names when it is loaded: once only, in a process.
    if (void* decoder = dlopen("libvorbisidec.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(decoder);
        GTEST_SKIP() << "an earlier test of this process loaded the decoder (run this test alone)";
    }
    void* reference = dlopen("libvorbis.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (reference == nullptr) GTEST_SKIP() << "libvorbis.so.0 is not installed";
    std::vector<uint8_t> ogg = ReadFixture("sine_stereo_44k.ogg");
    ASSERT_FALSE(ogg.empty());
    int channels = 0, rate = 0;
    const std::vector<int16_t> pcm = DecodeAll(ogg, &channels, &rate);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    ASSERT_EQ(pcm.size(), size_t(44100 * 2));
    // A tone at half of full scale.
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 8000);
}

TEST(OggStreamTest, DamagedStreamsAreRefusedOrEndWithoutACrash)
{
    std::vector<uint8_t> ogg = ReadFixture("sine_stereo_44k.ogg");
    ASSERT_GT(ogg.size(), 200u);
    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back({});                                                    // empty
    damaged.push_back(std::vector<uint8_t>(ogg.begin(), ogg.begin() + 40));   // cut in the first page
    damaged.push_back(std::vector<uint8_t>(ogg.begin(), ogg.begin() + 120));  // cut in the headers
    std::vector<uint8_t> flipped = ogg;
    for (size_t i = 0; i < flipped.size(); i += 37)
        flipped[i] ^= 0x5A;
    damaged.push_back(flipped);
    std::vector<uint8_t> noise(4096);
    uint32_t seed = 7;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    damaged.push_back(noise);
    for (size_t i = 0; i < damaged.size(); ++i) {
        OggStream stream;
        int error = stream.Open(damaged[i].data(), uint32_t(damaged[i].size()));
        EXPECT_NE(error, 0) << i;
        EXPECT_FALSE(stream.IsOpen());
    }
    // Damage after the headers, or a cut in the audio: refused, or it decodes
    // what it can and ends.
    std::vector<uint8_t> tail = ogg;
    for (size_t i = tail.size() / 2; i < tail.size(); i += 11)
        tail[i] ^= 0xFF;
    std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + ogg.size() * 2 / 3);
    for (const auto* bytes : {&tail, &cut}) {
        OggStream stream;
        if (stream.Open(bytes->data(), uint32_t(bytes->size())) != 0) continue;
        char buffer[4096];
        int reads = 0;
        while (stream.Read(buffer, sizeof buffer) != 0 && reads < 10000)
            ++reads;
        EXPECT_LT(reads, 10000);
    }
}

TEST_F(OggTest, DamagedOggIsNotDecompressed)
{
    std::vector<uint8_t> ogg = ReadFixture("sine_mono_48k.ogg");
    ogg.resize(100);
    CAudioSound sound;
    sound.name = "cut";
    sound.compressedData = ogg.data();
    sound.compressedSize = uint32_t(ogg.size());
    EXPECT_EQ(DecompressOgg(&sound), 0u);
    EXPECT_NE(harness.Output().find("opening ogg stream for cut"), std::string::npos);
}

TEST_F(OggTest, ChannelsAreSharedOutBySourceIndex)
{
    SOggChannel* c = g_OggAudio.FindChannel(77, -1);
    EXPECT_EQ(c, nullptr);  // its thread has not started
    int32_t sound = AddOggSound("sine_mono_48k.ogg", false);
    ASSERT_GE(g_OggAudio.PlaySound(77, Audio_State.sounds[size_t(sound)].get(), false, 0.0f, 1, -1), 0);
    c = g_OggAudio.FindChannel(77, -1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->voiceSlot, 77);
    EXPECT_EQ(g_OggAudio.threads[1]->channels.size(), 32u);
    EXPECT_EQ(g_OggAudio.threads[1]->channels[19].get(), c);
    g_OggAudio.StopVoice(77);
    Ogg_ServiceAll();
    EXPECT_FALSE(c->active);
}

// A channel gets its record, buffers and block when first asked to play;
// before that, a stop or a seek sent to it leaves nothing behind, and its
// first play starts at the stream's beginning.
TEST_F(OggTest, ChannelsAreMadeWhenFirstPlayed)
{
    int32_t sound = AddOggSound("sine_mono_48k.ogg", false);
    CAudioSound* s = Audio_State.sounds[size_t(sound)].get();
    ASSERT_GE(g_OggAudio.PlaySound(77, s, false, 0.0f, 1, -1), 0);
    const SOggThread& t = *g_OggAudio.threads[1];
    ASSERT_EQ(t.channels.size(), 32u);
    for (size_t i = 0; i < t.channels.size(); ++i)
        EXPECT_EQ(t.channels[i] != nullptr, i == 19) << i;

    // Source 81 is thread 1's channel 20, which has never played.
    g_OggAudio.StopVoice(81);
    g_OggAudio.SeekVoice(81, 0.25f);
    Ogg_ServiceAll();
    EXPECT_EQ(g_OggAudio.FindChannel(81, -1), nullptr);

    ASSERT_EQ(g_OggAudio.PlaySound(81, s, false, 0.0f, 1, -1), 20);
    SOggChannel* c = g_OggAudio.FindChannel(81, -1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->voiceSlot, 81);
    EXPECT_EQ(c->source, Audio_State.sources[81]);
    SOggChannel* first = g_OggAudio.FindChannel(77, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(c->buffers[0], c->buffers[1]);
    for (uint32_t b : c->buffers) {
        EXPECT_NE(b, 0u);
        EXPECT_NE(b, first->buffers[0]);
        EXPECT_NE(b, first->buffers[1]);
    }
    Ogg_ServiceAll();
    EXPECT_EQ(c->state, 1);
    // Two fills of 16-bit mono from the first frame.
    EXPECT_EQ(c->stream.PcmTell(), 2 * kOggFillSize / 2);
    ALint queued = 0;
    alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 2);
}

// Plays a looping stream through the mixer at the output's own rate (so every
// output frame is one input frame) and checks that the left channel is the
// decoded stream over and over, with no gap or repeat at the loop point.
void CheckLoopWithoutGap(OggTest& t, bool fromFile)
{
    int channels = 0, rate = 0;
    std::vector<int16_t> pcm = DecodeAll(ReadFixture("sine_mono_48k.ogg"), &channels, &rate);
    ASSERT_EQ(channels, 1);
    ASSERT_EQ(rate, 48000);
    int32_t sound = t.AddOggSound("sine_mono_48k.ogg", fromFile);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    ASSERT_GE(id, 400001);
    const int kBlock = 480;
    const size_t kTotal = pcm.size() * 5 / 2;  // two and a half loops
    while (t.memory.Samples16().size() / 2 < kTotal + 2 * kBlock) {
        Ogg_ServiceAll();
        t.Pump(kBlock);
        t.Tick(10000);
    }
    EXPECT_TRUE(Audio_IsPlaying(id));
    std::vector<int16_t> out = t.memory.Samples16();
    // The stream starts part-way into a block: find its first frame.
    size_t first = 0;
    while (first < out.size() / 2 && out[2 * first] == 0)
        ++first;
    size_t lead = 0;
    while (lead < pcm.size() && pcm[lead] == 0)
        ++lead;
    ASSERT_GE(first, lead);
    first -= lead;
    // The scale of the pan, from the largest sample of the first loop.
    size_t peak = size_t(std::max_element(pcm.begin(), pcm.end()) - pcm.begin());
    double scale = double(out[2 * (first + peak)]) / pcm[peak];
    ASSERT_GT(scale, 0.3);
    int mismatches = 0;
    for (size_t i = 0; i < kTotal; ++i) {
        double expected = pcm[i % pcm.size()] * scale;
        if (std::abs(out[2 * (first + i)] - expected) > 2.0 && ++mismatches < 5)
            ADD_FAILURE() << "frame " << i << " (loop " << i / pcm.size() << ", at " << i % pcm.size()
                          << "): " << out[2 * (first + i)] << " for " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(OggTest, LoopingCompressedStreamHasNoGap) { CheckLoopWithoutGap(*this, false); }

TEST_F(OggTest, LoopingStreamFromFileHasNoGap) { CheckLoopWithoutGap(*this, true); }

TEST_F(OggTest, VoiceIsReleasedAtTheStreamsEnd)
{
    int32_t sound = AddOggSound("sine_mono_48k.ogg", true);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 0);
    CAudioVoice* v = Voice(id);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(Audio_IsPlaying(id));
    int passes = 0;
    while (v->inUse && passes++ < 200) {
        Ogg_ServiceAll();
        Pump(960);
        Tick(20000);
    }
    // 24000 frames in blocks of 960: about 25 passes, plus the two buffers' lead.
    EXPECT_LT(passes, 40);
    EXPECT_FALSE(v->inUse);
    EXPECT_FALSE(Audio_IsPlaying(id));
    SOggChannel* c = g_OggAudio.FindChannel(v->sourceIndex, -1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state, 0);
}

TEST_F(OggTest, StreamWhoseFileDoesNotOpenReleasesItsVoice)
{
    std::string missing = FixturePath("no_such_file.ogg");
    std::string notOgg = FixturePath("not_an_ogg.ogg");
    {
        FILE* f = std::fopen(notOgg.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not an Ogg Vorbis file", f);
        std::fclose(f);
    }
    for (const std::string& path : {missing, notOgg}) {
        auto s = std::make_unique<CAudioSound>();
        s->name = path;
        s->streamed = s->compressed = true;
        s->resolvedPath = path;
        int32_t sound = AddSound(std::move(s));
        int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
        CAudioVoice* v = Voice(id);
        ASSERT_NE(v, nullptr) << path;
        Tick();
        EXPECT_FALSE(v->inUse) << path;
        EXPECT_FALSE(Audio_IsPlaying(id)) << path;
    }
    std::string out = harness.Output();
    EXPECT_NE(out.find("Could not open Ogg file " + missing), std::string::npos) << out;
    EXPECT_NE(out.find("ov_open error"), std::string::npos) << out;
    std::remove(notOgg.c_str());
}

TEST_F(OggTest, StreamTrackPositionAndLength)
{
    int32_t sound = AddOggSound("sine_stereo_44k.ogg", false);
    EXPECT_FLOAT_EQ(Audio_SoundLength(sound), 1.0f);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    for (int i = 0; i < 10; ++i) {
        Ogg_ServiceAll();
        Pump(4800);
        Tick(100000);
    }
    // 48,000 output frames at 44.1 kHz in: about 1.09 s, so once round the loop.
    float pos = Audio_GetTrackPos(id);
    EXPECT_GT(pos, 0.0f);
    EXPECT_LT(pos, 1.0f);
}

TEST_F(OggTest, AStreamStoppedAtOnceNoLongerPlaysWhileItsThreadLetsGo)
{
    int32_t sound = AddOggSound("sine_mono_48k.ogg", true);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    CAudioVoice* v = Voice(id);
    ASSERT_NE(v, nullptr);
    Ogg_ServiceAll();
    EXPECT_TRUE(Audio_IsPlaying(id));
    // What a room's or the game's end does; the decoding thread has not run since.
    Audio_StopAll(true);
    EXPECT_TRUE(v->inUse);
    EXPECT_FALSE(Audio_IsPlaying(id));
    EXPECT_FALSE(Audio_IsPlaying(sound));
    Ogg_ServiceAll();
    Tick();
    EXPECT_FALSE(Audio_IsPlaying(id));
}

TEST_F(OggTest, DecodingThreadsServeStreamsOnTheirOwn)
{
    g_OggAudio.manualThreads = false;
    int32_t sound = AddOggSound("sine_mono_48k.ogg", true);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    CAudioVoice* v = Voice(id);
    ASSERT_NE(v, nullptr);
    bool heard = false;
    for (int i = 0; i < 400 && !heard; ++i) {
        Thread_Sleep(5);
        Pump(480);
        std::vector<uint8_t> block = memory.LastBlock();
        heard = std::any_of(block.begin(), block.end(), [](uint8_t b) { return b != 0; });
    }
    EXPECT_TRUE(heard);
    Audio_StopVoice(v, true);
    for (int i = 0; i < 400 && v->inUse; ++i) {
        Thread_Sleep(5);
        Tick();
    }
    EXPECT_FALSE(v->inUse);
    EXPECT_FALSE(Audio_IsPlaying(id));
}

// A decoding thread sleeps until the mixer finishes one of its buffers: with
// its unsignalled sleep made longer than the test, every refill of a stream
// played well past its first two buffers comes from the mixer's signal.
TEST_F(OggTest, DecodingThreadRefillsWhenTheMixerFinishesABuffer)
{
    g_OggAudio.manualThreads = false;
    g_OggAudio.idleWaitMs = 600000;
    int32_t sound = AddOggSound("sine_mono_48k.ogg", false);
    int32_t id = Audio_PlaySoundSimple(sound, 1, 1);
    CAudioVoice* v = Voice(id);
    ASSERT_NE(v, nullptr);
    const ALuint source = SourceOfVoice(v);
    auto queued = [&] {
        ALint n = 0;
        alGetSourcei(source, AL_BUFFERS_QUEUED, &n);
        return n;
    };
    // Started on the play command's signal: two buffers queued, playing.
    for (int i = 0; i < 2000 && (queued() < 2 || SourceState(v) != AL_PLAYING); ++i)
        Thread_Sleep(1);
    ASSERT_EQ(queued(), 2);
    SOggChannel* c = g_OggAudio.FindChannel(v->sourceIndex, -1);
    ASSERT_NE(c, nullptr);
    // 16 KB of 16-bit mono is 8192 frames: eight buffers' worth, in blocks,
    // each block once the thread has refilled whatever the last one finished
    // (the mixer here runs far faster than the clock).
    for (int frames = 1024; frames <= 8 * 8192; frames += 1024) {
        Pump(1024);
        ASSERT_EQ(SourceState(v), AL_PLAYING) << "ran dry after " << frames << " frames";
        ALint processed = 1;
        for (int i = 0; i < 2000; ++i) {
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            if (processed == 0 && queued() == 2) break;
            Thread_Sleep(1);
        }
        ASSERT_EQ(processed, 0) << "no refill after " << frames << " frames";
        ASSERT_EQ(queued(), 2);
    }
    // Eight buffers played (less a late start's few frames): seven refills at least.
    EXPECT_GE(c->refillCount.load(), 7);
    EXPECT_EQ(SourceState(v), AL_PLAYING);
    Audio_StopVoice(v, true);
    for (int i = 0; i < 2000 && v->inUse; ++i) {
        Thread_Sleep(1);
        Tick();
    }
    EXPECT_FALSE(v->inUse);
    g_OggAudio.idleWaitMs = kOggIdleWaitMs;
}

TEST_F(OggTest, StreamsMadeFromFilesAndDestroyed)
{
    LoadSave_AddAllowedPath(LoadSaveList::Read, FixturePath("").c_str(), true);
    std::string path = FixturePath("sine_mono_48k.ogg");
    int32_t stream = Audio_CreateStream(path.c_str());
    ASSERT_EQ(stream, 300000) << harness.Output();
    EXPECT_EQ(Audio_GetType(stream), 1);
    EXPECT_FLOAT_EQ(Audio_SoundLength(stream), 0.5f);
    int32_t id = Audio_PlaySoundSimple(stream, 1, 1);
    Tick();
    Pump(480);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    EXPECT_EQ(Audio_GetSound(stream), nullptr);
    EXPECT_EQ(Audio_DestroyStream(stream), -1);
    // The record goes once its channel has let go.
    Tick();
    Tick();
    EXPECT_EQ(Audio_State.streams[0], nullptr);
    EXPECT_FALSE(Audio_IsPlaying(id));
    // Its slot is taken again.
    EXPECT_EQ(Audio_CreateStream(path.c_str()), 300000);
    LoadSave_Reset();

    EXPECT_EQ(Audio_CreateStream("no_such_stream.ogg"), -1);
    EXPECT_NE(harness.Output().find("audio_create_stream : could not file file 'no_such_stream.ogg'"),
              std::string::npos);
    EXPECT_EQ(Audio_DestroyStream(12), -1);
}

}  // namespace
