/*
 * Turns a series of script calls into a table of vertex layouts keyed by id. One layout at a time
 * is under construction: begin creates it, the add calls append elements and end assigns the id,
 * builds the device input list and moves the layout into the table. An add outside a begin and end
 * pair reports an error and changes nothing. Lookups by id go through a one-entry cache, which
 * stride and pipeline layout queries share. Deleting one or all layouts flushes the vertex batch
 * first, because vertices waiting there still need their layout.
 */
#include "Graphics_API/VertexFormatM.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Function/Function_Internal.h"
#include "Graphics_API/VertexBuilderM.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

namespace {

struct VertexFormatTable
{
    // Each format is held by pointer, so its address stays the same when the map rehashes and
    // `last` may point at it.
    std::unordered_map<int32_t, std::unique_ptr<CVertexFormat>> formats;
    CVertexFormat* last = nullptr;  // the format found last
    int32_t serial = 0;             // counted over the whole run
};
VertexFormatTable g_Formats;

// The format being built and the bit its next element takes (0 when none).
std::unique_ptr<CVertexFormat> g_Building;
// Starts at 1 and shifts left with each add. After the 32nd element the bit falls off the top and
// leaves 0, so a 33rd is refused.
uint32_t g_NextBit = 0;

void Report(const char* message) { Error_ReportRuntime(message, false); }

// The checks every add makes, in this order.
bool CanAdd(const char* name)
{
    char message[128];
    // This test has to come first: g_NextBit is 0 as well when no format is open, and the other
    // message would then be misleading.
    if (g_Building == nullptr) {
        std::snprintf(message, sizeof message, "%s(): haven't started a new format.", name);
        Report(message);
        return false;
    }
    if (g_NextBit == 0) {
        std::snprintf(message, sizeof message, "%s(): Too many elements", name);
        Report(message);
        return false;
    }
    return true;
}

void Add(const char* name, int32_t type, int32_t usage)
{
    if (!CanAdd(name)) return;
    g_Building->AddElement(type, usage, g_NextBit);
    g_NextBit <<= 1;
}

BUILTIN(F_VertexFormatBegin)
{
    // Set before the checks so that the early returns leave -1. A successful begin returns -1 too,
    // since the id only exists after the end call.
    Result_Real(result, -1);
    if (argc != 0) return Report("vertex_format_begin(): Illegal argument count");
    if (g_Building != nullptr)
        return Report("vertex_format_begin(): Can't start a new format, still creating another one.");
    g_Building = std::make_unique<CVertexFormat>();
    g_NextBit = 1;
}

BUILTIN(F_VertexFormatAddPosition) { Add("vertex_format_add_position", VFT_FLOAT2, VFU_POSITION); }
BUILTIN(F_VertexFormatAddPosition3D) { Add("vertex_format_add_position_3d", VFT_FLOAT3, VFU_POSITION); }
BUILTIN(F_VertexFormatAddColour) { Add("vertex_format_add_colour", VFT_COLOUR, VFU_COLOUR); }
BUILTIN(F_VertexFormatAddNormal) { Add("vertex_format_add_normal", VFT_FLOAT3, VFU_NORMAL); }
BUILTIN(F_VertexFormatAddTexcoord) { Add("vertex_format_add_textcoord", VFT_FLOAT2, VFU_TEXCOORD); }

// Held to the same checks as the fixed adds: without them an element would go
// to no format, or past the 32 bits of the element mask.
BUILTIN(F_VertexFormatAddCustom)
{
    const int32_t type = KTGetInt32(args, 0);
    if (type < 1 || type > 6) return Report("vertex_format_add_custom(): illegal types");
    int32_t usage = KTGetInt32(args, 1);
    if (usage < 1 || usage > 14) return Report("vertex_format_add_custom(): illegal usage");
    // Usages 5 and 6 become texture coordinates, so a format with usages 4, 5 and 6 in that order
    // gets semantic indices 0, 1 and 2 for them.
    if (usage == 5 || usage == 6) usage = VFU_TEXCOORD;
    Add("vertex_format_add_custom", type, usage);
}

BUILTIN(F_VertexFormatEnd)
{
    Result_Real(result, -1);
    if (g_Building == nullptr) return Report("vertex_format_end(): Can't end format, you haven't started one yet.");
    CVertexFormat* format = g_Building.get();
    // The first format gets 0x1000000, the next 0x1000001. The serial only counts up, even when
    // formats are deleted.
    format->id = VF_GAME_BIT + g_Formats.serial++;
    VertexFormat_BuildInputElements(*format);
    // Moving the pointer leaves g_Building null, which lets the next begin succeed. The raw
    // `format` pointer stays valid because the object itself does not move.
    g_Formats.formats[format->id] = std::move(g_Building);
    g_NextBit = 0;
    Result_Real(result, format->id);
}

BUILTIN(F_VertexFormatDelete)
{
    const int32_t id = KTGetInt32(args, 0);
    // Drawn while the format is still in the table, since the batch finds its layout by id.
    VertexBuilder_Flush();
    auto it = g_Formats.formats.find(id);
    if (it == g_Formats.formats.end()) return;
    // The cache must let go before the erase destroys the format, or the next VertexFormat_Find
    // would read freed memory.
    if (g_Formats.last == it->second.get()) g_Formats.last = nullptr;
    g_Formats.formats.erase(it);
}

}  // namespace

