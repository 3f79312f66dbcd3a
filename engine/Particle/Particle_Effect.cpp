// The effect presets: two persistent systems (one drawn below the instances,
// one above) and 34 types set anew on every call. Speeds, size changes and
// lives are scaled by a speed factor, so an effect lasts as long in seconds
// at any frame rate above 30.
#include "Particle/Particle_Internal.h"

#include "Base/Common.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"

#include <cmath>

namespace {

// Slots of Particle_State.effectTypes, in the order they are made.
enum : int
{
    // Pairs by size: small uses slots 0 and 1, medium 2 and 3, large 4 and 5.
    kExplosion = 0,  // main and centre for each size: 0..5
    // Most kinds from here on hold three slots, one for each size, so base + idx picks the type.
    kRing = 6,
    kEllipse = 9,
    kFirework = 12,  // two made, the second used
    kSmoke = 14,
    kSmokeUp = 17,
    kStar = 20,
    kSpark = 23,
    kFlare = 26,
    kCloud = 29,
    kRain = 32,
    kSnow = 33,
};

// Turns an effect slot into a type table index; valid once Effect_Init has filled the array.
int32_t Type(int slot) { return Particle_State.effectTypes[slot]; }

// Stretches a life given in steps at 30 per second: 20 steps at s = 0.5 become 40.
int32_t Life(float n, float s) { return int32_t(std::lround(n / s)); }

// Sets up the types of one effect and then creates its particles. The settings are written on each
// call because s can change between calls. Size 0 is small, 2 is large, and any other value counts
// as medium.
void Make(bool below, int32_t kind, float x, float y, int size, uint32_t colour)
{
    const float s = Effect_SpeedFactor();
    const int32_t system = below ? Particle_State.effectBelow : Particle_State.effectAbove;
    auto pick = [size](float a, float b, float c) { return size == 0 ? a : (size == 2 ? c : b); };
    auto pickI = [size](int a, int b, int c) { return size == 0 ? a : (size == 2 ? c : b); };
    auto create = [&](int32_t type, float px, float py, uint32_t c, int32_t n) {
        ParticleSystem_CreateParticlesColour(system, px, py, type, c, n);
    };
    const int idx = size == 0 ? 0 : (size == 2 ? 2 : 1);
    const CRoom* room = Run_Room;
    // Without a room both measures are 0, which gives rain and snow a life of 0.
    const float roomWidth = room != nullptr ? float(room->m_width) : 0.0f;
    const float roomHeight = room != nullptr ? float(room->m_height) : 0.0f;

    switch (kind) {
    case 0: {  // explosion
        // A medium explosion has idx 1 and so takes slots 2 and 3.
        const int32_t main = Type(kExplosion + 2 * idx), centre = Type(kExplosion + 2 * idx + 1);
        const float sz = pick(0.1f, 0.3f, 0.4f);
        ParticleType_SetShape(main, 10);
        ParticleType_SetSize(main, sz, sz, pick(0.05f, 0.1f, 0.2f) * s, 0);
        ParticleType_SetOrientation(main, 0, 360, 0, 0, false);
        ParticleType_SetDirection(main, 0, 360, 0, 0);
        const float sp = pick(2, 4, 7) * s;
        // The negative increment slows the burst: at s = 1 a medium one starts at 4 and loses 0.18
        // a step.
        ParticleType_SetSpeed(main, sp, sp, pick(-0.1f, -0.18f, -0.2f) * s, 0);
        ParticleType_SetAlpha2(main, 0.6f, 0);
        ParticleType_SetLife(main, Life(pick(10, 12, 15), s), Life(pick(15, 17, 20), s));
        ParticleType_SetShape(centre, 10);
        ParticleType_SetSize(centre, sz, sz, pick(0.1f, 0.2f, 0.4f) * s, 0);
        ParticleType_SetOrientation(centre, 0, 360, 0, 0, false);
        ParticleType_SetAlpha2(centre, 0.8f, 0);
        const int32_t life = Life(pick(15, 17, 20), s);
        ParticleType_SetLife(centre, life, life);
        // Twenty spreading puffs in the caller's colour, then one black puff that gets no speed
        // here and fades where it stands.
        create(main, x, y, colour, 20);
        create(centre, x, y, 0, 1);
        break;
    }
    case 1:    // ring
    case 2: {  // ellipse
        const int32_t t = Type((kind == 1 ? kRing : kEllipse) + idx);
        ParticleType_SetShape(t, 6);
        // The ring starts at size 0 and shows only through its growth, 0.25 a step for a medium
        // ring at s = 1.
        const float inc = kind == 1 ? pick(0.15f, 0.25f, 0.4f) : pick(0.2f, 0.35f, 0.6f);
        ParticleType_SetSize(t, 0, 0, inc * s, 0);
        // Half the height is what turns the ring image into an ellipse; the vertical scale is the
        // main difference between the two kinds, beside the growth rate.
        if (kind == 2) ParticleType_SetScale(t, 1, 0.5f);
        ParticleType_SetAlpha2(t, 1, 0);
        ParticleType_SetLife(t, Life(pick(10, 13, 18), s), Life(pick(12, 15, 20), s));
        create(t, x, y, colour, 1);
        break;
    }
    case 3: {  // firework
        // All three sizes share slot 13, so each call replaces the speed, life and gravity left by
        // the size used before.
        const int32_t t = Type(kFirework + 1);
        ParticleType_SetShape(t, 8);
        ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
        ParticleType_SetSpeed(t, 0.5f * s, pick(3, 6, 8) * s, 0, 0);
        ParticleType_SetDirection(t, 0, 360, 0, 0);
        ParticleType_SetAlpha2(t, 1, 0.4f);
        ParticleType_SetLife(t, Life(pick(15, 20, 30), s), Life(pick(25, 30, 40), s));
        // Direction 270 points down the screen, so the sparks fall back after the burst.
        ParticleType_SetGravity(t, pick(0.1f, 0.15f, 0.17f) * s, 270);
        create(t, x, y, colour, pickI(75, 150, 250));
        break;
    }
    case 4:    // smoke
    case 5: {  // smokeup
        const int32_t t = Type((kind == 4 ? kSmoke : kSmokeUp) + idx);
        ParticleType_SetShape(t, 10);
        ParticleType_SetSize(t, pick(0.2f, 0.4f, 0.4f), pick(0.4f, 0.7f, 1.0f), -0.01f * s, 0);
        ParticleType_SetAlpha2(t, 0.4f, 0);
        const int32_t life = Life(pick(25, 30, 50), s);
        ParticleType_SetLife(t, life, life);
        // Only the rising kind gets a speed, with 90 as straight up; plain smoke stays where it is
        // placed.
        if (kind == 5) {
            ParticleType_SetSpeed(t, pick(3, 5, 6) * s, pick(4, 6, 7) * s, 0, 0);
            ParticleType_SetDirection(t, 90, 90, 0, 0);
        }
        // Half the width of the square the puffs are scattered over: a medium effect at x = 100
        // starts its range at 85 and spans 30.
        const int32_t h = pickI(5, 15, 30);
        for (int k = pickI(6, 11, 16); k > 0; --k) {
            // y is drawn before x, in separate statements. Swapping them, or moving both into the
            // call, would change which random number goes where and break seeded replays.
            const float py = y - float(h) + float(Random_Int(2 * h));
            const float px = x - float(h) + float(Random_Int(2 * h));
            create(t, px, py, colour, 1);
        }
        break;
    }
    case 6:    // star
    case 7:    // spark
    case 8: {  // flare
        const int32_t t = Type((kind == 6 ? kStar : (kind == 7 ? kSpark : kFlare)) + idx);
        ParticleType_SetShape(t, kind == 6 ? 4 : (kind == 7 ? 9 : 8));
        const float sz = pick(0.4f, 0.75f, 1.2f);
        // The small star's maximum lies below its minimum: it always starts at 0.4.
        const float szMax = kind == 6 && idx == 0 ? 0.3f : sz;
        ParticleType_SetSize(t, sz, szMax, pick(-0.02f, -0.03f, -0.04f) * s, 0);
        ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
        const int32_t life = Life(pick(20, 25, 30), s);
        ParticleType_SetLife(t, life, life);
        create(t, x, y, colour, 1);
        break;
    }
    case 9: {  // cloud
        const int32_t t = Type(kCloud + idx);
        ParticleType_SetShape(t, 10);
        // At size 8 the 64 pixel image is 512 wide and, with the vertical scale of 0.5, 256 high.
        const float sz = pick(2, 4, 8);
        ParticleType_SetSize(t, sz, sz, 0, 0);
        ParticleType_SetScale(t, 1, 0.5f);
        // Fades in from nothing to 0.3 and out again over the life.
        ParticleType_SetAlpha3(t, 0, 0.3f, 0);
        const int32_t life = Life(100, s);
        ParticleType_SetLife(t, life, life);
        create(t, x, y, colour, 1);
        break;
    }
    case 10: {  // rain: across the room's top, whatever the position given
        const int32_t t = Type(kRain);
        ParticleType_SetShape(t, 3);
        ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
        // Relative orientation with an angle of 0 lines each drop up with its own direction of
        // travel.
        ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
        ParticleType_SetSpeed(t, 7 * s, 7 * s, 0, 0);
        ParticleType_SetDirection(t, 260, 260, 0, 0);
        ParticleType_SetAlpha1(t, 0.4f);
        // Long enough to cross the room: for a height of 768 at s = 1 the life is 154 steps, and
        // 154 * 7 = 1078 pixels of path. The factor s slows the speed and lengthens the life
        // alike, so the path stays about the same.
        const int32_t life = Life(roomHeight * 0.2f, s);
        ParticleType_SetLife(t, life, life);
        for (int k = pickI(2, 5, 9); k > 0; --k) {
            // Drops start between 30 and 10 pixels above the room. Direction 260 leans to the
            // left, so x reaches 20 percent past the right edge to keep that side covered.
            const float py = float(Random_Real(20.0)) - 30.0f;
            const float px = float(Random_Real(1.0) * 1.2 * double(roomWidth));
            create(t, px, py, colour, 1);
        }
        break;
    }
    case 11: {  // snow
        const int32_t t = Type(kSnow);
        ParticleType_SetShape(t, 13);
        ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
        ParticleType_SetAlpha1(t, 0.6f);
        ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
        ParticleType_SetSpeed(t, 2.5f * s, 3 * s, 0, 0);
        ParticleType_SetDirection(t, 240, 300, 0, 20);
        // At speeds of 2.5 to 3 half the height in steps gives a path of 1.25 to 1.5 room heights.
        const int32_t life = Life(roomHeight * 0.5f, s);
        ParticleType_SetLife(t, life, life);
        for (int k = pickI(1, 3, 7); k > 0; --k) {
            const float py = float(Random_Real(20.0)) - 30.0f;
            // Flakes drift both ways, so the range is moved 60 pixels to the left and starts
            // outside the room on that side too.
            const float px = float(Random_Real(1.0) * 1.2 * double(roomWidth)) - 60.0f;
            create(t, px, py, colour, 1);
        }
        break;
    }
    // An unknown kind creates nothing.
    default:
        break;
    }
}

}  // namespace

