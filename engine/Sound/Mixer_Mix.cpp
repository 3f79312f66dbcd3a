// The signal path: speaker set-up, source parameters, the resamplers, the gain
// ramps, the block mix and the advance of the sources after each block.
#include "Debug/Console.h"
#include "Sound/Mixer_Internal.h"

#include "host/clock/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mixer {

namespace {

constexpr float kPi = 3.1415927f;
// The largest step: 2^16 frames per output frame, far beyond any pitch the
// engine allows, and small enough that a block's advance fits 64 bits easily.
constexpr float kMaxStep = 1073741824.0f;

// The working buffers live for the process and only grow; they are used only
// under the current context's lock.
struct MixScratch
{
    // One block of interleaved output frames, summed in float so that overlapping sources can
    // exceed full scale before the conversion at the end of ALu_MixBlock.
    std::vector<float> mix;
    // One source's resampled frames, still in the source's own channel count. Each source
    // overwrites it, so its contents mean nothing once ALu_ApplyGains has added them to the mix.
    std::vector<float> source;
};
MixScratch s_scratch;

// Both times are in microseconds and atomic, so the accessors below work without the context's
// lock. Zero here means that no block has been mixed yet, which turns off the late start in
// ALu_MixBlock.
std::atomic<int64_t> s_lastMixTime{0};
std::atomic<int64_t> s_tickTime{0};

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Leaves a zero vector as it is instead of dividing by zero, so a source at the listener or
// without a direction gives dot products of 0, not NaN.
void Normalise(float* v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length == 0.0f) return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float InverseDistance(float ref, float roll, float dist)
{
    if (ref > 0.0f) {
        const float q = ref + roll * (dist - ref);
        if (q > 0.0f) return ref / q;
    }
    return 1.0f;
}

// Falls in a straight line from 1 at ref: with ref 1, maxd 11 and roll 1, a distance of 6 gives
// 0.5. A roll above 1 can take the result below zero; ALu_SourceParams then raises the gain to the
// source's minGain.
float LinearDistance(float ref, float maxd, float roll, float dist)
{
    // Equal distances would make the divisor below zero.
    if (maxd == ref) return 1.0f;
    dist = std::min(dist, maxd);
    return 1.0f - roll * (dist - ref) / (maxd - ref);
}

// With ref 1 and roll 2, a distance of 4 gives 4 to the power -2, or 0.0625. A zero distance or
// ref has no usable ratio and yields full gain.
float ExponentDistance(float ref, float roll, float dist)
{
    if (dist > 0.0f && ref > 0.0f) return float(std::pow(double(dist / ref), double(-roll)));
    return 1.0f;
}

// Uses the distance model stored on the source, not the context's. The clamped models return early
// when maxd is below ref, because std::clamp is undefined for a low bound above the high one. A
// model not listed means no attenuation.
float Attenuation(const MixSource* s, float dist)
{
    const float ref = s->referenceDistance, maxd = s->maxDistance, roll = s->rolloffFactor;
    switch (s->distanceModel) {
    case AL_INVERSE_DISTANCE:
        return InverseDistance(ref, roll, dist);
    case AL_INVERSE_DISTANCE_CLAMPED:
        if (maxd < ref) return 1.0f;
        return InverseDistance(ref, roll, std::clamp(dist, ref, maxd));
    case AL_LINEAR_DISTANCE:
        return LinearDistance(ref, maxd, roll, dist);
    case AL_LINEAR_DISTANCE_CLAMPED:
        if (maxd < ref) return 1.0f;
        return LinearDistance(ref, maxd, roll, std::clamp(dist, ref, maxd));
    case AL_EXPONENT_DISTANCE:
        return ExponentDistance(ref, roll, dist);
    case AL_EXPONENT_DISTANCE_CLAMPED:
        if (maxd < ref) return 1.0f;
        return ExponentDistance(ref, roll, std::clamp(dist, ref, maxd));
    default:
        return 1.0f;
    }
}

// The sample decoders of the resamplers.
struct Unsigned8
{
    // The midpoint 128 is silence: 0 becomes -1 and 255 becomes 127/128. In all three decoders i
    // counts single samples, not frames, so callers multiply by the channel count first.
    static float At(const uint8_t* p, uint32_t i) { return float(int(p[i]) - 128) / 128.0f; }
};
struct Signed16
{
    // The copy through memcpy lets the sample data start at any address; a cast pointer would need
    // 2-byte alignment. -32768 maps to exactly -1.
    static float At(const uint8_t* p, uint32_t i)
    {
        int16_t v;
        std::memcpy(&v, p + size_t(i) * 2, 2);
        return float(v) / 32768.0f;
    }
};
struct Float32
{
    // Values pass through unscaled and unclamped, so float data may go beyond the range -1 to 1.
    static float At(const uint8_t* p, uint32_t i)
    {
        float v;
        std::memcpy(&v, p + size_t(i) * 4, 4);
        return v;
    }
};

// Moves (b, pos) on past the end of b: a looping source wraps inside b, any
// other goes on into the next buffer of its queue. False when the data ends.
// Buffers with no frames are passed over, so an empty buffer never loops forever.
bool CrossEnd(const MixBuffer*& b, uint32_t& pos, const MixSource* s)
{
    while (pos >= b->length) {
        if (s->looping) {
            // A loop region with no frames would make the remainder below divide by zero, so it
            // counts as the end of the data.
            if (b->length <= b->loopStart) return false;
            // The overshoot is kept: with length 100 and loopStart 20, position 105 becomes 20 + 5
            // % 80 = 25. The remainder also covers a step that jumps over the whole loop several
            // times.
            pos = b->loopStart + (pos - b->length) % (b->length - b->loopStart);
            return true;
        }
        // The queue links belong to the source named in queuedOn. A source playing a buffer that
        // sits in another source's queue must not follow them.
        const MixBuffer* next = b->queuedOn == s ? b->queueNext : nullptr;
        // A buffer of another layout waits for the next block, whose
        // resampler decodes it; this one would read it with the wrong widths.
        if (!next || (next->length > 0 && (next->channels != b->channels || next->bytesPerSample != b->bytesPerSample)))
            return false;
        pos = next->loopStart + (pos - b->length);
        b = next;
    }
    return true;
}

// Writes up to `frames` interleaved frames by linear interpolation between neighbouring source
// frames, and returns how many it wrote. It works on copies of the position and never changes the
// source; ALu_AdvanceSources moves the source on afterwards. The step is fixed for the whole call,
// taken from the buffer the block starts in.
template <int Channels, typename Decode>
int Resample(float* scratch, int frames, const MixBuffer* b, const MixSource* s, const ALCdevice* device)
{
    const uint32_t step = ALu_Step(s, b, device);
    uint32_t pos = s->framePos;
    uint32_t fraction = s->fraction;
    if (pos >= b->length && !CrossEnd(b, pos, s)) return 0;
    // Most blocks lie inside the buffer with a frame to spare: no end checks.
    const uint64_t last = uint64_t(pos) + ((uint64_t(fraction) + uint64_t(step) * uint64_t(frames)) >> 14);
    // Each frame's place is worked out from the start (the same sums the step
    // by step walk makes), so the frames do not wait on one another.
    if (last + 1 < b->length && uint64_t(fraction) + uint64_t(step) * uint64_t(frames) < 0xFFFFFFFFull) {
        // Both tests above matter here: the first keeps the neighbour frame at[i] + 1 inside the
        // buffer, the second keeps the 32-bit products below from wrapping.
        const uint8_t* data = b->data;
        constexpr int kChunk = 256;
        uint32_t at[kChunk];
        float weight[kChunk];
        for (int done = 0; done < frames; done += kChunk) {
            const int n = std::min(kChunk, frames - done);
            for (int i = 0; i < n; ++i) {
                // With a step of 8192 (half a frame) and a fraction of 0, output frame 3 has total
                // 24576: one whole frame on, with weight 0.5 towards the frame after it.
                const uint32_t total = fraction + uint32_t(done + i) * step;
                at[i] = pos + (total >> 14);
                weight[i] = float(total & kFractionMask) * (1.0f / float(kFractionOne));
            }
            float* out = scratch + size_t(done) * Channels;
            int i = 0;
#if defined(__SSE2__)
            if constexpr (Channels == 1 && std::is_same_v<Decode, Signed16>) {
                // Four frames at a time; the same single-precision sums as below.
                auto pcm16 = [data](uint32_t k) {
                    int16_t v;
                    std::memcpy(&v, data + size_t(k) * 2, 2);
                    return int(v);
                };
                // The scale is a power of two, so multiplying by it gives exactly what
                // Signed16::At gets by dividing.
                const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(1.0f / 32768.0f);
                for (; i + 4 <= n; i += 4) {
                    const __m128i a =
                        _mm_setr_epi32(pcm16(at[i]), pcm16(at[i + 1]), pcm16(at[i + 2]), pcm16(at[i + 3]));
                    const __m128i c = _mm_setr_epi32(pcm16(at[i] + 1), pcm16(at[i + 1] + 1), pcm16(at[i + 2] + 1),
                                                     pcm16(at[i + 3] + 1));
                    const __m128 fa = _mm_mul_ps(_mm_cvtepi32_ps(a), scale);
                    const __m128 fc = _mm_mul_ps(_mm_cvtepi32_ps(c), scale);
                    const __m128 f = _mm_loadu_ps(weight + i);
                    _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), fa), _mm_mul_ps(f, fc)));
                }
            }
