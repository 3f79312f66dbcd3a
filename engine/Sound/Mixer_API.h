// The engine's software mixer: contexts, sources, buffers, the listener, the
// error word and the output devices it mixes into.
//
// The operations carry the standard audio-library names, enumeration values
// and error codes the audio engine was written against, so they live in
// namespace mixer: a program may link a system audio library beside the
// engine (the mixer benchmark does) without the two clashing. Everything here
// is written for this engine; nothing is taken from any library's headers.
//
// One context and one output device exist in practice: alutInit opens the
// output device, makes a context on it and makes it current; every source,
// buffer and listener operation then works on the current context, under its
// re-entrant "ALC" lock, which the mixing thread also holds for each block.
// Failures only set the error word (per thread here), which alGetError reads
// and clears.
#pragma once

#include <cstdint>

namespace mixer {

using ALboolean = char;
using ALchar = char;
using ALbyte = int8_t;
using ALubyte = uint8_t;
using ALshort = int16_t;
using ALushort = uint16_t;
using ALint = int32_t;
using ALuint = uint32_t;
using ALsizei = int32_t;
using ALenum = int32_t;
using ALfloat = float;
using ALdouble = double;
using ALvoid = void;

using ALCboolean = char;
using ALCchar = char;
using ALCint = int32_t;
using ALCuint = uint32_t;
using ALCsizei = int32_t;
using ALCenum = int32_t;

struct ALCdevice_struct;
struct ALCcontext_struct;
using ALCdevice = ALCdevice_struct;
using ALCcontext = ALCcontext_struct;

constexpr ALboolean AL_FALSE = 0;
constexpr ALboolean AL_TRUE = 1;
constexpr ALCboolean ALC_FALSE = 0;
constexpr ALCboolean ALC_TRUE = 1;

// Error codes.
constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;
constexpr ALCenum ALC_NO_ERROR = 0;

// Source parameters.
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_UNDETERMINED = 0x1030;
// The mixer's own source parameters: a source's share of the doppler effect
// (0..1), and a flag that sends the source's gain to every output channel
// alike with no panning and no doppler shift.
constexpr ALenum AL_SOURCE_DOPPLER_FACTOR = 0xC000;
constexpr ALenum AL_SOURCE_NONSPATIAL = 0xE000;

// Source states.
constexpr ALenum AL_INITIAL = 0x1011;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_PAUSED = 0x1013;
constexpr ALenum AL_STOPPED = 0x1014;

// Buffer parameters.
constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;

// Distance models (also a source parameter, AL_DISTANCE_MODEL).
constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;

// Sample formats. alBufferData takes the first eight; the rest are formats of
// output devices.
constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;
constexpr ALenum AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr ALenum AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;

// Device queries.
constexpr ALCenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALCenum ALC_CAPTURE_SAMPLES = 0x312;
constexpr ALCenum ALC_DEVICE_SPECIFIER = 0x1005;

// ---------------------------------------------------------------------------
// Errors and devices.

// The calling thread's error word; reading it resets it to AL_NO_ERROR.
ALenum alGetError();

// Opens the output device (the name is not used), falling back to the silent
// device when no output can be opened; always returns a device.
ALCdevice* alcOpenDevice(const ALCchar* deviceName);
ALCboolean alcCloseDevice(ALCdevice* device);
ALCenum alcGetError(ALCdevice* device);
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
void alcDestroyContext(ALCcontext* context);
ALCboolean alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
ALCdevice* alcGetContextsDevice(ALCcontext* context);
const ALCchar* alcGetString(ALCdevice* device, ALCenum parameter);
void alcGetIntegerv(ALCdevice* device, ALCenum parameter, ALCsizei size, ALCint* values);

// Audio capture. No capture device is offered here: opening one gives none,
// and the other capture operations do nothing with none.
ALCdevice* alcCaptureOpenDevice(const ALCchar* deviceName, ALCuint frequency, ALCenum format, ALCsizei bufferSize);
ALCboolean alcCaptureCloseDevice(ALCdevice* device);
void alcCaptureStart(ALCdevice* device);
void alcCaptureStop(ALCdevice* device);
void alcCaptureSamples(ALCdevice* device, ALvoid* destination, ALCsizei samples);

// ---------------------------------------------------------------------------
// Sources. Unknown names change nothing; the setters set no error for them,
// the getters give AL_INVALID_NAME.

// Takes sources from the free list first (a reused source keeps its name and
// parameters but starts AL_INITIAL with no buffer and an empty queue).
void alGenSources(ALsizei count, ALuint* names);
void alDeleteSources(ALsizei count, const ALuint* names);
void alSourcef(ALuint source, ALenum parameter, ALfloat value);
void alSourcei(ALuint source, ALenum parameter, ALint value);
void alSource3f(ALuint source, ALenum parameter, ALfloat x, ALfloat y, ALfloat z);
void alGetSourcef(ALuint source, ALenum parameter, ALfloat* value);
void alGetSourcei(ALuint source, ALenum parameter, ALint* value);
void alSourcePlay(ALuint source);
void alSourcePause(ALuint source);
void alSourceStop(ALuint source);
// A buffer sits in one queue at a time: one already queued (on any source) is
// skipped with AL_INVALID_VALUE, as are unknown names; name 0 is skipped.
void alSourceQueueBuffers(ALuint source, ALsizei count, const ALuint* buffers);
void alSourceUnqueueBuffers(ALuint source, ALsizei count, ALuint* buffers);
// The source is mixed only when this mask and the device's share a bit.
void alSourceMask(ALuint source, ALuint mask);
// Calls hook(user) on the mixing thread, inside the mixer's lock, after each
// block in which the source finished a queued buffer or stopped: the hook may
// only signal (it must call no mixer function). Null clears it; deleting the
// source clears it too. Once the call returns, the old hook is no longer run.
void alSourceProcessedHook(ALuint source, void (*hook)(void*), void* user);

// ---------------------------------------------------------------------------
// Buffers.

void alGenBuffers(ALsizei count, ALuint* names);
// A buffer that a source holds or queues is taken off that source first, so
// the mixer never reads a deleted buffer.
void alDeleteBuffers(ALsizei count, const ALuint* names);
// Keeps the caller's pointer (no copy): the data must outlive the buffer, or
// be handed over with alBufferOwnData (then freed with MemoryManager::Free).
void alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency);
void alGetBufferi(ALuint buffer, ALenum parameter, ALint* value);
ALboolean alIsBuffer(ALuint buffer);
void alBufferLabel(ALuint buffer, const char* label);
void alBufferOwnData(ALuint buffer);
// A RIFF WAVE image in memory (PCM, 1 or 2 channels, 8 or 16 bits) as a new
// buffer that points into the image; 0 when the image is refused.
ALuint alLoadWAVImage(const void* data, ALsizei size);

