// Runs a LOVE peer scene ("love <dir> <frames>") with the given SDL video
// driver and no audio, and gives back the one line of results it prints.
#pragma once

#include <string>

// False with the reason in *why when love is missing or printed nothing.
bool LovePeer_Run(const std::string& dir, int frames, const char* videoDriver, std::string* output, std::string* why);
