/*
 * Replaces a set of built-ins with routines that write their calls down as text. Registration puts
 * one routine under each listed name, and a call then appends a line such as
 * part_type_life(3,10,20) to g_ActionCalls. The reset empties that list and restarts the index
 * counter, but registers nothing.
 */
#include "ActionsFixture.h"
#include "Function/Function_Internal.h"

#include <cstdio>
#include <iterator>
#include <utility>

std::vector<std::string> g_ActionCalls;

namespace {

int g_nextIndex = 7;

// The recorded built-ins: the particle family's, the two effect ones and the
// resource replacements. Creating ones answer a new index.
constexpr const char* kRecorded[] = {
    "part_system_create",   "part_type_create",     "part_emitter_create", "part_system_clear",   "part_system_depth",
    "part_system_destroy",  "part_particles_clear", "part_type_shape",     "part_type_sprite",    "part_type_size",
    "part_type_colour2",    "part_type_colour_mix", "part_type_alpha2",    "part_type_life",      "part_type_speed",
    "part_type_direction",  "part_type_gravity",    "part_type_step",      "part_type_death",     "part_emitter_region",
    "part_emitter_destroy", "part_emitter_burst",   "part_emitter_stream", "effect_create_above", "effect_create_below",
    "sprite_replace",       "background_replace",
};
constexpr int kCreating = 3;  // the first three

template <int N> void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string line = std::string(kRecorded[N]) + "(";
    for (int k = 0; k < argc; ++k) {
        // The comma counts towards the 511 characters that fit. %g keeps six significant digits,
        // so 1234567 is recorded as 1.23457e+06.
        char piece[512];
        if (args[k].Kind() == RValueKind::String)
            std::snprintf(piece, sizeof piece, "%s%s", k ? "," : "", RValue_StringPtr(&args[k]));
        else
            std::snprintf(piece, sizeof piece, "%s%g", k ? "," : "", RValue_ToReal(&args[k]));
        line += piece;
    }
    g_ActionCalls.push_back(line + ")");
    // The creating names answer 7, 8, 9 and so on from one shared counter; for the others result
    // stays as the caller passed it.
    if (N < kCreating) Result_Real(result, g_nextIndex++);
}

// A plain routine pointer cannot carry the name it was called under, so each name gets its own
// instance of Record.
template <size_t... N> void RegisterAll(std::index_sequence<N...>)
{
    (Function_Register(kRecorded[N], Record<int(N)>, -1), ...);
}

}  // namespace

void Actions_RegisterRecorders()
{
    g_nextIndex = 7;
    RegisterAll(std::make_index_sequence<std::size(kRecorded)>());
}

void Actions_ResetRecorders()
{
    g_nextIndex = 7;
    g_ActionCalls.clear();
}
