// The audio group, buffer sound, play queue and recording built-ins: thin
// adapters over the audio engine. Under "-noaudio" each returns at once with
// its result undefined, reading no argument (audio_stop_recording excepted).
#include "Function/Function_AudioBuffers.h"

#include "Code/Code_Conversion.h"
#include "Function/Function_Internal.h"
#include "Sound/Audio.h"
#include "Sound/Audio_Buffer.h"
#include "Sound/Audio_Group.h"

namespace {

// Yes/no answers in this module go out as the Number 1 or 0, not as a Bool value, so a script can
// compare or add them like other numbers.
void Result_Bool01(RValue& result, bool b) { Result_Real(result, b ? 1.0 : 0.0); }

BUILTIN(F_AudioGroupLoad)
{
    if (Audio_NoAudio()) return;
    Result_Bool01(result, AudioGroup_StartLoad(KTGetInt32(args, 0)));
}

BUILTIN(F_AudioGroupUnload)
{
    if (Audio_NoAudio()) return;
    Result_Bool01(result, AudioGroup_Unload(KTGetInt32(args, 0)));
}

BUILTIN(F_AudioGroupIsLoaded)
{
    if (Audio_NoAudio()) return;
    Result_Bool01(result, AudioGroup_IsLoaded(KTGetInt32(args, 0)));
}

// The engine's figure is passed on unscaled, so its range is whatever AudioGroup_GetLoadProgress
// gives.
BUILTIN(F_AudioGroupLoadProgress)
{
    if (Audio_NoAudio()) return;
    Result_Real(result, AudioGroup_GetLoadProgress(KTGetInt32(args, 0)));
}

BUILTIN(F_AudioGroupName)
{
    if (Audio_NoAudio()) return;
    RValue_MakeString(&result, AudioGroup_GetName(KTGetInt32(args, 0)));
}

// Nothing is written to result here, so a script gets the same undefined value with audio on as
// under the switch. Setting a group's gain behaves alike.
BUILTIN(F_AudioGroupStopAll)
{
    if (Audio_NoAudio()) return;
    Audio_GroupStopAll(KTGetInt32(args, 0));
}

BUILTIN(F_AudioGroupSetGain)
{
    if (Audio_NoAudio()) return;
    // Separate statements fix the conversion order as group, gain, time. Inside a call's argument
    // list C++ leaves that order open, so folding these into the call below would lose it.
    int32_t group = KTGetInt32(args, 0);
    float gain = KTGetFloat(args, 1);
    int32_t ms = KTGetInt32(args, 2);
    Audio_GroupSetGain(group, gain, ms);
}

BUILTIN(F_AudioCreateBufferSound)
{
    if (Audio_NoAudio()) return;
    int32_t a[6];
    // The loop converts arguments 0 to 5 in order as whole numbers. Its bound, the array size and
    // the count 6 in the registration row have to change together.
    for (int i = 0; i < 6; ++i)
        a[i] = KTGetInt32(args, i);
    Result_Real(result, Audio_CreateBufferSound(a[0], a[1], a[2], a[3], a[4], a[5]));
}

BUILTIN(F_AudioFreeBufferSound)
{
    if (Audio_NoAudio()) return;
    Result_Real(result, Audio_FreeBufferSound(KTGetInt32(args, 0)));
}

BUILTIN(F_AudioCreatePlayQueue)
{
    if (Audio_NoAudio()) return;
    int32_t format = KTGetInt32(args, 0);
    int32_t rate = KTGetInt32(args, 1);
    int32_t channels = KTGetInt32(args, 2);
    Result_Real(result, Audio_CreatePlayQueue(format, rate, channels));
}

BUILTIN(F_AudioFreePlayQueue)
{
    if (Audio_NoAudio()) return;
    Result_Real(result, Audio_FreePlayQueue(KTGetInt32(args, 0)));
}

// The arguments are queue, buffer, offset and length, again converted left to right before the
// engine is called. The engine's own number is the result, with no checking of the range here.
BUILTIN(F_AudioQueueSound)
{
    if (Audio_NoAudio()) return;
    int32_t queue = KTGetInt32(args, 0);
    int32_t buffer = KTGetInt32(args, 1);
    int32_t offset = KTGetInt32(args, 2);
    int32_t length = KTGetInt32(args, 3);
    Result_Real(result, Audio_QueueSound(queue, buffer, offset, length));
}

BUILTIN(F_AudioStartRecording)
{
    if (Audio_NoAudio()) return;
    Result_Real(result, Audio_StartRecording(KTGetInt32(args, 0)));
}

// No switch test: without audio nothing records, and the engine says so.
BUILTIN(F_AudioStopRecording) { Result_Real(result, Audio_StopRecording(KTGetInt32(args, 0))); }

// The one built-in here that takes no argument, so its row registers a count of 0.
BUILTIN(F_AudioGetRecorderCount)
{
    if (Audio_NoAudio()) return;
    Result_Real(result, Audio_GetRecorderCount());
}

BUILTIN(F_AudioGetRecorderInfo)
{
    if (Audio_NoAudio()) return;
    Result_Real(result, Audio_GetRecorderInfo(KTGetInt32(args, 0)));
}

}  // namespace

// The functions above have internal linkage, so these rows are how scripts reach them. The last
// value is the argument count and must equal the highest index the function reads plus one:
// audio_queue_sound reads 0 to 3 and registers 4. Rows are added whatever the audio switch says,
// because the test is made at call time and the names must still resolve.
void InitFunctions_AudioBuffers()
{
    FUNCTION_REGISTER("audio_group_load", F_AudioGroupLoad, 1);
    FUNCTION_REGISTER("audio_group_unload", F_AudioGroupUnload, 1);
    FUNCTION_REGISTER("audio_group_is_loaded", F_AudioGroupIsLoaded, 1);
    FUNCTION_REGISTER("audio_group_load_progress", F_AudioGroupLoadProgress, 1);
    FUNCTION_REGISTER("audio_group_name", F_AudioGroupName, 1);
    FUNCTION_REGISTER("audio_group_stop_all", F_AudioGroupStopAll, 1);
    FUNCTION_REGISTER("audio_group_set_gain", F_AudioGroupSetGain, 3);
    FUNCTION_REGISTER("audio_create_buffer_sound", F_AudioCreateBufferSound, 6);
    FUNCTION_REGISTER("audio_free_buffer_sound", F_AudioFreeBufferSound, 1);
    FUNCTION_REGISTER("audio_create_play_queue", F_AudioCreatePlayQueue, 3);
    FUNCTION_REGISTER("audio_free_play_queue", F_AudioFreePlayQueue, 1);
    FUNCTION_REGISTER("audio_queue_sound", F_AudioQueueSound, 4);
    FUNCTION_REGISTER("audio_start_recording", F_AudioStartRecording, 1);
    FUNCTION_REGISTER("audio_stop_recording", F_AudioStopRecording, 1);
    FUNCTION_REGISTER("audio_get_recorder_count", F_AudioGetRecorderCount, 0);
    FUNCTION_REGISTER("audio_get_recorder_info", F_AudioGetRecorderInfo, 1);
}
