// The audio group, buffer sound, play queue and recording built-ins.
#pragma once

// Registers the audio_group_ rows, then buffer sounds, play queues and recording.
void InitFunctions_AudioBuffers();
