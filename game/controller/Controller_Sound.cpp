// All of the game's sound goes through the player's volume settings: effects
// at the effects volume, and the music as two looping layers whose balance
// the callers choose, crossfaded from one pair to the next.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

namespace {

const kit::Builtin audio_system("audio_system");
const kit::Builtin audio_play_sound("audio_play_sound");
const kit::Builtin audio_sound_pitch("audio_sound_pitch");
const kit::Builtin audio_sound_gain("audio_sound_gain");
const kit::Builtin audio_sound_get_gain("audio_sound_get_gain");
const kit::Builtin audio_stop_sound("audio_stop_sound");
const kit::Builtin alarm_set("alarm_set");
const kit::Builtin choose("choose");

const kit::Var setting("setting");
const kit::Var fartmode("fartmode");
const kit::Var track1("track1");
const kit::Var track2("track2");
const kit::Var oldtrack1("oldtrack1");
const kit::Var oldtrack2("oldtrack2");

using kit::Real;

constexpr double kAudioNewSystem = 1;  // audio_new_system
constexpr double kCrossfadeMs = 2000;
// The fades run in milliseconds and the clean-up alarm in steps, so the two agree only at 60 steps
// a second: 120 frames last 2 s there, but 4 s at 30.
constexpr int kCrossfadeFrames = 120;

double Factor(int row) { return (kit::RealAt(setting.Global(), row, 2) - 3) * 0.2; }
// A track's handle: -1 when there is none, also when the game runs without
// audio and the sound built-ins answer nothing.
double Global(const kit::Var& v)
{
    const RValue* h = v.Global();
    if (h == nullptr) return -1;
    switch (h->Kind()) {
    case RValueKind::Number:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
        return RValue_ToReal(h);
    default:
        return -1;
    }
}

// Holds a layer at the gain it has now, then fades it to `to`.
void FadeLayer(CInstance* self, CInstance* other, const RValue& layer, double to, const RValue& ms)
{
    // The gain is read before it is set, so a layer caught halfway through an earlier fade goes on
    // from that level instead of jumping.
    const kit::Value now = kit::Call(audio_sound_get_gain, self, other, {layer});
    audio_sound_gain.Do(self, other, {layer, now.Arg(), Real(0)});
    audio_sound_gain.Do(self, other, {layer, Real(to), ms});
}

// Ends one outgoing layer at once. The handle goes back to -1 afterwards, so a later call finds
// nothing left to stop.
void StopOld(CInstance* self, CInstance* other, const kit::Var& old)
{
    if (kit::Equal(Global(old), -1)) return;
    audio_stop_sound.Do(self, other, {*old.Global()});
    kit::Put(old.Global(), -1);
}

}  // namespace

// Takes the sound, then an optional pitch and an optional volume. The result is 0 on each path, so
// callers get no voice handle back.
RValue& tsl_Script_scr_sound(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_sound");
    kit::Return(result, 0);
    trace.Line(2);
    // Option 3 would give a gain of 0 anyway; leaving here means that no voice is started at all.
    if (kit::Equal(kit::RealAt(setting.Global(), 6, 2), 3)) return result;
    const double effects = Factor(6);
    // The caller's volume scales the player's setting: 0.5 with option 6 gives 0.5 * 0.6 = 0.3.
    const double volume = argc >= 3 ? kit::ArgReal(argc, args, 2) : 1;
    trace.Line(3);
    double sound = kit::ArgReal(argc, args, 0);
    if (kit::Truth(Global(fartmode))) {
        if (kit::Equal(sound, snd::snd_levelcomplete))
            sound = snd::snd_activate;
        else
            sound = choose.Real(self, other,
                                {Real(snd::snd_novelty1), Real(snd::snd_novelty2), Real(snd::snd_novelty3),
                                 Real(snd::snd_novelty4), Real(snd::snd_novelty5)});
    }
    trace.Line(4);
    if (kit::Compare(*kit::Call(audio_system, self, other, {}), kAudioNewSystem) == 0) {
        kit::Value voice = kit::Call(audio_play_sound, self, other, {Real(sound), Real(0), Real(0)});
        // The pitch belongs to the started voice, not to the sound asset, and stays untouched when
        // the caller passes none.
        if (argc >= 2) audio_sound_pitch.Do(self, other, {voice.Arg(), kit::Arg(argc, args, 1)});
        audio_sound_gain.Do(self, other, {voice.Arg(), Real(volume * effects), Real(0)});
        return result;
    }
    trace.Line(5);
    // The older path plays the sound unchanged and sets the gain of the voice
    // it started (the older call's own result is 0, which names sound asset 0).
    kit::Value voice = kit::Call(audio_play_sound, self, other, {kit::Arg(argc, args, 0), Real(10), Real(0)});
    audio_sound_gain.Do(self, other, {voice.Arg(), Real(volume * effects), Real(0)});
    return result;
}

