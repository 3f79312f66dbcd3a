// One call that returns the engine to the state of a fresh process, so that
// tests can run one after another in one process without clearing words by hand.
#pragma once

// Frees what the subsystems hold (rooms, instances, objects, script objects) and
// puts their state back to its defaults. Hooks installed from outside (the clock,
// the console and phase taps) stay as they are.
void Engine_Reset();
