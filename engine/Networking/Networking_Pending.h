// The networking pump of the frame; pending until networking is built.
#pragma once

void Net_Process();