#endif
            // Does the last one to three frames after the vector loop, or the whole chunk for the
            // other formats and builds.
            for (; i < n; ++i) {
                const float f = weight[i];
                for (int ch = 0; ch < Channels; ++ch) {
                    const float a = Decode::At(data, at[i] * Channels + ch);
                    const float c = Decode::At(data, (at[i] + 1) * Channels + ch);
                    out[i * Channels + ch] = (1.0f - f) * a + f * c;
                }
            }
        }
        return frames;
    }
    // The careful walk, for blocks that may reach the end of the buffer: it checks for the end
    // after each frame and can change buffers midway.
    for (int i = 0; i < frames; ++i) {
        uint32_t next = pos + 1;
        // The last frame has no neighbour in the buffer. A looping source blends towards the
        // loop's first frame, so the seam is smooth; any other blends the frame with itself, which
        // holds its value.
        if (next >= b->length) next = s->looping ? b->loopStart : pos;
        const float f = float(fraction) / float(kFractionOne);
        const uint8_t* data = b->data;
        for (int ch = 0; ch < Channels; ++ch) {
            const float a = Decode::At(data, pos * Channels + ch);
            const float c = Decode::At(data, next * Channels + ch);
            scratch[i * Channels + ch] = (1.0f - f) * a + f * c;
        }
        const uint64_t moved = uint64_t(fraction) + step;
        const uint64_t newPos = uint64_t(pos) + (moved >> 14);
        fraction = uint32_t(moved & kFractionMask);
        // Saturates instead of wrapping, since a wrapped position would look like a valid one near
        // the start of the buffer.
        pos = newPos > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(newPos);
        // Frame i is already written by now, so it counts even though the data has ended.
        if (pos >= b->length && !CrossEnd(b, pos, s)) return i + 1;
    }
    return frames;
}

}  // namespace