uint32_t VertexFormat_TypeSize(int32_t type)
{
    switch (type) {
    case VFT_FLOAT1:
    case VFT_COLOUR:
    case VFT_UBYTE4:
        return 4;
    case VFT_FLOAT2:
        return 8;
    case VFT_FLOAT3:
        return 12;
    case VFT_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

// Elements are packed without padding, each starting where the previous one ended. A float3
// position, a colour and a float2 texture coordinate land at offsets 0, 12 and 16 and give a
// vertex of 24 bytes.
void CVertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit)
{
    VertexFormatElement e;
    e.offset = int32_t(byteSize);
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    elements.push_back(e);
    byteSize = uint32_t(e.offset) + VertexFormat_TypeSize(type);
    elementMask |= bit;
    // The range check keeps the shift defined: shifting a 32-bit value by 32 or more, or by a
    // negative amount, is not.
    if (usage >= 0 && usage < 32) usageMask |= 1u << usage;
}

// Remembers the last hit, as the same id tends to be asked for repeatedly. A miss empties the
// cache, so asking again for an unknown id searches the map each time.
CVertexFormat* VertexFormat_Find(int32_t id)
{
    if (g_Formats.last != nullptr && g_Formats.last->id == id) return g_Formats.last;
    auto it = g_Formats.formats.find(id);
    g_Formats.last = it == g_Formats.formats.end() ? nullptr : it->second.get();
    return g_Formats.last;
}

int32_t VertexFormat_Stride(int32_t id)
{
    const CVertexFormat* format = VertexFormat_Find(id);
    return format == nullptr ? -1 : int32_t(format->byteSize);
}

void VertexFormat_BuildInputElements(CVertexFormat& format)
{
    // Cleared first so that building twice does not list the elements twice.
    format.inputElements.clear();
    for (size_t i = 0; i < format.elements.size(); ++i) {
        const VertexFormatElement& e = format.elements[i];
        VertexInputElement input;
        input.usage = e.usage;
        for (size_t j = 0; j < i; ++j)
            input.semanticIndex += format.elements[j].usage == e.usage ? 1 : 0;
        input.type = e.type;
        input.offset = e.offset;
        format.inputElements.push_back(input);
    }
}

void VertexFormat_FreeInputElements(CVertexFormat& format) { format.inputElements.clear(); }

// Leaves `layout` untouched for an unknown id. The tests for a negative offset let the first
// readable element of a usage win; one of another type is passed over, so a float3 texture
// coordinate does not keep a later float2 one from being used.
bool VertexFormat_Layout(int32_t id, host::GpuVertexLayout& layout)
{
    const CVertexFormat* format = VertexFormat_Find(id);
    if (format == nullptr) return false;
    layout = host::GpuVertexLayout();
    layout.stride = format->byteSize;
    for (const VertexFormatElement& e : format->elements) {
        if (e.usage == VFU_POSITION && layout.position < 0 && (e.type == VFT_FLOAT2 || e.type == VFT_FLOAT3)) {
            layout.position = e.offset;
            layout.positionComponents = e.type == VFT_FLOAT2 ? 2 : 3;
        } else if (e.usage == VFU_COLOUR && layout.colour < 0 && e.type == VFT_COLOUR) {
            layout.colour = e.offset;
        } else if (e.usage == VFU_TEXCOORD && layout.texcoord < 0 && e.type == VFT_FLOAT2) {
            layout.texcoord = e.offset;
        } else if (e.usage == VFU_NORMAL && layout.normal < 0 && e.type == VFT_FLOAT3) {
            layout.normal = e.offset;
        }
    }
    return true;
}

// Also drops a format still being built, so an add after this reports that none was started. The
// serial is deliberately left out of the reset.
void VertexFormat_DeleteAll()
{
    VertexBuilder_Flush();
    g_Formats.formats.clear();
    g_Formats.last = nullptr;
    g_Building.reset();
    g_NextBit = 0;
}

void VertexFormat_RegisterBuiltins()
{
    FUNCTION_REGISTER("vertex_format_begin", F_VertexFormatBegin, 0);
    FUNCTION_REGISTER("vertex_format_delete", F_VertexFormatDelete, 1);
    FUNCTION_REGISTER("vertex_format_end", F_VertexFormatEnd, 0);
    FUNCTION_REGISTER("vertex_format_add_position", F_VertexFormatAddPosition, 0);
    FUNCTION_REGISTER("vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0);
    FUNCTION_REGISTER("vertex_format_add_colour", F_VertexFormatAddColour, 0);
    // Both spellings lead to the same function, here and for the texture coordinate below.
    FUNCTION_REGISTER("vertex_format_add_color", F_VertexFormatAddColour, 0);
    FUNCTION_REGISTER("vertex_format_add_normal", F_VertexFormatAddNormal, 0);
    FUNCTION_REGISTER("vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0);
    FUNCTION_REGISTER("vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0);
    FUNCTION_REGISTER("vertex_format_add_custom", F_VertexFormatAddCustom, 2);
}
