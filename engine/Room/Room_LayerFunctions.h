// Shared by the layer, element and tile-map built-ins of this folder: the
// rules every one of them follows (default result, exact argument count,
// target room, layer and element arguments, diagnostics) and the routines one
// file registers on behalf of the others. Only Room_*Functions.cpp include it.
#pragma once

#include "Code/Code_NameKey.h"
#include "Code/RValue.h"
#include "Room/Room_Layers.h"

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

// The routines of each file by name; Layer_RegisterBuiltins enters them in the
// family's fixed order.
struct LayerBuiltinRow
{
    NameKey name;  // a literal, measured and hashed by the compiler
    void (*routine)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
};
const LayerBuiltinRow* LayerFunctions_Rows(int* count);
const LayerBuiltinRow* ElementFunctions_Rows(int* count);
const LayerBuiltinRow* TilemapFunctions_Rows(int* count);