int64_t Mixer_GetLastMixTime() { return s_lastMixTime.load(); }
// ALu_MixBlock subtracts this time from a source's playTime, so both must be readings of the same
// clock.
void Mixer_SetLastMixTime(int64_t us) { s_lastMixTime.store(us); }
void Mixer_SetTickTime(int64_t us) { s_tickTime.store(us); }
int64_t Mixer_GetTickTime() { return s_tickTime.load(); }

// ---------------------------------------------------------------------------
// Speakers and panning.

float ALu_PanAngle(int p)
{
    // Undoes the position formula of ALu_SourceParams, 128 positions to each quarter turn.
    // Positions are evenly spaced in |x| / (|x| + |z|), not in angle: 64 gives 45 degrees, but 96
    // gives atan(96 / 32), about 71.6. Zero is straight ahead, 128 right, 256 behind (as -180
    // degrees) and 384 left (-90).
    const double halfPi = kPi / 2.0f;
    if (p < 128) return float(std::atan(double(float(p) / float(128 - p))));
    if (p < 256) return float(std::atan(double(float(p - 128) / float(256 - p))) + halfPi);
    if (p < 384) return float(std::atan(double(float(p - 256) / float(384 - p))) - double(kPi));
    return float(std::atan(double(float(p - 384) / float(512 - p))) - halfPi);
}

namespace {

// `pan` and `angles` run in parallel, and the angles must ascend because ALu_BuildPanning looks
// for the pair of neighbours around a direction. Angles are in degrees, 0 ahead and negative to
// the left. `map` gives the speaker slot of each output channel in the device's interleaving
// order. It includes the LFE, which has no direction and so is missing from `pan`.
struct SpeakerLayout
{
    int channels;
    int panCount;
    int pan[7];
    float angles[7];
    int map[8];
};

// Indexed by PanLayout.
const SpeakerLayout kLayouts[kPanLayouts] = {
    {1, 1, {kFrontCentre}, {0}, {kFrontCentre}},
    {2, 2, {kFrontLeft, kFrontRight}, {-90, 90}, {kFrontLeft, kFrontRight}},
    {4,
     4,
     {kBackLeft, kFrontLeft, kFrontRight, kBackRight},
     {-135, -45, 45, 135},
     {kFrontLeft, kFrontRight, kBackLeft, kBackRight}},
    {6,
     5,
     {kBackLeft, kFrontLeft, kFrontCentre, kFrontRight, kBackRight},
     {-110, -30, 0, 30, 110},
     {kFrontLeft, kFrontRight, kFrontCentre, kLFE, kBackLeft, kBackRight}},
    {7,
     6,
     {kSideLeft, kFrontLeft, kFrontCentre, kFrontRight, kSideRight, kBackCentre},
     {-90, -30, 0, 30, 90, 180},
     {kFrontLeft, kFrontRight, kFrontCentre, kLFE, kSideLeft, kSideRight, kBackCentre}},
    {8,
     7,
     {kBackLeft, kSideLeft, kFrontLeft, kFrontCentre, kFrontRight, kSideRight, kBackRight},
     {-150, -90, -30, 0, 30, 90, 150},
     {kFrontLeft, kFrontRight, kFrontCentre, kLFE, kBackLeft, kBackRight, kSideLeft, kSideRight}},
};

// Sample width plays no part in the choice. Formats not listed, stereo ones included, get the
// stereo layout.
PanLayout LayoutOf(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
        return kPanMono;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
        return kPanQuad;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        return kPan51;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        return kPan61;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        return kPan71;
    default:
        return kPanStereo;
    }
}