// ---------------------------------------------------------------------------
// Listener and context.

void alListener3f(ALenum parameter, ALfloat x, ALfloat y, ALfloat z);
void alListenerf(ALenum parameter, ALfloat value);
void alListenerfv(ALenum parameter, const ALfloat* values);
void alDistanceModel(ALenum model);
// Copied into a source's listener mask when the source starts playing.
void alPlayMask(ALuint mask);

// Opens the output device and makes a context on it current. False when
// already done, or when exactly one of the two pointers is none.
ALboolean alutInit(int* argc, char** argv);
ALboolean alutExit();

// ---------------------------------------------------------------------------
// What the rest of the engine shares with the mixer (not part of the API
// above).

// The audio tick's time (Timing_Time, µs) at its start: alSourcePlay stamps a
// source with it, so a source started between two blocks begins part-way into
// the next block.
void Mixer_SetTickTime(int64_t us);
int64_t Mixer_GetTickTime();
// The time the last block was mixed (Timing_Time, µs); the audio tick sets it
// to the current time while it is still 0.
int64_t Mixer_GetLastMixTime();
void Mixer_SetLastMixTime(int64_t us);

// Closes the device and context alutInit made, forgets the tick times and
// clears this thread's error word (tests, engine restart).
void Mixer_Reset();

}  // namespace mixer
