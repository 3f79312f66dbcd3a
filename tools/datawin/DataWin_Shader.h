// Builder for the SHDR chunk (shader records).
#pragma once

#include "tools/datawin/DataWin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datawin {

struct Shader
{
    bool empty = false;
    std::string name;
    int32_t type = 1;
    // Texts of the six programs for other back ends, then the vertex and pixel
    // programs; an empty optional writes 0. The last two are written as texts
    // too (a program block or a compiler error text, as the record allows).
    std::optional<std::string> programs[8];
    // Attribute names; an empty optional writes 0.
    std::vector<std::optional<std::string>> attributes;
    // -1 writes no extension; 0 or more writes the extension with that version
    // (1 and up: four blocks with their sizes; 2 and up: two further blocks).
    int32_t extensionVersion = -1;
    std::vector<uint8_t> blocks[6];  // an empty block writes offset 0
};

Chunk& AddShaders(DataWin& w, const std::vector<Shader>& shaders);

}  // namespace datawin
