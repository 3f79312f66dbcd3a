// The script, timeline and legacy sound families of the resource built-ins.
#include "Code/Code_Script.h"
#include "Code/Instance.h"
#include "Function/Function_ResourceInternal.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "Sound/Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Timeline/Timeline_Main.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- Scripts ---------------------------------------------------------------------

// The values after the script index that a call passes on; later ones are ignored.
constexpr int kScriptExecuteMaxArgs = 15;

// The lookup's answer is turned into a number, 1 or 0. An index naming no script gives 0 and
// raises no error, so callers can test before script_execute.
BUILTIN(F_ScriptExists) { Result_Real(result, Script_Exists(KTGetInt32(args, 0)) ? 1 : 0); }
BUILTIN(F_ScriptGetName) { Resource_SetName(result, Script_GetName(KTGetInt32(args, 0))); }

BUILTIN(F_ScriptGetText)
{
    // A null script and a script with a null source both end in the empty string, so the result
    // can't tell a missing script from one without text.
    const CScript* s = Script_Get(KTGetInt32(args, 0));
    // Compiled scripts keep no source: their text is empty.
    RValue_SetString(&result, s != nullptr && s->m_sourceText != nullptr ? s->m_sourceText : "");
}

// Runs either a function object or a script named by index. Both forms put the called code's value
// in the result. A failed call reports the same runtime error for a missing argument as for an
// unknown index, and leaves the result as it was.
BUILTIN(F_ScriptExecute)
{
    if (argc < 1) {
        // No script index to read: the same error as an index naming no script.
        Error_ReportRuntime("Trying to execute non-existing script.", false);
        return;
    }
    // This test has to come before args[0] is read as a number, since a function object carries no
    // script index. It applies only under the object runtime; otherwise any first argument is
    // treated as an index.
    if (GameInfo_ObjectRuntime() && args[0].Kind() == RValueKind::Object && JS_IsFunctionObject(args[0].pObj)) {
        // Stays undefined when there is no calling instance. Otherwise it borrows the pointer to
        // self, and nothing here frees it.
        RValue selfValue = RValue_Undefined();
        if (self != nullptr) {
            selfValue.kind = static_cast<uint32_t>(RValueKind::Object);
            selfValue.flags = 0;
            selfValue.pObj = self;
        }
        // The values go straight from the caller's array, with neither the copies nor the limit of
        // 15 that the script path below applies.
        JS_CallValue(&selfValue, &result, &args[0], argc - 1, args + 1);
        return;
    }
    const int index = KTGetInt32(args, 0);
    if (!Script_Exists(index)) {
        Error_ReportRuntime("Trying to execute non-existing script.", false);
        return;
    }
    // Copies of the caller's values (a copy takes references): the script's
    // run frees what it is given, and the caller's values stay the caller's.
    const int count = std::min(argc - 1, kScriptExecuteMaxArgs);
    // With script_execute(s, a, b), argc is 3 and count is 2, so local[0] takes args[1] and
    // local[1] takes args[2]. With 20 arguments, argc - 1 is 19 and count stops at 15, which keeps
    // the loop inside this array.
    RValue local[kScriptExecuteMaxArgs];
    for (int i = 0; i < count; ++i)
        local[i] = args[i + 1];
    // The script writes to a separate value, so the caller's result is not touched while the
    // script runs.
    RValue scriptResult = RValue_Undefined();
    // A call without values passes a null pointer instead of the unused array.
    Script_Execute(index, self, other, count, &scriptResult, count > 0 ? local : nullptr);
    Error_ReportPending();
    for (int i = 0; i < count; ++i)
        RValue_Free(&local[i]);
    // Whatever the result still holds must be released before its bytes are overwritten, or its
    // reference would be lost.
    RValue_Free(&result);
    // A raw move: no reference is taken for the new holder, so scriptResult must not be freed
    // after this line. Freeing it would release the value that result now owns.
    std::memcpy(static_cast<void*>(&result), &scriptResult, sizeof(RValue));
}

// ---- Timelines ---------------------------------------------------------------------

CTimeLine* TimelineArg(const RValue* args) { return TimeLine_Get(KTGetInt32(args, 0)); }

