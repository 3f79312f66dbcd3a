/*
 * Registers the old sound_ built-ins, the cd_ commands and MCI_command. The sound_ built-ins share
 * one body, instantiated once per row of a constant table; the row says which arguments to convert
 * and what to do. That body first tests whether the legacy engine may act, then converts, looks
 * the sound up and works on its hardware slot. The cd_ commands and MCI_command skip those tests
 * and go straight to the media layer. Table rows are registered in table order, before the cd_
 * names, so a row's place matters as much as its contents.
 */
#include "Function/Function_SoundLegacy.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Function/Function_Internal.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include "Sound/Sound_Media.h"

#include "host/media/Mci.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace {

enum class Action
{
    Play,
    Loop,
    Stop,
    StopAll,
    IsPlaying,
    Volume,
    Fade,
    GlobalVolume,
    // Has no effect on sound, yet the arguments are still converted and a missing sound is still
    // reported.
    Nothing,
};

// One sound_ built-in. `reads` lists the readers of the arguments after the
// sound (of all arguments when the built-in takes no sound): i KTGetInt32,
// r KTGetReal, f KTGetFloat, s KTGetString.
struct SoundRow
{
    NameKey name;
    // Equals the length of reads, plus one when takesSound is set: sound_fade has "ri" and a
    // sound, so 3.
    int argc;
    bool takesSound;
    const char* reads;
    Action action;
    bool onlyNoAudioTest;  // the 3D built-ins that work while the newer engine is on
};

// clang-format off
constexpr SoundRow kSoundRows[] = {
    {"sound_play", 1, true, "", Action::Play, false},
    {"sound_loop", 1, true, "", Action::Loop, false},
    {"sound_stop", 1, true, "", Action::Stop, false},
    {"sound_stop_all", 0, false, "", Action::StopAll, false},
    {"sound_isplaying", 1, true, "", Action::IsPlaying, false},
    {"sound_volume", 2, true, "r", Action::Volume, false},
    {"sound_fade", 3, true, "ri", Action::Fade, false},
    {"sound_pan", 2, true, "r", Action::Nothing, false},
    {"sound_background_tempo", 1, false, "r", Action::Nothing, false},
    {"sound_global_volume", 1, false, "f", Action::GlobalVolume, false},
    {"sound_set_search_directory", 1, false, "s", Action::Nothing, false},
    {"sound_effect_set", 2, true, "i", Action::Nothing, false},
    {"sound_effect_chorus", 8, true, "rrrriri", Action::Nothing, false},
    {"sound_effect_compressor", 7, true, "rrrrrr", Action::Nothing, false},
    {"sound_effect_echo", 6, true, "rrrri", Action::Nothing, false},
    {"sound_effect_flanger", 8, true, "rrrriri", Action::Nothing, false},
    {"sound_effect_gargle", 3, true, "ii", Action::Nothing, false},
    {"sound_effect_equalizer", 4, true, "rrr", Action::Nothing, false},
    {"sound_effect_reverb", 5, true, "rrrr", Action::Nothing, false},
    {"sound_3d_set_sound_position", 4, true, "rrr", Action::Nothing, false},
    {"sound_3d_set_sound_velocity", 4, true, "rrr", Action::Nothing, true},
    {"sound_3d_set_sound_distance", 3, true, "rr", Action::Nothing, true},
    {"sound_3d_set_sound_cone", 7, true, "rrriir", Action::Nothing, true},
};
// clang-format on

// The converted arguments after the sound: numbers as doubles (texts unused).
struct Converted
{
    // Eight places cover the longest reads text in the table, which has seven letters; places not
    // converted stay 0.
    double value[8] = {};
};