// The result is above 0 and at most 1. Target 60 at 60 frames gives 30 / 60 = 0.5; target 60 at
// only 40 frames gives 30 / 40 = 0.75, so each step does more when the game lags.
float Effect_SpeedFactor()
{
    // The older model takes the speed from the room, and with no room the 0 leads to a factor of
    // 1.
    const int32_t target = g_GameInfo.newerModel ? int32_t(Run_GetGameSpeed()) : (Run_Room ? Run_Room->m_speed : 0);
    const int32_t fps = Run_GetFps();
    // This test also keeps a frame rate of 0 out of the divisions below.
    if (target <= 30 || fps <= 30) return 1.0f;
    // While the target is less than 1.2 times the measured rate the target is used, so small
    // swings in the frame rate do not alter the effects.
    if (float(target) / float(fps) < 1.2f) return 30.0f / float(target);
    return 30.0f / float(fps);
}

// Can be called again at any time: a system is made only when its slot no longer exists, and the
// types are made once, as long as effectTypesMade stays set.
void Effect_Init()
{
    ParticleState& st = Particle_State;
    const bool newer = g_GameInfo.newerModel;
    if (!ParticleSystem_Exists(st.effectBelow)) {
        st.effectBelow = ParticleSystem_Create(-1, true);
        // Greater depths are drawn first, so the large value puts this system behind and the
        // negative one below puts the other in front.
        ParticleSystem_SetDepth(st.effectBelow, newer ? 50.0f : 100000.0f);
    }
    if (!ParticleSystem_Exists(st.effectAbove)) {
        st.effectAbove = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(st.effectAbove, newer ? -15000.0f : -100000.0f);
    }
    if (!st.effectTypesMade) {
        for (int32_t& t : st.effectTypes)
            t = ParticleType_Create();
        st.effectTypesMade = true;
    }
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour)
{
    // Must come first, since Make reads the system and type indices it fills in.
    Effect_Init();
    Make(below, kind, x, y, size, colour);
}

// Removes only the particles; both systems and the types stay for the next effect.
void Effect_Clear()
{
    ParticleSystem_ClearParticles(Particle_State.effectBelow);
    ParticleSystem_ClearParticles(Particle_State.effectAbove);
}

int32_t Effect_BelowSystem() { return Particle_State.effectBelow; }
int32_t Effect_AboveSystem() { return Particle_State.effectAbove; }
