// Sound: what the runner shell calls to start, tick and stop the sound system.
#pragma once

// Makes the sound hardware and starts the mixer (the output device, or the
// silent one), empties the legacy back end's rows, then starts the audio engine.
bool Sound_InitHardware();
// Loads the legacy sounds marked for preloading to the back end; always true.
bool Sound_Prepare();
// Once per main-loop pass, before the frame: the legacy fades, then the audio engine.
void SoundTick();
// The end of the run: the audio engine, the mixer and the music stop.
bool Sound_QuitHardware();
// Once, right after the first room has started: tells the game that audio
// is available (one asynchronous system event).
void Audio_PostSystemStatusEvent();
// The ordered shutdown: the legacy sounds are deleted (their names and count stay).
void Sound_Shutdown();