BUILTIN(F_TimelineExists) { Result_Real(result, TimeLine_Exists(KTGetInt32(args, 0)) ? 1 : 0); }
BUILTIN(F_TimelineGetName) { Resource_SetName(result, TimeLine_GetName(KTGetInt32(args, 0))); }
BUILTIN(F_TimelineAdd) { Result_Real(result, TimeLine_Add()); }

// The index is tested first so that a missing timeline raises a runtime error as well as giving 0.
// A delete that fails on an existing timeline gives 0 without an error from here.
BUILTIN(F_TimelineDelete)
{
    const int index = KTGetInt32(args, 0);
    if (!TimeLine_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing timeline.", false);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, TimeLine_Delete(index) ? 1 : 0);
}

// A missing timeline is ignored without a message, and the result is not written in either case.
BUILTIN(F_TimelineClear)
{
    if (CTimeLine* t = TimelineArg(args)) t->ClearMoments();
}

BUILTIN(F_TimelineMomentClear)
{
    if (CTimeLine* t = TimelineArg(args)) t->ClearMoment(KTGetInt32(args, 1));
}

// Puts a script on a step, whether or not the timeline already has a moment there. A missing
// timeline is ignored.
BUILTIN(F_TimelineMomentAddScript)
{
    CTimeLine* t = TimelineArg(args);
    if (t == nullptr) return;
    const int step = KTGetInt32(args, 1);
    const int script = KTGetInt32(args, 2);
    // FindMoment gives a negative value when the step has no moment. Testing it keeps one moment
    // per step: an existing one gets the new script, and a new one is added only when none is
    // found.
    if (t->FindMoment(step) >= 0)
        t->SetMomentScript(step, script);
    else
        t->AddScriptMoment(step, script);
}

// Kept so that the name still resolves. It prints its notice and changes neither a timeline nor
// the result.
BUILTIN(F_TimelineMomentAdd) { g_pDebugConsole->Output("timeline_moment_add :: deprecated function\n"); }

// A missing timeline gives -1, which keeps it apart from an existing timeline with no moments,
// which gives 0.
BUILTIN(F_TimelineSize)
{
    const CTimeLine* t = TimelineArg(args);
    Result_Real(result, t != nullptr ? t->GetMomentCount() : -1);
}

BUILTIN(F_TimelineMaxMoment)
{
    const CTimeLine* t = TimelineArg(args);
    if (t == nullptr) {
        Result_Real(result, -1);
        return;
    }
    const int n = t->GetMomentCount();
    // Takes the time of the last moment as the largest, which relies on moments being stored in
    // rising order of step. With moments at 0, 10 and 45, n is 3 and moment 2 gives 45. An empty
    // timeline gives 0, the same as one whose single moment is at step 0.
    Result_Real(result, n > 0 ? t->GetMomentTime(n - 1) : 0);
}

// ---- Legacy sounds ----------------------------------------------------------------------

// While the audio engine is in use, sounds live in its registry and the
// legacy table is empty: only the test and the name follow it.
bool AudioEngine() { return Options_Get(OPT_NEW_AUDIO); }

// The option is read on each call, so the answer comes from whichever registry is in use at that
// moment.
BUILTIN(F_SoundExists)
{
    const int32_t index = KTGetInt32(args, 0);
    Result_Real(result, (AudioEngine() ? Audio_Exists(index) : Sound_Exists(index)) ? 1 : 0);
}

BUILTIN(F_SoundGetName)
{
    const int32_t index = KTGetInt32(args, 0);
    Resource_SetName(result, AudioEngine() ? Audio_GetName(index) : Sound_GetName(index));
}

// Reads the legacy table whichever engine is in use, so with the audio engine on and that table
// empty, the answer is -1.
BUILTIN(F_SoundGetKind)
{
    const CSound* s = Sound_Get(KTGetInt32(args, 0));
    Result_Real(result, s != nullptr ? s->kind : -1);
}

// A missing sound gives 0, the same as a sound that is not preloaded, unlike the -1 of
// sound_get_kind.
BUILTIN(F_SoundGetPreload)
{
    const CSound* s = Sound_Get(KTGetInt32(args, 0));
    Result_Real(result, s != nullptr && s->preload ? 1 : 0);
}

// With the audio engine in use, this returns before reading its arguments and leaves the result
// unwritten, as the other changing sound built-ins below do.
BUILTIN(F_SoundAdd)
{
    if (AudioEngine()) return;
    Result_Real(result, Sound_Add(KTGetString(args, 0), KTGetInt32(args, 1), KTGetBool(args, 2)));
}

BUILTIN(F_SoundReplace)
{
    if (AudioEngine()) return;
    const int32_t index = KTGetInt32(args, 0);
    // A missing sound gives a quiet 0 here, where sound_delete also raises a runtime error for it.
    if (!Sound_Exists(index)) {
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, Sound_Replace(index, KTGetString(args, 1), KTGetInt32(args, 2), KTGetBool(args, 3)) ? 1 : 0);
}

BUILTIN(F_SoundDelete)
{
    if (AudioEngine()) return;
    const int32_t index = KTGetInt32(args, 0);
    if (!Sound_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing sound.", false);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, Sound_Delete(index) ? 1 : 0);
}

// Acts on the sound's loaded data through Discard and leaves its table entry alone; sound_restore
// is the counterpart. A missing sound is ignored.
BUILTIN(F_SoundDiscard)
{
    if (AudioEngine()) return;
    if (CSound* s = Sound_Get(KTGetInt32(args, 0))) s->Discard();
}

BUILTIN(F_SoundRestore)
{
    if (AudioEngine()) return;
    if (CSound* s = Sound_Get(KTGetInt32(args, 0))) s->LoadToHardware();
}

}  // namespace

void Resource_RegisterScripts()
{
    FUNCTION_REGISTER("script_exists", F_ScriptExists, 1);
    FUNCTION_REGISTER("script_get_name", F_ScriptGetName, 1);
    FUNCTION_REGISTER("script_get_text", F_ScriptGetText, 1);
    // Registered for any number of arguments, which is why F_ScriptExecute checks argc itself
    // before touching args[0].
    FUNCTION_REGISTER_ANY("script_execute", F_ScriptExecute);
}

void Resource_RegisterTimelines()
{
    FUNCTION_REGISTER("timeline_exists", F_TimelineExists, 1);
    FUNCTION_REGISTER("timeline_get_name", F_TimelineGetName, 1);
    // A second name for the same built-in, so both names must keep the same argument count.
    FUNCTION_REGISTER("timeline_name", F_TimelineGetName, 1);
    FUNCTION_REGISTER("timeline_add", F_TimelineAdd, 0);
    FUNCTION_REGISTER("timeline_delete", F_TimelineDelete, 1);
    FUNCTION_REGISTER("timeline_clear", F_TimelineClear, 1);
    FUNCTION_REGISTER("timeline_moment_clear", F_TimelineMomentClear, 2);
    FUNCTION_REGISTER("timeline_moment_add_script", F_TimelineMomentAddScript, 3);
    FUNCTION_REGISTER("timeline_moment_add", F_TimelineMomentAdd, 3);
    FUNCTION_REGISTER("timeline_size", F_TimelineSize, 1);
    FUNCTION_REGISTER("timeline_max_moment", F_TimelineMaxMoment, 1);
}

void Resource_RegisterSounds()
{
    FUNCTION_REGISTER("sound_exists", F_SoundExists, 1);
    FUNCTION_REGISTER("sound_get_name", F_SoundGetName, 1);
    FUNCTION_REGISTER("sound_name", F_SoundGetName, 1);
    FUNCTION_REGISTER("sound_get_kind", F_SoundGetKind, 1);
    FUNCTION_REGISTER("sound_get_preload", F_SoundGetPreload, 1);
    FUNCTION_REGISTER("sound_add", F_SoundAdd, 3);
    FUNCTION_REGISTER("sound_replace", F_SoundReplace, 4);
    FUNCTION_REGISTER("sound_delete", F_SoundDelete, 1);
    // Shares the sound_delete code, including its early return while the audio engine is in use.
    FUNCTION_REGISTER("audio_delete", F_SoundDelete, 1);
    FUNCTION_REGISTER("sound_discard", F_SoundDiscard, 1);
    FUNCTION_REGISTER("sound_restore", F_SoundRestore, 1);
}