// The panning tables depend on the layout alone: each is built the first time
// a device of its layout pans a source, and kept for the rest of the process.
// The table starts as zeros so that the whole array is initialised by the
// compiler: left indeterminate, it would have its flags set by a static
// initialiser at start, a write to each of six pages of an array the start
// never otherwise reads.
struct CachedPanning
{
    std::once_flag built;
    PanningTable table{};
};
CachedPanning s_panning[kPanLayouts];

}  // namespace

// Gives each direction to the two speakers on either side of it, with cosine and sine gains whose
// squares add up to 1, so loudness holds steady as a source moves round. In stereo a source
// straight ahead is midway between -90 and 90 degrees, so t is 45 degrees and both speakers get
// 0.707.
void ALu_BuildPanning(PanLayout which, PanningTable& table)
{
    const SpeakerLayout* layout = &kLayouts[which];
    const int n = layout->panCount;
    float a[7];
    for (int i = 0; i < n; ++i)
        a[i] = layout->angles[i] * kPi / 180.0f;
    for (int p = 0; p < kPanPositions; ++p) {
        float* row = table[p];
        std::fill(row, row + kSpeakerSlots, 0.0f);
        // A single speaker has no neighbour to share with and takes every direction in full.
        if (n == 1) {
            row[layout->pan[0]] = 1.0f;
            continue;
        }
        float angle = ALu_PanAngle(p);
        bool placed = false;
        for (int i = 0; i < n - 1; ++i) {
            if (a[i] <= angle && angle < a[i + 1]) {
                const float t = (angle - a[i]) * (kPi / 2.0f) / (a[i + 1] - a[i]);
                row[layout->pan[i]] = std::cos(t);
                row[layout->pan[i + 1]] = std::sin(t);
                placed = true;
                break;
            }
        }
        if (placed) continue;
        // The direction lies in the gap between the last speaker and the first, across the back.
        // Adding a full turn makes the angles ascend through it. In quad, -180 becomes 180; the
        // gap from 135 to 225 is 90 degrees wide, so both back speakers get 0.707.
        if (angle < a[0]) angle += 2.0f * kPi;
        const float t = (angle - a[n - 1]) * (kPi / 2.0f) / (a[0] + 2.0f * kPi - a[n - 1]);
        row[layout->pan[n - 1]] = std::cos(t);
        row[layout->pan[0]] = std::sin(t);
    }
}

// call_once lets several threads ask for the same layout at once: one builds it and the others
// wait. The reference stays valid for the rest of the process. The layout must have been set by
// ALu_SetupSpeakers to match the device's format.
const PanningTable& ALu_Panning(const ALCdevice* device)
{
    CachedPanning& cached = s_panning[device->panLayout];
    std::call_once(cached.built, [&cached, device] { ALu_BuildPanning(device->panLayout, cached.table); });
    return cached.table;
}

// Must run again whenever the device's format changes, since the mix takes its panning, channel
// count and speaker order from the fields set here.
void ALu_SetupSpeakers(ALCdevice* device)
{
    device->panLayout = LayoutOf(device->format);
    const SpeakerLayout* layout = &kLayouts[device->panLayout];
    device->channels = layout->channels;
    // Unused entries are set to 0, which is also kFrontLeft, so the map may only be read up to the
    // channel count.
    for (int i = 0; i < kSpeakerSlots; ++i)
        device->speakerMap[i] = i < layout->channels ? layout->map[i] : 0;
}

// ---------------------------------------------------------------------------
// Source parameters.

