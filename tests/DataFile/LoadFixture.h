// Loading data files made with tools/datawin through both passes.
#pragma once

#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Chunks.h"

#include <string>
#include <vector>

// A file with the header, options and strings, and every other chunk in its
// empty form. Chunks named in `skip` are left out.
void AddMinimalGame(datawin::DataWin& w, const std::vector<std::string>& skip = {});
std::vector<uint8_t> MinimalGame();

// Loads an image as the compiled game's in-memory data and runs both passes.
// Returns "" on success, else the load's message.
std::string LoadImage(const std::vector<uint8_t>& image);
