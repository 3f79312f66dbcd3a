// The mixer's API: the error word, source and buffer parameters, the queue,
// the state machine, names and reuse, the device queries and alutInit.
#include "MixerFixture.h"

#include <cmath>
#include <cstring>
#include <thread>

using namespace mixer;

namespace {

// GoogleTest groups these tests under this class's name. Tests that expect exact source names such
// as 1 and 2 rely on each test starting with a mixer that has handed out no names yet.
class MixerApiTest : public MixerFixture
{
};

TEST_F(MixerApiTest, ErrorWordIsReadOnceAndBelongsToItsThread)
{
    // Pitch fails with AL_INVALID_VALUE and the listener call with AL_INVALID_ENUM, so the code
    // read back shows which failure was kept. The OpenAL specification keeps the first error
    // instead, so callers used to that must check after each call.
    alSourcef(NewSource(), AL_PITCH, -1.0f);
    alListenerf(AL_POSITION, 1.0f);  // a later failure overwrites the first
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);

    // A failure on another thread stays that thread's.
    ALenum seenThere = 0;
    // The two threads fail with different codes, so each expected value can only come from its own
    // thread's failure, whichever runs first. The join must come before seenThere is read, or the
    // read would race with the write.
    std::thread other([&] {
        alListenerf(AL_GAIN, -1.0f);
        seenThere = alGetError();
    });
    alListenerf(AL_ORIENTATION, 1.0f);
    other.join();
    EXPECT_EQ(seenThere, AL_INVALID_VALUE);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

// The rows run in order on one source, so a refused row must read back what an earlier row left,
// or the default if none set that parameter.
TEST_F(MixerApiTest, SourcefChecksRangesAndKeepsTheOldValue)
{
    const ALuint s = NewSource();
    struct Case
    {
        ALenum parameter;
        float value;
        ALenum error;
        float readBack;  // through alGetSourcef
    };
    // Pitch 0 is accepted but reads back as 0.001, and the refused -1 after it still shows 0.001.
    // NAN needs a row of its own because every ordered comparison with it is false, so a plain
    // "less than zero" test would let it through. The refused 361 degrees leaves the default 360.
    const Case cases[] = {
        {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
        {AL_PITCH, -1.0f, AL_INVALID_VALUE, 0.001f},
        {AL_PITCH, 2.0f, AL_NO_ERROR, 2.0f},
        {AL_PITCH, NAN, AL_INVALID_VALUE, 2.0f},
        {AL_MIN_GAIN, 0.25f, AL_NO_ERROR, 0.25f},
        {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE, 0.25f},
        {AL_MAX_GAIN, -0.1f, AL_INVALID_VALUE, 1.0f},
        {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
        {AL_CONE_OUTER_ANGLE, 90.0f, AL_NO_ERROR, 90.0f},
        {AL_CONE_OUTER_GAIN, 0.5f, AL_NO_ERROR, 0.5f},
        {AL_REFERENCE_DISTANCE, 5.0f, AL_NO_ERROR, 5.0f},
        {AL_ROLLOFF_FACTOR, -1.0f, AL_INVALID_VALUE, 1.0f},
        {AL_MAX_DISTANCE, 100.0f, AL_NO_ERROR, 100.0f},
        {AL_SOURCE_DOPPLER_FACTOR, 1.5f, AL_INVALID_VALUE, 1.0f},
        {AL_SOURCE_DOPPLER_FACTOR, 0.5f, AL_NO_ERROR, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.parameter << " = " << c.value);
        alSourcef(s, c.parameter, c.value);
        EXPECT_EQ(alGetError(), c.error);
        // No row expects -1, so a getter that writes nothing fails the comparison.
        float got = -1.0f;
        alGetSourcef(s, c.parameter, &got);
        EXPECT_FLOAT_EQ(got, c.readBack);
    }
    // Looping is set through alSourcei; the float setter refuses the parameter even though 1.0
    // would be a sensible value.
    alSourcef(s, AL_LOOPING, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alSourcef(999, AL_GAIN, 0.5f);  // unknown name: nothing, no error
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Each call drops one fault from the call before, so the error code shows which check comes first.
// The first has a null pointer, an unknown name and a parameter with no integer form, and reports
// the pointer.
TEST_F(MixerApiTest, GettersCheckPointerThenNameThenParameter)
{
    const ALuint s = NewSource();
    alGetSourcei(999, AL_GAIN, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALint i = 0;
    // Unlike alSourcef, which ignores an unknown name silently, the getter reports it.
    alGetSourcei(999, AL_GAIN, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alGetSourcei(s, AL_GAIN, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(Geti(s, AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(Geti(s, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    // The integer getter truncates: 90.7 reads as 90, not 91.
    alSourcef(s, AL_CONE_OUTER_ANGLE, 90.7f);
    EXPECT_EQ(Geti(s, AL_CONE_OUTER_ANGLE), 90);
    float f = 0.0f;
    alGetSourcef(s, AL_LOOPING, &f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetBufferi(0, AL_SIZE, &i);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(MixerApiTest, GainReadsBackAfterTheNextMixedBlock)
{
    const ALuint s = NewSource();
    // One second of sound, so the source is still playing through both 64-frame pumps.
    const ALuint b = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(48000, 1000), 48000);
    alSourcei(s, AL_BUFFER, ALint(b));
    alSourcePlay(s);
    Pump(64);
    // While the source plays, the getter returns the gain last used in mixing, not the one last
    // requested. The new 0.5 therefore shows only after the second Pump; code that sets a gain and
    // reads it straight back gets the old value.
    alSourcef(s, AL_GAIN, 0.5f);
    float gain = 0.0f;
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
    Pump(64);
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
}

TEST_F(MixerApiTest, PauseResumesAndStopRestarts)
{
    const ALuint s = NewSource();
    const ALuint b = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(48000, 0), 48000);
    alSourcei(s, AL_BUFFER, ALint(b));
    EXPECT_EQ(State(s), AL_INITIAL);
    alSourcePlay(s);
    Pump(480);
    alSourcePause(s);
    EXPECT_EQ(State(s), AL_PAUSED);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
    Pump(480);  // a paused source does not move
    // Play on a paused source carries on from frame 480, while play on a stopped one, further
    // down, begins again at 0.
    alSourcePlay(s);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 480);
    Pump(480);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 960);
    alSourceStop(s);
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);  // offsets read 0 unless playing or paused
    alSourcePlay(s);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 0);
    EXPECT_EQ(Geti(s, AL_BUFFER), ALint(b));

    // Half a second at 48000 Hz is frame 24000. The seek shows at once, with no Pump in between,
    // unlike a gain change.
    alSourcef(s, AL_SEC_OFFSET, 0.5f);
    EXPECT_EQ(Geti(s, AL_SAMPLE_OFFSET), 24000);
    float seconds = 0.0f;
    alGetSourcef(s, AL_SEC_OFFSET, &seconds);
    EXPECT_FLOAT_EQ(seconds, 0.5f);
}

TEST_F(MixerApiTest, StopMakesEveryQueuedBufferUnqueueable)
{
    const ALuint s = NewSource();
    std::vector<int16_t> pcm(100, 0);
    ALuint bufs[3] = {NewBuffer(AL_FORMAT_MONO16, pcm, 48000), NewBuffer(AL_FORMAT_MONO16, pcm, 48000),
                      NewBuffer(AL_FORMAT_MONO16, pcm, 48000)};
    alSourceQueueBuffers(s, 3, bufs);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 3);
    // For a queue, AL_BUFFER reads the current entry, here the first one queued.
    EXPECT_EQ(Geti(s, AL_BUFFER), ALint(bufs[0]));
    ALuint out[4] = {};
    alSourceUnqueueBuffers(s, 1, out);  // nothing processed yet
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // The source was never played, yet stopping it still marks its whole queue as processed.
    alSourceStop(s);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 3);
    // Unqueueing is all or nothing: asking for 4 when 3 are processed removes none. The array has
    // room for 4, so only the count can be at fault.
    alSourceUnqueueBuffers(s, 4, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 3);
    alSourceUnqueueBuffers(s, 3, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], bufs[0]);
    EXPECT_EQ(out[2], bufs[2]);
    EXPECT_EQ(Geti(s, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(Geti(s, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);
}

TEST_F(MixerApiTest, ABufferSitsInOneQueueAtATime)
{
    const ALuint a = NewSource(), b = NewSource();
    const ALuint buf = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(10, 0), 48000);
    // Queueing the same buffer again is refused even on the source that already holds it. One
    // error read follows both refusals and cannot tell them apart, so the two queue counts prove
    // that neither call added anything.
    alSourceQueueBuffers(a, 1, &buf);
    alSourceQueueBuffers(a, 1, &buf);
    alSourceQueueBuffers(b, 1, &buf);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Geti(a, AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(Geti(b, AL_BUFFERS_QUEUED), 0);
}

TEST_F(MixerApiTest, BufferCannotChangeWhilePlaying)
{
    const ALuint s = NewSource();
    const ALuint b = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(4800, 0), 48000);
    alSourcei(s, AL_BUFFER, ALint(b));
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Geti(s, AL_BUFFER), ALint(b));
    // Pausing is not enough to release the buffer; the source has to be stopped before it can be
    // detached.
    alSourcePause(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(Geti(s, AL_BUFFER), 0);
    // Looping takes only 0 or 1. The source is stopped by now, so the refusal comes from the value
    // and not the state.
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(MixerApiTest, ReusedSourceKeepsItsNameButStartsClean)
{
    const ALuint first = NewSource();
    const ALuint second = NewSource();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    const ALuint b = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(4800, 0), 48000);
    alSourceQueueBuffers(first, 1, &b);
    alSourcePlay(first);
    alSourcef(first, AL_PITCH, 1.5f);
    // The source is deleted while playing with a buffer queued, so deletion itself has to end
    // playback and release the queue.
    alDeleteSources(1, &first);
    EXPECT_EQ(State(first), 0);  // unknown now
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);

    const ALuint again = NewSource();
    EXPECT_EQ(again, first);
    EXPECT_EQ(State(again), AL_INITIAL);
    EXPECT_EQ(Geti(again, AL_BUFFER), 0);
    EXPECT_EQ(Geti(again, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(Geti(again, AL_BUFFERS_PROCESSED), 0);
    // A recycled name brings its old parameters along, so callers must set every parameter they
    // depend on instead of assuming defaults.
    float pitch = 0.0f;
    alGetSourcef(again, AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 1.5f);  // parameters stay
    // Its old buffer is free for another queue.
    alSourceQueueBuffers(second, 1, &b);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // The one deleted name has been taken again, so the next source gets a new number.
    EXPECT_EQ(NewSource(), 3u);

    ALuint more[2] = {};
    alGenBuffers(2, more);
    alDeleteBuffers(2, more);
    ALuint next = 0;
    alGenBuffers(1, &next);
    EXPECT_EQ(more[1] + 1, next);  // buffer names are never reused
}

// One call's sources: the deleted ones first, most recently deleted first,
// then new names in order; each is a source of its own.
TEST_F(MixerApiTest, SourcesMadeInOneCallTakeDeletedOnesFirst)
{
    ALuint three[3] = {};
    alGenSources(3, three);
    EXPECT_EQ(three[0], 1u);
    EXPECT_EQ(three[2], 3u);
    // 1 is deleted before 3, so 3 is handed out first, then 1, and then the new names 4 and 5.
    const ALuint gone[2] = {1, 3};
    alDeleteSources(2, gone);
    ALuint four[4] = {};
    alGenSources(4, four);
    const ALuint expected[4] = {3, 1, 4, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four[i], expected[i]) << i;
    // No deleted names are left, so both come from the counter.
    ALuint two[2] = {};
    alGenSources(2, two);
    EXPECT_EQ(two[0], 6u);
    EXPECT_EQ(two[1], 7u);

    // Every pitch is set before any is read, so two names sharing one source would show a wrong
    // value. Steps of 0.125 are exact in binary, which allows the plain equality check: source 3
    // gets 1.375.
    const ALuint all[7] = {1, 2, 3, 4, 5, 6, 7};
    for (ALuint s : all)
        alSourcef(s, AL_PITCH, 1.0f + 0.125f * float(s));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    for (ALuint s : all) {
        float pitch = 0.0f;
        alGetSourcef(s, AL_PITCH, &pitch);
        EXPECT_EQ(pitch, 1.0f + 0.125f * float(s)) << s;
        EXPECT_EQ(State(s), AL_INITIAL) << s;
    }
}

TEST_F(MixerApiTest, DeletingABufferTakesItOffItsSources)
{
    const ALuint held = NewSource(), queued = NewSource();
    std::vector<int16_t> pcm(4800, 100);
    const ALuint single = NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(48000, 100), 48000);
    ALuint q[3] = {NewBuffer(AL_FORMAT_MONO16, pcm, 48000), NewBuffer(AL_FORMAT_MONO16, pcm, 48000),
                   NewBuffer(AL_FORMAT_MONO16, pcm, 48000)};
    alSourcei(held, AL_BUFFER, ALint(single));
    alSourcePlay(held);
    alSourceQueueBuffers(queued, 3, q);
    alSourcePlay(queued);
    // 4800 frames finish q[0] and 100 more start q[1], leaving one processed, one current and one
    // waiting.
    Pump(4800 + 100);  // into the second queued buffer: one processed
    EXPECT_EQ(Geti(queued, AL_BUFFERS_PROCESSED), 1);

    alDeleteBuffers(1, &single);
    EXPECT_EQ(Geti(held, AL_BUFFER), 0);
    alDeleteBuffers(1, &q[0]);  // processed: both counts drop
    EXPECT_EQ(Geti(queued, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(Geti(queued, AL_BUFFERS_PROCESSED), 0);
    alDeleteBuffers(1, &q[1]);  // the current one: the next takes over
    EXPECT_EQ(Geti(queued, AL_BUFFER), ALint(q[2]));
    EXPECT_EQ(Geti(queued, AL_BUFFERS_QUEUED), 1);
    // Only q[2] with its 4800 frames is left, so 9600 is enough to run the queue out and stop the
    // source.
    Pump(9600);  // mixing after the deletes reads no freed buffer (ASan)
    EXPECT_EQ(State(queued), AL_STOPPED);
    EXPECT_EQ(State(held), AL_PLAYING);  // playing with no buffer: silent
}

TEST_F(MixerApiTest, BufferDataChecksSizeFormatAndFrames)
{
    ALuint b = 0;
    alGenBuffers(1, &b);
    const uint8_t bytes[16] = {};
    struct Case
    {
        ALenum format;
        ALsizei size;
        int frequency;
        ALenum error;
    };
    // A 16-bit stereo frame takes 4 bytes, so 7 bytes is refused as a partial frame while 8 makes
    // two frames. The last row must stay a successful one, because the queries after the loop read
    // what it stored: 16 bytes of 64-bit mono at 8000 Hz.
    const Case cases[] = {
        {AL_FORMAT_STEREO16, 0, 48000, AL_INVALID_VALUE}, {AL_FORMAT_QUAD16, 8, 48000, AL_INVALID_ENUM},
        {AL_FORMAT_STEREO16, 7, 48000, AL_INVALID_VALUE}, {AL_FORMAT_STEREO16, 8, 0, AL_INVALID_VALUE},
        {AL_FORMAT_STEREO16, 8, 22050, AL_NO_ERROR},      {AL_FORMAT_MONO_DOUBLE_EXT, 16, 8000, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " size " << std::dec << c.size);
        alBufferData(b, c.format, bytes, c.size, c.frequency);
        EXPECT_EQ(alGetError(), c.error);
    }
    ALint v = 0;
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 8000);
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 64);
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 1);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 16);
    EXPECT_TRUE(alIsBuffer(b));
    EXPECT_FALSE(alIsBuffer(0));
}

TEST_F(MixerApiTest, ListenerAndDistanceModel)
{
    alListenerf(AL_GAIN, -0.5f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // The first three floats are the forward vector and the last three the up vector.
    const float orientation[6] = {1, 0, 0, 0, 0, 1};
    alListenerfv(AL_ORIENTATION, orientation);
    ALCcontext* c = alcGetCurrentContext();
    EXPECT_EQ(c->listenerAt[0], 1.0f);
    EXPECT_EQ(c->listenerUp[2], 1.0f);
    const float gain[1] = {0.25f};
    alListenerfv(AL_GAIN, gain);
    EXPECT_EQ(c->listenerGain, 0.25f);
    alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
    // An unknown model is refused with AL_INVALID_VALUE, not AL_INVALID_ENUM, and the model set
    // before it stays.
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(c->distanceModel, AL_EXPONENT_DISTANCE_CLAMPED);
}

TEST_F(MixerApiTest, DeviceQueriesAndStartStop)
{
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "REDovuZO Device");
    // Unsupported queries are reported only as text in the output; alcGetError stays at
    // ALC_NO_ERROR, as checked below. The message prints the parameter in decimal, so 0x1234
    // appears as 4660.
    EXPECT_EQ(alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_NE(output.find("does not support getting the name of a device"), std::string::npos);
    ALCint samples = -1;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &samples);
    EXPECT_EQ(samples, 0);
    alcGetIntegerv(device, 0x1234, 1, &samples);
    EXPECT_NE(output.find("does not support parameter 4660"), std::string::npos);
    EXPECT_EQ(alcGetError(device), ALC_NO_ERROR);
    EXPECT_EQ(alcCaptureOpenDevice(nullptr, 44100, AL_FORMAT_MONO16, 1024), nullptr);

    EXPECT_FALSE(alutInit(nullptr, nullptr));  // already initialised
    // Exit succeeds once and clears the current context, so the device queries have to come before
    // it.
    EXPECT_TRUE(alutExit());
    EXPECT_FALSE(alutExit());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    int argc = 0;
    EXPECT_FALSE(alutInit(&argc, nullptr));
    // A null argv is refused even when argc is 0, but an array holding just a null entry is
    // accepted. This also leaves the library initialised again, as it was when the test began.
    char* argv[1] = {nullptr};
    EXPECT_TRUE(alutInit(&argc, argv));
}

}  // namespace
