// Shared by the layer, element and tile-map built-ins of this folder: the
// rules every one of them follows (default result, exact argument count,
// target room, layer and element arguments, diagnostics) and the routines one
// file registers on behalf of the others. Only Room_*Functions.cpp include it.
#pragma once

#include "Code/Code_NameKey.h"
#include "Code/Code_TextBlock.h"
#include "Code/RValue.h"
#include "Room/Room_Layers.h"

#include <array>
#include <cstddef>
#include <cstdint>

class CInstance;

#define LAYER_BUILTIN(name)                                                                                            \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other,    \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

namespace layerfn {

// The result as a real (R1 sets it before any check; R7 widens floats).
inline void Real(RValue& result, double d)
{
    RValue_Free(&result);
    result = RValue_Real(d);
}
// A one-row array of the given reals.
void RealArray(RValue& result, const double* values, int count);

// R2: false, after the non-fatal error "<name>() - wrong number of arguments",
// when argc is not want.
bool ArgCount(int argc, int want, const char* name);
// R2 with the built-in's own text.
bool ArgCountText(int argc, int want, const char* text);
// R6: a console text (written as given) and a non-fatal error text.
void Console(const char* text);
void ErrorText(const char* text);

// R3 (null when there is no room at all).
inline CRoom* TargetRoom() { return Layer_GetTargetRoom(); }
// R4: a String argument names a layer (ignoring case); anything else is an id.
CLayer* LayerArg(CRoom* room, const RValue* args, int index);
// R5: the element of the id in args[index] when it has the kind (0: any kind);
// its layer goes to outLayer.
CLayerElement* ElementArg(CRoom* room, const RValue* args, int index, int kind, CLayer** outLayer = nullptr);

// The removal shared by the four element destroy built-ins: any kind, no
// instance destroyed, an emptied dynamic layer goes too.
void DestroyElement(CRoom* room, int elementId);

}  // namespace layerfn

// The length and hash of a name kept in a compile-time block of texts, both
// worked out by the compiler.
struct LayerNameSize
{
    uint32_t length;
    uint32_t hash;  // the name's NameHash
};

using LayerBuiltin = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The routines of each file by name; Layer_RegisterBuiltins enters them in the
// family's fixed order. The names (in one block of texts) and their sizes are
// kept apart from the routines: a table that held a pointer to each name would
// have it written by the loader at every start, and only the routines, one
// pointer a row, have to be.
struct LayerBuiltinTable
{
    const char* names;        // each name followed by its terminator
    const uint32_t* offsets;  // of each row's name in `names`
    const LayerNameSize* sizes;
    const LayerBuiltin* routines;
    int count;
};
LayerBuiltinTable LayerFunctions_Rows();
LayerBuiltinTable ElementFunctions_Rows();
LayerBuiltinTable TilemapFunctions_Rows();

namespace layerfn {

// A row as a file lists it: only the compiler reads these, to make the parts
// of the file's table.
struct RowSource
{
    const char* name;
    LayerBuiltin routine;
};

// The length and hash of each of the texts.
template <size_t Count>
consteval std::array<LayerNameSize, Count> NameSizes(const std::array<const char*, Count>& texts)
{
    std::array<LayerNameSize, Count> sizes{};
    for (size_t i = 0; i < Count; ++i) {
        uint32_t length = 0;
        while (texts[i][length] != '\0')
            ++length;
        sizes[i] = {length, NameHash(texts[i], length)};
    }
    return sizes;
}

// The names of the rows `List` answers (a lambda without captures giving a
// std::array of rows with a `name`, such as RowSource), in their order.
template <class List> consteval auto RowNames()
{
    return NamesOfRows(List{}());
}

// The parts of the table of the RowSource rows `List` answers, each its own
// constant: the names and sizes hold no pointer and stay in read-only data.
template <class List> struct TableParts
{
    static constexpr auto kNames = MakeTextBlock([] { return RowNames<List>(); });
    static constexpr auto kSizes = NameSizes(RowNames<List>());
    static constexpr auto kRoutines = [] {
        constexpr auto rows = List{}();
        std::array<LayerBuiltin, rows.size()> routines{};
        for (size_t i = 0; i < rows.size(); ++i)
            routines[i] = rows[i].routine;
        return routines;
    }();

    static LayerBuiltinTable Table()
    {
        return {kNames.bytes, kNames.offset, kSizes.data(), kRoutines.data(), static_cast<int>(kNames.size())};
    }
};

}  // namespace layerfn