// Splits the music volume between two layers: balance 0 gives it all to the first, 1 all to the
// second. With music at 0.8, a balance of 0.25 fades them to 0.6 and 0.2.
RValue& tsl_Script_scr_audiobalance(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_audiobalance");
    kit::Return(result, 0);
    const double balance = kit::ArgReal(argc, args, 2);
    const double music = Factor(10);
    const RValue& ms = kit::Arg(argc, args, 3);
    FadeLayer(self, other, kit::Arg(argc, args, 0), (1 - balance) * music, ms);
    FadeLayer(self, other, kit::Arg(argc, args, 1), balance * music, ms);
    return result;
}

RValue& tsl_Script_scr_changesoundtrackset(CInstance* self, CInstance* other, RValue& result, int argc,
                                           RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_changesoundtrackset");
    kit::Return(result, 0);
    trace.Line(1);
    // The previous outgoing pair has to go first: its handles are overwritten below, and a layer
    // still looping could then no longer be stopped through them.
    StopOld(self, other, oldtrack1);
    StopOld(self, other, oldtrack2);
    trace.Line(2);
    if (!kit::Equal(Global(track1), -1)) {
        // The handle is kept in oldtrack1 before track1 is replaced, so the fading layer can still
        // be found and stopped later.
        kit::Put(oldtrack1.Global(), kit::Value::Copy(*track1.Global()));
        audio_sound_gain.Do(self, other, {*oldtrack1.Global(), Real(0), Real(kCrossfadeMs)});
    }
    if (!kit::Equal(Global(track2), -1)) {
        kit::Put(oldtrack2.Global(), kit::Value::Copy(*track2.Global()));
        audio_sound_gain.Do(self, other, {*oldtrack2.Global(), Real(0), Real(kCrossfadeMs)});
    }
    trace.Line(3);
    kit::Put(track1.Global(), kit::Call(audio_play_sound, self, other, {kit::Arg(argc, args, 0), Real(0), Real(1)}));
    kit::Put(track2.Global(), kit::Call(audio_play_sound, self, other, {kit::Arg(argc, args, 1), Real(0), Real(1)}));
    trace.Line(4);
    // Both new layers start muted because scr_audiobalance fades from the gain it finds; without
    // this they would begin at their starting gain.
    audio_sound_gain.Do(self, other, {*track1.Global(), Real(0), Real(0)});
    audio_sound_gain.Do(self, other, {*track2.Global(), Real(0), Real(0)});
    trace.Line(5);
    // Balance 1 leaves the first new layer at 0 and brings the second up to the full music volume.
    kit::CallScript(tsl_Script_scr_audiobalance, self, other,
                    {*track1.Global(), *track2.Global(), Real(1), Real(kCrossfadeMs)});
    trace.Line(6);
    CInstance* s = self;
    CInstance* o = other;
    // The alarm is set on the controller, not on the caller, because its alarm 1 event stops the
    // outgoing pair.
    for (kit::With w(s, o, obj::o_hevendor); w.Next();)
        alarm_set.Do(s, o, {Real(1), Real(kCrossfadeFrames)});
    return result;
}
