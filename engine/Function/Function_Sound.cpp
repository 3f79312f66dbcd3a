#include "Function/Function_Sound.h"

#include "Function/Function_AudioBuffers.h"
#include "Function/Function_SoundLegacy.h"

void InitFunctions_Sound()
{
    // The order fixes the built-ins' indexes, which compiled game code uses.
    InitFunctions_SoundLegacy();
    // The audio_ rows up to audio_sound_get_track_position go here.
    InitFunctions_AudioBuffers();
    // The audio_ rows from audio_sound_get_listener_mask on go here.
}