void ALu_SourceParams(const MixSource* s, const ALCcontext* c, const ALCdevice* device, float g0, float out[10])
{
    // Works in listener space, where x points right, y up and z backwards. The steps are distance
    // and cone gain, then the gain limits, then Doppler pitch, and last the panning over the
    // output channels.
    float x, y, z, d[3], v[3], w[3];
    if (!s->relative) {
        float at[3] = {c->listenerAt[0], c->listenerAt[1], c->listenerAt[2]};
        float up[3] = {c->listenerUp[0], c->listenerUp[1], c->listenerUp[2]};
        Normalise(at);
        Normalise(up);
        float right[3];
        // The default listener, looking along -z with y up, gives right = +x. The up vector is
        // used as set, without being made perpendicular to the view direction.
        Cross(at, up, right);
        Normalise(right);
        auto toListener = [&](const float* X, float* o) {
            o[0] = Dot(right, X);
            o[1] = Dot(up, X);
            // Negated so that a source in front of the listener has a negative z, which the
            // panning below relies on.
            o[2] = -Dot(at, X);
        };
        const float offset[3] = {s->position[0] - c->listenerPosition[0], s->position[1] - c->listenerPosition[1],
                                 s->position[2] - c->listenerPosition[2]};
        float p[3];
        toListener(offset, p);
        x = p[0], y = p[1], z = p[2];
        toListener(s->direction, d);
        toListener(s->velocity, v);
        toListener(c->listenerVelocity, w);
    } else {
        // A relative source is already given in listener space. The listener's velocity is taken
        // as zero, so only the source's own motion shifts its pitch.
        x = s->position[0], y = s->position[1], z = s->position[2];
        std::memcpy(d, s->direction, sizeof(d));
        std::memcpy(v, s->velocity, sizeof(v));
        w[0] = w[1] = w[2] = 0.0f;
    }
    // The direction from the source to the listener, shared by the cone and the Doppler shift.
    float s2l[3] = {-x, -y, -z};
    Normalise(s2l);
    float dn[3] = {d[0], d[1], d[2]};
    Normalise(dn);
    const float distance = std::sqrt(x * x + y * y + z * z);

    const float attenuation = Attenuation(s, distance);

    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN.
    const float cosine = std::clamp(Dot(s2l, dn), -1.0f, 1.0f);
    const float angle = std::acos(cosine) * 180.0f / kPi;
    float cone = 1.0f;
    // Between the two angles the gain slides from 1 to coneOuterGain. With inner 60, outer 120 and
    // outer gain 0.2, an angle of 90 gives 1 + 0.5 * -0.8 = 0.6. The test that outer exceeds inner
    // avoids a division by zero when they are equal.
    if (angle >= s->coneInnerAngle) {
        if (angle > s->coneOuterAngle)
            cone = s->coneOuterGain;
        else if (s->coneOuterAngle > s->coneInnerAngle)
            cone = 1.0f +
                   (angle - s->coneInnerAngle) / (s->coneOuterAngle - s->coneInnerAngle) * (s->coneOuterGain - 1.0f);
    }

    float g = cone * attenuation * g0;
    // The limits apply before the listener's gain, so the final value can lie outside them. If
    // minGain is above maxGain, minGain wins because it comes last.
    g = std::min(g, s->maxGain);
    g = std::max(g, s->minGain);
    g *= c->listenerGain;

    const int channels = std::clamp(device->channels, 0, kSpeakerSlots);
    std::fill(out, out + 10, 0.0f);
    // A non-spatial source skips panning and Doppler only: distance, cone and the gain limits are
    // already in g.
    if (s->nonSpatial) {
        for (int i = 0; i < channels; ++i)
            out[i] = g;
        out[9] = 1.0f;
        return;
    }

    const float f = s->dopplerFactor * c->dopplerFactor;
    float pitch = 1.0f;
    // Tested first because the speed limit below divides by f.
    if (f != 0.0f) {
        const float sound = c->speedOfSound * c->dopplerVelocity;
        const float limit = sound / f;
        // Holds speeds just short of the speed of sound. At the upper limit the divisor of the
        // pitch becomes f instead of zero or a negative number.
        auto pull = [limit](float value) {
            if (value >= limit) return limit - 1.0f;
            if (value <= -limit) return 1.0f - limit;
            return value;
        };
        const float vs = pull(Dot(s2l, v));
        const float vl = pull(Dot(s2l, w));
        // Speeds are measured along the line from source to listener, so a source coming closer
        // raises the pitch: at 34.33 with a sound speed of 343.3 and f of 1, the factor is 343.3 /
        // 308.97, about 1.11. A listener moving the same way is moving off, and lowers it.
        pitch = (sound - vl * f) / (sound - vs * f);
    }
    out[9] = pitch;

    // Dividing by at least the reference distance leaves x and z short inside that distance, which
    // blurs the direction of nearby sources below.
    const float m = std::max(distance, s->referenceDistance);
    if (m > 0.0f) {
        x /= m;
        z /= m;
    }
    const float h = std::fabs(x) + std::fabs(z);
    // First the position within a quarter turn, rounded: x = 3, z = -1 gives 96. The next two
    // lines mirror it to the back and then to the left, in that order: x = -1, z = 1 goes 64, 192,
    // 320, which is -135 degrees.
    int p = h > 0.0f ? int(std::fabs(x) * 128.0f / h + 0.5f) : 0;
    if (z > 0.0f) p = 256 - p;
    if (x < 0.0f) p = 512 - p;
    // A tiny negative x can round to 0 and be mirrored to 512, one past the table's end; this
    // brings it back to 0.
    p %= kPanPositions;

    // How directional the source is: 1 on the horizontal plane at or beyond the reference
    // distance, 0 at the listener or straight overhead. The rest of the gain is spread evenly over
    // the channels, so a source passing through the listener does not jump from side to side.
    const float dir = std::sqrt(x * x + z * z);
    const float ambient = 1.0f / std::sqrt(float(device->channels > 0 ? device->channels : 1));
    const float* panning = ALu_Panning(device)[p];
    for (int i = 0; i < channels; ++i) {
        const int k = device->speakerMap[i];
        if (k == kLFE)
            out[i] = g;
        else
            out[i] = (panning[k] * dir + ambient * (1.0f - dir)) * g;
    }
}

