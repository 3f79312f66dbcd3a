/*
 * Gives the frame a network step that returns at once, changing no state.
 */
#include "Networking/Networking_Pending.h"

void Net_Process() {}
