// Sound: what the runner shell calls to start, tick and stop the sound system.
#pragma once

// Starts the mixer (the output device, or the silent one) and the audio engine.
bool Sound_InitHardware();
// The prepare step: starts the sound hardware, then prepares the sounds.
bool Sound_Prepare();
// Once per main-loop pass, before the frame.
void SoundTick();
// The end of the run: the audio engine and the mixer shut down.
bool Sound_QuitHardware();
// Once, right after the first room has started: tells the game that audio
// is available (one asynchronous system event).
void Audio_PostSystemStatusEvent();