// Walks reads letter by letter; letter k converts argument first + k and stores it at value[k].
// With "ri" and first = 1, argument 1 is read as a real and argument 2 as an integer.
Converted ConvertArgs(const char* reads, RValue* args, int first)
{
    Converted c;
    for (int k = 0; reads[k] != '\0' && k < 8; ++k) {
        const int index = first + k;
        switch (reads[k]) {
        case 'i':
            c.value[k] = KTGetInt32(args, index);
            break;
        case 'r':
            c.value[k] = KTGetReal(args, index);
            break;
        case 'f':
            c.value[k] = KTGetFloat(args, index);
            break;
        default:
            // The text is read only so that the argument passes through its converter; its place
            // in value stays 0.
            KTGetString(args, index);
            break;
        }
    }
    return c;
}

// N picks the row at compile time, so each built-in is its own function with the same signature.
template <int N> BUILTIN(F_SoundLegacy)
{
    constexpr const SoundRow& row = kSoundRows[N];
    int32_t soundIndex = 0;
    // Stop converts its sound before the two tests below, so that conversion happens even when the
    // legacy engine is not in use. The later read skips Stop to avoid converting twice.
    if (row.action == Action::Stop) soundIndex = KTGetInt32(args, 0);
    // The newer engine (or no audio at all) leaves the legacy table alone.
    if (g_Switches.noAudio) return;
    // Rows marked onlyNoAudioTest carry on here, so their arguments and sound are still checked
    // under the newer engine.
    if (!row.onlyNoAudioTest && Options_Get(OPT_NEW_AUDIO)) return;

    if (!row.takesSound) {
        const Converted c = ConvertArgs(row.reads, args, 0);
        if (row.action == Action::StopAll) SoundSlot_StopAll();
        if (row.action == Action::GlobalVolume) Sound_SetGlobalVolume(float(c.value[0]));
        return;
    }

    // Written before the lookup, so asking about a missing sound answers 0 without an error.
    if (row.action == Action::IsPlaying) Result_Real(result, 0.0);
    if (row.action != Action::Stop) soundIndex = KTGetInt32(args, 0);
    CSound* sound = Sound_Get(soundIndex);
    if (sound == nullptr) {
        if (row.action != Action::IsPlaying) Error_ReportRuntime("Sound does not exist.", false);
        return;
    }
    // Argument 0 was the sound, so the rest start at 1. They are converted only once the sound is
    // known to exist.
    const Converted c = ConvertArgs(row.reads, args, 1);
    const int32_t slot = sound->GetHardwareId();
    // This points into the sound's own string, so it is good only while the sound and its name
    // stay unchanged.
    const char* fileName = sound->fileName.c_str();
    switch (row.action) {
    case Action::Play:
        Sound_Play(sound, false);
        break;
    case Action::Loop:
        Sound_Play(sound, true);
        break;
    case Action::Stop:
        SoundSlot_Stop(fileName, slot);
        break;
    case Action::IsPlaying:
        Result_Real(result, SoundSlot_IsPlaying(fileName, slot) ? 1.0 : 0.0);
        break;
    case Action::Volume:
        // Volume is remembered on the sound and then applied to the slot; Fade changes the slot
        // alone and leaves the remembered value.
        sound->volume = c.value[0];
        SoundSlot_SetVolume(slot, sound->volume, 1);
        break;
    case Action::Fade:
        SoundSlot_SetVolume(slot, c.value[0], int32_t(c.value[1]));
        break;
    default:
        break;  // effects, panning and 3D placement have no back end here
    }
}

// The fold over the comma operator runs from left to right, so rows are registered in index order,
// each with its own thunk and argument count.
template <size_t... N> void RegisterSoundRows(std::index_sequence<N...>)
{
    (Function_Register(kSoundRows[N].name, Function_PaddedThunk<F_SoundLegacy<int(N)>, kSoundRows[N].argc>,
                       kSoundRows[N].argc),
     ...);
}