// ---------------------------------------------------------------------------
// Resampling.

uint32_t ALu_Step(const MixSource* s, const MixBuffer* b, const ALCdevice* device)
{
    // Source frames per output frame, times 16384: a 24000 Hz buffer on a 48000 Hz device at pitch
    // 1 steps by 8192. stepFactor carries the Doppler pitch, so ALu_MixBlock must set it before it
    // resamples.
    const float step = s->stepFactor * s->pitch * float(b->frequency) / float(uint32_t(device->frequency)) * 16384.0f;
    // Written as a negation so that NaN also gives 0; converting NaN to an integer would be
    // undefined.
    if (!(step > 0.0f)) return 0;
    return uint32_t(std::min(step, kMaxStep));
}

// This and the next five give each template instance a plain function that fits the Resampler
// pointer type.
int ALu_MixMono8(float* o, int n, const MixBuffer* b, const MixSource* s, const ALCdevice* d)
{
    return Resample<1, Unsigned8>(o, n, b, s, d);
}
int ALu_MixMono16(float* o, int n, const MixBuffer* b, const MixSource* s, const ALCdevice* d)
{
    return Resample<1, Signed16>(o, n, b, s, d);
}
int ALu_MixMonoFloat(float* o, int n, const MixBuffer* b, const MixSource* s, const ALCdevice* d)
{
    return Resample<1, Float32>(o, n, b, s, d);
}
int ALu_MixStereo8(float* o, int n, const MixBuffer* b, const MixSource* s, const ALCdevice* d)
{
    return Resample<2, Unsigned8>(o, n, b, s, d);
}
int ALu_MixStereo16(float* o, int n, const MixBuffer* b, const MixSource* s, const ALCdevice* d)
{
    return Resample<2, Signed16>(o, n, b, s, d);
}
int ALu_MixStereoFloat(float* o, int n, const MixBuffer* b, const MixSource* s, const ALCdevice* d)
{
    return Resample<2, Float32>(o, n, b, s, d);
}