BUILTIN(F_CdInit) { CD_Init(); }
BUILTIN(F_CdPresent) { Result_Real(result, CD_Present() ? 1.0 : 0.0); }
BUILTIN(F_CdNumber) { Result_Real(result, CD_Number()); }
BUILTIN(F_CdPlaying) { Result_Real(result, CD_Playing() ? 1.0 : 0.0); }
BUILTIN(F_CdPaused) { Result_Real(result, CD_Paused() ? 1.0 : 0.0); }
BUILTIN(F_CdTrack) { Result_Real(result, CD_Track()); }
BUILTIN(F_CdLength) { Result_Real(result, CD_Length()); }
BUILTIN(F_CdTrackLength) { Result_Real(result, CD_TrackLength(KTGetInt32(args, 0))); }
BUILTIN(F_CdPosition) { Result_Real(result, CD_Position()); }
BUILTIN(F_CdTrackPosition) { Result_Real(result, CD_TrackPosition()); }
BUILTIN(F_CdPlay)
{
    // Locals fix the reading order, first before last.
    const int32_t first = KTGetInt32(args, 0);
    const int32_t last = KTGetInt32(args, 1);
    CD_Play(first, last);
}
BUILTIN(F_CdStop) { CD_Stop(); }
BUILTIN(F_CdPause) { CD_Pause(); }
BUILTIN(F_CdResume) { CD_Resume(); }
BUILTIN(F_CdSetPosition) { CD_SetPosition(KTGetInt32(args, 0)); }
BUILTIN(F_CdSetTrackPosition) { CD_SetTrackPosition(KTGetInt32(args, 0)); }
BUILTIN(F_CdOpenDoor) { CD_OpenDoor(); }
BUILTIN(F_CdCloseDoor) { CD_CloseDoor(); }

// Any command text; the answer code is not looked at, so a refused command
// answers the empty text.
BUILTIN(F_MciCommand)
{
    const char* command = KTGetString(args, 0);
    char reply[256];
    // Only 255 of the 256 bytes are offered for the reply, so the final zero remains and the text
    // is terminated. An untouched buffer reads as empty.
    std::memset(reply, 0, sizeof reply);
    host::Mci_SendString(command != nullptr ? command : "", reply, 255);
    RValue_SetString(&result, reply);
}

}  // namespace

void InitFunctions_SoundLegacy()
{
    // The index sequence takes its length from the table, so a new row is registered without
    // further changes here, but it shifts every cd_ index below.
    RegisterSoundRows(std::make_index_sequence<std::size(kSoundRows)>());

    FUNCTION_REGISTER("cd_init", F_CdInit, 0);
    FUNCTION_REGISTER("cd_present", F_CdPresent, 0);
    FUNCTION_REGISTER("cd_number", F_CdNumber, 0);
    FUNCTION_REGISTER("cd_playing", F_CdPlaying, 0);
    FUNCTION_REGISTER("cd_paused", F_CdPaused, 0);
    FUNCTION_REGISTER("cd_track", F_CdTrack, 0);
    FUNCTION_REGISTER("cd_length", F_CdLength, 0);
    FUNCTION_REGISTER("cd_track_length", F_CdTrackLength, 1);
    FUNCTION_REGISTER("cd_position", F_CdPosition, 0);
    FUNCTION_REGISTER("cd_track_position", F_CdTrackPosition, 0);
    FUNCTION_REGISTER("cd_play", F_CdPlay, 2);
    FUNCTION_REGISTER("cd_stop", F_CdStop, 0);
    FUNCTION_REGISTER("cd_pause", F_CdPause, 0);
    FUNCTION_REGISTER("cd_resume", F_CdResume, 0);
    FUNCTION_REGISTER("cd_set_position", F_CdSetPosition, 1);
    FUNCTION_REGISTER("cd_set_track_position", F_CdSetTrackPosition, 1);
    FUNCTION_REGISTER("cd_open_door", F_CdOpenDoor, 0);
    FUNCTION_REGISTER("cd_close_door", F_CdCloseDoor, 0);
    FUNCTION_REGISTER("MCI_command", F_MciCommand, 1);
}