// Width alone picks the decoder, so four bytes per sample are read as float. A null result makes
// ALu_MixBlock skip the source for the block.
Resampler ALu_ResamplerFor(int channels, int bytes)
{
    if (channels == 1 && bytes == 1) return ALu_MixMono8;
    if (channels == 1 && bytes == 2) return ALu_MixMono16;
    if (channels == 1 && bytes == 4) return ALu_MixMonoFloat;
    if (channels == 2 && bytes == 1) return ALu_MixStereo8;
    if (channels == 2 && bytes == 2) return ALu_MixStereo16;
    if (channels == 2 && bytes == 4) return ALu_MixStereoFloat;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Gains.

float ALu_StereoChannelGain(int dc, int sourceChannel, int out)
{
    // Output channels are numbered as in the maps of kLayouts. Left feeds the left speakers and
    // right the right ones; the centre and LFE channels take half of each side, as the one channel
    // of a mono device does.
    const bool left = sourceChannel == 0;
    switch (dc) {
    case 1:
        return out == 0 ? 0.5f : 0.0f;
    case 2:
        return out == (left ? 0 : 1) ? 1.0f : 0.0f;
    case 4:
        return (left ? (out == 0 || out == 2) : (out == 1 || out == 3)) ? 1.0f : 0.0f;
    case 6:
        if (out == 2 || out == 3) return 0.5f;
        return (left ? (out == 0 || out == 4) : (out == 1 || out == 5)) ? 1.0f : 0.0f;
    case 8:
        if (out == 2 || out == 3) return 0.5f;
        return (left ? (out == 0 || out == 4 || out == 6) : (out == 1 || out == 5 || out == 7)) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

void ALu_ApplyGains(int sc, const float* scratch, int dc, float* dest, const float* current, const float* target,
                    int ramp, int first, int count)
{
    // A mono source on two channels whose gains hold still (the usual case):
    // one pass adds it to both.
    if (sc == 1 && dc == 2) {
        const float step0 = ramp >= 1 ? (target[0] - current[0]) / float(ramp) : 0.0f;
        const float step1 = ramp >= 1 ? (target[1] - current[1]) / float(ramp) : 0.0f;
        if (std::fabs(step0) <= 1.1920929e-7f && std::fabs(step1) <= 1.1920929e-7f) {
            // Gains of 0.001 or less are treated as silence, as in the general loop below, and
            // cost no pass over the samples.
            const float g0 = std::fabs(current[0]) > 0.001f ? current[0] : 0.0f;
            const float g1 = std::fabs(current[1]) > 0.001f ? current[1] : 0.0f;
            if (g0 == 0.0f && g1 == 0.0f) return;
            float* out = dest + size_t(first) * 2;
            if (g0 != 0.0f && g1 != 0.0f) {
                for (int t = 0; t < count; ++t) {
                    out[2 * t] += scratch[t] * g0;
                    out[2 * t + 1] += scratch[t] * g1;
                }
            } else {
                const int j = g0 != 0.0f ? 0 : 1;
                const float g = g0 != 0.0f ? g0 : g1;
                for (int t = 0; t < count; ++t)
                    out[2 * t + j] += scratch[t] * g;
            }
            return;
        }
    }
    for (int i = 0; i < sc; ++i) {
        for (int j = 0; j < dc; ++j) {
            const float k = sc == 1 ? 1.0f : ALu_StereoChannelGain(dc, i, j);
            const float start = current[j] * k;
            const float end = target[j] * k;
            const float step = ramp >= 1 ? (end - start) / float(ramp) : 0.0f;
            int done = 0;
            float gain = start;
            float* out = dest + size_t(first) * dc + j;
            const float* in = scratch + i;
            if (std::fabs(step) > 1.1920929e-7f) {
                const int m = std::min(ramp, count);
                for (int t = 0; t < m; ++t)
                    out[size_t(t) * dc] += in[size_t(t) * sc] * (start + float(t) * step);
                // Takes the exact target after a full ramp rather than a sum with rounding error.
                // If count cuts the ramp short, no frames are left for the steady loop.
                gain = m == ramp ? end : start + float(m) * step;
                done = m;
            }
            if (std::fabs(gain) > 0.001f) {
                for (int t = done; t < count; ++t)
                    out[size_t(t) * dc] += in[size_t(t) * sc] * gain;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The block.

void ALu_MixBlock(ALCdevice* device, void* output, int frames, bool heard)
{
    // Each source goes through ALu_SourceParams, its resampler and ALu_ApplyGains into the shared
    // float mix, which is then converted to the device's format. Play positions do not move here:
    // ALu_AdvanceSources has to follow with the same frame count, or the next block repeats the
    // same sound.
    MixerEntry entry;
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !device || frames <= 0) return;
    // Declared after the entry and so released before it: the context is still kept alive while
    // its lock is let go. The lock also covers s_scratch.
    MutexGuard guard(c->lock);

    int32_t deviceChannels = 0, deviceBytes = 0;
    Mixer_FormatInfo(device->format, deviceChannels, deviceBytes);
    deviceChannels = std::clamp(deviceChannels, 1, kSpeakerSlots);
    int widest = 1;
    for (MixSource* s = c->sourceHead; s; s = s->next)
        if (s->state == AL_PLAYING && s->current && (s->listenerMask & device->mask))
            widest = std::max(widest, int(s->current->channels));
    // There are resamplers for one and two channels only; wider buffers are skipped below and need
    // no room.
    widest = std::min(widest, 2);

    const size_t mixSize = size_t(deviceChannels) * size_t(frames);
    if (s_scratch.mix.size() < mixSize) s_scratch.mix.resize(mixSize);
    if (s_scratch.source.size() < size_t(widest) * size_t(frames)) s_scratch.source.resize(size_t(widest) * frames);
    float* mix = s_scratch.mix.data();
    std::fill(mix, mix + mixSize, 0.0f);

    const int64_t lastMix = s_lastMixTime.load();
    for (MixSource* s = c->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING || !s->current || !(s->listenerMask & device->mask)) continue;
        const MixBuffer* b = s->current;
        // Only the mixing is skipped: ALu_AdvanceSources still moves past an empty buffer.
        // firstMix also stays set, so the gains start afresh once there is something to play.
        if (!b->data || b->length == 0) continue;

        // A source started between two blocks begins where its start time
        // falls in this block, counted in output frames.
        int start = 0;
        // Cleared for each block because ALu_AdvanceSources takes any positive value as the number
        // of frames to move on.
        s->lateStartFrames = 0;
        if (s->framePos == 0 && lastMix > 0) {
            // A source started 5000 µs after the last mix at 48000 Hz has a delay of 240 frames:
            // in a block of 1024 it starts at frame 240 and plays 784. A delay below 1 or past the
            // block starts it at frame 0.
            const int64_t delay = (s->playTime - lastMix) * int64_t(device->frequency) / 1000000;
            if (delay >= 1 && delay < frames) {
                start = int(delay);
                s->lateStartFrames = frames - start;
            }
        }
        const int toMix = frames - start;

        const bool firstBlock = s->firstMix;
        // Takes the present gains as the starting ones, so a new source comes in at full level
        // instead of sliding from old or zero gains.
        if (firstBlock) {
            float fresh[10];
            ALu_SourceParams(s, c, device, s->gain, fresh);
            std::memcpy(s->currentGains, fresh, sizeof(s->currentGains));
            s->currentPitch = fresh[9];
            s->appliedGain = s->gain;
            s->firstMix = false;
        }
        float target[10];
        ALu_SourceParams(s, c, device, s->gain, target);

        Resampler resample = ALu_ResamplerFor(b->channels, b->bytesPerSample);
        if (!resample) {
            g_pDebugConsole->Output("no mixing function for %d source channels %d source bytes\n", b->channels,
                                    b->bytesPerSample);
            continue;
        }
        // Set even when unheard, since ALu_AdvanceSources derives its step from it after the
        // block.
        s->stepFactor = target[9];
        // The resamplers and gains only write the block; no source state.
        if (heard) {
            const int produced = resample(s_scratch.source.data(), toMix, b, s, device);
            const int n = std::min(produced, toMix);
            // The destination is moved on by the late start, and the ramp spans just the frames
            // after it. On the first block the ramp is 0, as the current gains already equal the
            // target.
            ALu_ApplyGains(b->channels, s_scratch.source.data(), deviceChannels, mix + size_t(start) * deviceChannels,
                           s->currentGains, target, firstBlock ? 0 : toMix, 0, n);
        }
        // Copies the nine gains only; the tenth value is the pitch. The next block's ramp starts
        // from here.
        std::memcpy(s->currentGains, target, sizeof(float) * 9);
        s->currentPitch = target[9];
        s->appliedGain = s->gain;
    }

    if (deviceBytes == 2) {
        int16_t* out = static_cast<int16_t*>(output);
        for (size_t i = 0; i < mixSize; ++i) {
            // Full scale 1.0 becomes 32768, one more than an int16_t holds, so the limits must
            // come before the cast.
            float v = mix[i] * 32768.0f;
            v = std::min(v, 32767.0f);
            v = std::max(v, -32768.0f);
            out[i] = int16_t(v);
        }
    } else if (deviceBytes == 4) {
        // Float output is not limited: loud mixes leave here with values beyond 1.
        std::memcpy(output, mix, mixSize * sizeof(float));
    }
    // Stored last, because the late starts of this block needed the previous block's time.
    s_lastMixTime.store(Timing_Time());
}

void ALu_AdvanceSources(ALCdevice* device, int frames)
{
    MixerEntry entry;
    ALCcontext* c = Mixer_CurrentContext();
    if (!c || !device || frames <= 0) return;
    MutexGuard guard(c->lock);
    for (MixSource* s = c->sourceHead; s; s = s->next) {
        // Unlike the mix, this does not test the listener mask or the data, so sources that this
        // device does not play still keep time.
        if (s->state != AL_PLAYING || !s->current) continue;
        MixBuffer* b = s->current;
        const int32_t processedBefore = s->buffersProcessed;
        // A source that started late played only part of the block and moves on by that part.
        const int count = s->lateStartFrames > 0 ? s->lateStartFrames : frames;
        const uint64_t step = ALu_Step(s, b, device);
        // The same 14-bit fixed-point sum as in the resampler, in 64 bits: a step is at most 2^30
        // and a count below 2^31, so it cannot overflow.
        const uint64_t moved = uint64_t(s->fraction) + step * uint64_t(count);
        uint64_t pos = uint64_t(s->framePos) + (moved >> 14);
        s->fraction = uint32_t(moved & kFractionMask);
        while (pos >= b->length) {
            if (s->looping && b->length > b->loopStart) {
                pos = b->loopStart + (pos - b->length) % (b->length - b->loopStart);
                break;
            }
            // A queued buffer that has ended counts as processed, and what is left of the position
            // carries over: 1200 in a buffer of 1000 frames becomes 200 in the next. One long
            // block can pass several short or empty buffers this way.
            if (b->queuedOn == s && !s->looping) {
                pos -= b->length;
                b = b->queueNext;
                ++s->buffersProcessed;
                s->current = b;
                // The queue has run out. The source stops with no current buffer, and both
                // functions pass it over.
                if (!b) {
                    pos = 0;
                    s->state = AL_STOPPED;
                    break;
                }
                continue;
            }
            // Reached by a buffer outside this source's queue, or by a looping source whose loop
            // region is empty. The source stops but keeps its current buffer.
            pos = 0;
            s->state = AL_STOPPED;
            break;
        }
        // The loop leaves pos either at 0 or below a 32-bit length, so the cast loses nothing.
        s->framePos = uint32_t(pos);
        // Called at most once per source and block, however many buffers were finished. It runs
        // with the context's lock held, and the walk reads s->next only after it returns, so a
        // hook that relinks the source list changes where the walk goes on.
        if (s->processedHook && (s->buffersProcessed != processedBefore || s->state == AL_STOPPED))
            s->processedHook(s->processedUser);
    }
}

}  // namespace mixer
