/*
 * Gives scripts access to the graphics state: blending, depth and alpha tests, fog, write mask and
 * texture sampling. Setters turn script arguments into 32-bit state words and hand them to
 * CGPUState; getters read those words back and turn them into numbers or arrays. Float settings
 * travel as their bit patterns, so reader and writer must agree on which states are floats. The
 * whole state can also be copied to a ds_map and applied from one, through key tables shared by
 * both directions. InitFunctions_3D registers the routines, choosing the set by
 * g_GameInfo.newerModel.
 */
#include "Function/Function_3D.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// ---- Helpers ---------------------------------------------------------------------------------

void Complain(const char* message) { Error_ReportRuntime(message, false); }

// Reinterprets the bits and does not convert the number: the word 0x3F800000 reads as 1.0, not as
// 1065353216.
double AsFloat(uint32_t bits) { return double(std::bit_cast<float>(bits)); }
// The inverse of AsFloat, for states that hold a float in a 32-bit word: 0.5f becomes 0x3F000000.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
// Any non-zero word counts as true, so a masked bit such as m & 8 gives 1 and not 8.
double Flag(uint32_t v) { return v != 0 ? 1.0 : 0.0; }

// A new one-row array of numbers as the result.
void ResultArray(RValue& result, std::initializer_list<double> values)
{
    // The old value has to go first, because its kind and pointer are overwritten next. Callers
    // have usually put a default number there already.
    RValue_Free(&result);
    result.kind = uint32_t(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    int32_t i = 0;
    for (double d : values) {
        const RValue v = RValue_Real(d);
        // Elements are stored in list order from index 0, which is the order scripts see.
        RValue_ArraySetElement(&result, &v, i++);
    }
}

// The first row of an array argument when its length passes the test; null
// (and no row) for anything else.
const RValue* ArrayRow(const RValue* v, int32_t minLength, int32_t maxLength)
{
    // The kind is tested before pRefArray is read, and the row count before m_pRows[0], so that
    // each test makes the next read valid.
    if (v->Kind() != RValueKind::Array || v->pRefArray == nullptr || v->pRefArray->m_rowCount < 1) return nullptr;
    const RefArrayRow& row = v->pRefArray->m_pRows[0];
    // Both length limits are inclusive. The returned pointer is borrowed from the array and is
    // only good while the array lives.
    if (row.m_length < minLength || row.m_length > maxLength || row.m_pItems == nullptr) return nullptr;
    return row.m_pItems;
}

// The values of a multi-value setter: the arguments themselves when all are
// given, else the first row of a one-array argument. Null after reporting.
const RValue* MultiArgs(int argc, const RValue* args, int32_t count, int32_t maxRow, const char* countMessage,
                        const char* arrayMessage)
{
    // Callers ask for two or four values, so one argument can only mean the array form. Either way
    // the caller gets a pointer it indexes from 0 and need not know which form was used.
    if (argc == count) return args;
    if (argc != 1) {
        Complain(countMessage);
        return nullptr;
    }
    // A row shorter than count is refused, so the caller may read count items. A longer one passes
    // only as far as maxRow allows.
    const RValue* row = ArrayRow(&args[0], count, maxRow);
    if (row == nullptr) Complain(arrayMessage);
    return row;
}

void SetAllStages(int32_t id, uint32_t value)
{
    // Writes the same word to each stage in turn; this is what the script functions without _ext
    // do.
    for (int32_t stage = 0; stage < kTextureStages; ++stage)
        CGPUState::SetSamplerState(stage, id, value);
}

// A stage must pass here before it is used as an index into the sampler states.
bool ValidStage(int32_t stage) { return stage >= 0 && stage < kTextureStages; }

// ---- Render-state setters ---------------------------------------------------------------------

#define WRONG_BOOL_COUNT(name) name "() - wrong number of parameters (takes a single true\false parameter)"

// The setters put -1 in the result before anything else, so it is there on the early returns as
// well as after success. The integer is handed on as given here; the getter reduces it to 0 or 1
// with Flag.
BUILTIN(F_GpuSetBlendEnable)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain(WRONG_BOOL_COUNT("gpu_set_blendenable"));
    CGPUState::SetRenderState(RS_ALPHABLENDENABLE, uint32_t(KTGetInt32(args, 0)));
}

// Passes the integer on like gpu_set_blendenable, whereas the depth-write and alpha-test switches
// go through KTGetBool.
BUILTIN(F_GpuSetZTestEnable)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain(WRONG_BOOL_COUNT("gpu_set_ztestenable"));
    CGPUState::SetRenderState(RS_ZENABLE, uint32_t(KTGetInt32(args, 0)));
}

BUILTIN(F_GpuSetZWriteEnable)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain(WRONG_BOOL_COUNT("gpu_set_zwriteenable"));
    // The argument is read as a bool, so the state word is exactly 0 or 1.
    CGPUState::SetRenderState(RS_ZWRITEENABLE, KTGetBool(args, 0) ? 1 : 0);
}

BUILTIN(F_GpuSetAlphaTestEnable)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain(WRONG_BOOL_COUNT("gpu_set_alphatestenable"));
    CGPUState::SetRenderState(RS_ALPHATESTENABLE, KTGetBool(args, 0) ? 1 : 0);
}

// The comparison code is not translated here: the script's number is the state word, and
// gpu_get_zfunc returns the word as it stands.
BUILTIN(F_GpuSetZFunc)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain("gpu_set_zfunc() - should be passed a single parameter");
    CGPUState::SetRenderState(RS_ZFUNC, uint32_t(KTGetInt32(args, 0)));
}

BUILTIN(F_GpuSetCullMode)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain("gpu_set_cullmode() - should be passed a single parameter");
    CGPUState::SetRenderState(RS_CULLMODE, uint32_t(KTGetInt32(args, 0)));
}

// The reference is a whole number on the 0-255 scale, not a 0..1 alpha as the drawing functions
// take.
BUILTIN(F_GpuSetAlphaTestRef)
{
    Result_Real(result, -1);
    if (argc != 1)
        return Complain(
            "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)");
    CGPUState::SetRenderState(RS_ALPHAREF, uint32_t(KTGetInt32(args, 0)));
}

BUILTIN(F_GpuSetAlphaTestFunc)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain("gpu_set_alphatestfunc() - should be passed a single parameter");
    CGPUState::SetRenderState(RS_ALPHAFUNC, uint32_t(KTGetInt32(args, 0)));
}

// Turns a mode number into a pair of blend factors. CurrentBlendMode does the reverse, so a mode
// added or changed here needs the same change there.
BUILTIN(F_GpuSetBlendMode)
{
    Result_Real(result, -1);
    if (argc != 1) return Complain("gpu_set_blendmode() - should be passed a single parameter");
    // These are the factors of mode 0: source times its alpha, plus destination times one minus
    // that alpha.
    uint32_t src = BLEND_SRCALPHA, dst = BLEND_INVSRCALPHA;
    switch (KTGetInt32(args, 0)) {
    // Additive: the source is still scaled by its alpha, but the destination is kept in full.
    case 1:
        dst = BLEND_ONE;
        break;
    // The destination is scaled by one minus the source colour: a source channel of 1 removes what
    // was there, a channel of 0 keeps it.
    case 2:
        dst = BLEND_INVSRCCOLOR;
        break;
    // The source adds nothing itself and only darkens: a destination of 0.8 under a source of 0.25
    // becomes 0.8 * 0.75 = 0.6.
    case 3:
        src = BLEND_ZERO;
        dst = BLEND_INVSRCCOLOR;
        break;
    // Mode 0 and unknown numbers, such as 7, end up with the normal factors and no message.
    default:
        break;
    }
    CGPUState::SetRenderState(RS_SRCBLEND, src);
    CGPUState::SetRenderState(RS_DESTBLEND, dst);
    // The alpha factors are kept equal to the colour ones even though separate alpha is switched
    // off below; CurrentBlendMode compares them and would otherwise answer -1.
    CGPUState::SetRenderState(RS_SRCBLENDALPHA, src);
    CGPUState::SetRenderState(RS_DESTBLENDALPHA, dst);
    // Clears what an earlier gpu_set_blendmode_ext_sepalpha may have switched on.
    CGPUState::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

BUILTIN(F_GpuSetBlendModeExt)
{
    Result_Real(result, -1);
    // The row limit of INT32_MAX lets an array longer than two through; its further items are
    // ignored.
    const RValue* v = MultiArgs(argc, args, 2, INT32_MAX, "gpu_set_blendmode_ext() - should be passed two parameters",
                                "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    if (v == nullptr) return;
    // Both factors are used as given, with no mapping from mode numbers, and go to the colour and
    // alpha states alike.
    const uint32_t src = uint32_t(KTGetInt32(v, 0));
    const uint32_t dst = uint32_t(KTGetInt32(v, 1));
    CGPUState::SetRenderState(RS_SRCBLEND, src);
    CGPUState::SetRenderState(RS_SRCBLENDALPHA, src);
    CGPUState::SetRenderState(RS_DESTBLEND, dst);
    CGPUState::SetRenderState(RS_DESTBLENDALPHA, dst);
    CGPUState::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

BUILTIN(F_GpuSetBlendModeExtSepAlpha)
{
    Result_Real(result, -1);
    // Here the array must hold exactly four values: colour source, colour destination, alpha
    // source, alpha destination.
    const RValue* v = MultiArgs(argc, args, 4, 4, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                                "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    const uint32_t src = uint32_t(KTGetInt32(v, 0));
    const uint32_t dst = uint32_t(KTGetInt32(v, 1));
    const uint32_t srcAlpha = uint32_t(KTGetInt32(v, 2));
    const uint32_t dstAlpha = uint32_t(KTGetInt32(v, 3));
    CGPUState::SetRenderState(RS_SRCBLEND, src);
    CGPUState::SetRenderState(RS_DESTBLEND, dst);
    CGPUState::SetRenderState(RS_SRCBLENDALPHA, srcAlpha);
    CGPUState::SetRenderState(RS_DESTBLENDALPHA, dstAlpha);
    // Switched on even when the alpha pair equals the colour pair. The other blend-mode setters
    // switch it off again.
    CGPUState::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

BUILTIN(F_GpuSetColourWriteEnable)
{
    Result_Real(result, -1);
    const RValue* v = MultiArgs(argc, args, 4, 4, "gpu_set_colourwriteenable() - should be passed four parameters",
                                "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    uint32_t mask = 0;
    // Argument i controls bit i, and any non-zero value sets it: (1, 0, 1, 1) gives 1 + 4 + 8 =
    // 13.
    for (int i = 0; i < 4; ++i)
        mask |= KTGetInt32(v, i) != 0 ? 1u << i : 0u;
    CGPUState::SetRenderState(RS_COLORWRITEENABLE, mask);
}

BUILTIN(F_GpuSetFog)
{
    Result_Real(result, -1);
    const RValue* v = MultiArgs(
        argc, args, 4, 4, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
        "gpu_set_fog() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    // All four values are read up front, so the array form needs its colour and range even when it
    // only turns fog off.
    const int32_t enable = KTGetInt32(v, 0);
    const uint32_t colour = uint32_t(KTGetInt32(v, 1));
    const float start = KTGetFloat(v, 2);
    const float end = KTGetFloat(v, 3);
    CGPUState::SetRenderState(RS_FOGENABLE, uint32_t(enable));
    // The flags are what a display reset restores the fog from.
    GraphicsStateFlags& f = Graphics_Flags;
    // The flag is reduced to 0 or 1, while the render state above receives the integer itself.
    f.fogEnabled = enable != 0 ? 1 : 0;
    // Turning fog off leaves the colour and range as they were, both in the flags and in the
    // render state.
    if (enable == 0) return;
    // The colour is stored together with an alpha of 255. That combined word also goes to the
    // render state, so it is what gpu_get_fog reports.
    f.fogColour = Colour_CombineAlpha(colour, 255);
    f.fogStart = start;
    f.fogEnd = end;
    CGPUState::SetRenderState(RS_FOGCOLOR, f.fogColour);
    // Distances are floats kept in 32-bit state words, so their bits are stored. gpu_get_fog and
    // the isFloat entries of kRenderKeys undo this.
    CGPUState::SetRenderState(RS_FOGSTART, FloatBits(start));
    CGPUState::SetRenderState(RS_FOGEND, FloatBits(end));
}

// ---- Sampler-state setters --------------------------------------------------------------------

// The value of a plain (all stages) or _ext (one stage) setter; false when
// nothing is to be set (message given, or a stage out of range).
struct SamplerCall
{
    // A default-made SamplerCall means "do nothing", which is what Plain and Ext return on a bad
    // call.
    bool ok = false;
    int32_t stage = -1;  // -1: every stage
    // Points into the script's arguments, so it must not outlive the call.
    const RValue* value = nullptr;
};

// Accepts the one-argument form. The value is only located here; the Tex helpers read it as a
// bool, integer or float.
SamplerCall Plain(int argc, RValue* args, const char* message)
{
    if (argc != 1) {
        Complain(message);
        return {};
    }
    return {true, -1, &args[0]};
}

// Accepts the (stage, value) form. A wrong count is reported, but a stage out of range is dropped
// without a message.
SamplerCall Ext(int argc, RValue* args, const char* message)
{
    if (argc != 2) {
        Complain(message);
        return {};
    }
    const int32_t stage = KTGetInt32(args, 0);
    if (!ValidStage(stage)) return {};
    // Points at the second argument, so the Tex helpers read index 0 of value for either form.
    return {true, stage, &args[1]};
}

void SetSampler(const SamplerCall& call, int32_t id, uint32_t value)
{
    // A negative stage can only come from Plain, since Ext lets no stage below 0 through.
    if (call.stage < 0)
        SetAllStages(id, value);
    else
        CGPUState::SetSamplerState(call.stage, id, value);
}

// Plain or Ext has already run as the argument, so a message for a wrong count is given before
// this body starts. The result is written ahead of the ok test, so a refused call also returns -1.
void TexFilter(RValue& result, const SamplerCall& c)
{
    Result_Real(result, -1);
    if (!c.ok) return;
    // 1 stands for linear and 0 for not linear. Both filters get the same word, which is why the
    // getter needs to read only SS_MAGFILTER.
    const uint32_t linear = KTGetBool(c.value, 0) ? 1 : 0;
    SetSampler(c, SS_MAGFILTER, linear);
    SetSampler(c, SS_MINFILTER, linear);
}

void TexRepeat(RValue& result, const SamplerCall& c)
{
    Result_Real(result, -1);
    if (!c.ok) return;
    // The sense is inverted: repeat on stores 0, repeat off stores 1. Read::Repeat in
    // SamplerGetter relies on this.
    const uint32_t address = KTGetBool(c.value, 0) ? 0 : 1;
    SetSampler(c, SS_ADDRESSU, address);
    SetSampler(c, SS_ADDRESSV, address);
}

// For sampler states that hold a whole number. The id is chosen by the builtin and must not be one
// that the getters read as a float.
void TexInt(RValue& result, const SamplerCall& c, int32_t id)
{
    Result_Real(result, -1);
    if (c.ok) SetSampler(c, id, uint32_t(KTGetInt32(c.value, 0)));
}

// For sampler states that hold a float. The bits are stored, so a bias of 0.5 survives as
// 0x3F000000 where an integer conversion would give 0. The matching getter has to use Read::Float.
void TexFloat(RValue& result, const SamplerCall& c, int32_t id)
{
    Result_Real(result, -1);
    if (c.ok) SetSampler(c, id, FloatBits(KTGetFloat(c.value, 0)));
}

BUILTIN(F_GpuSetTexFilter)
{
    TexFilter(result, Plain(argc, args, "gpu_set_texfilter() - should be passed a single parameter"));
}
BUILTIN(F_GpuSetTexFilterExt)
{
    TexFilter(result,
              Ext(argc, args, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"));
}
BUILTIN(F_GpuSetTexRepeat)
{
    TexRepeat(result, Plain(argc, args, "gpu_set_texrepeat() - should be passed a single parameter"));
}
BUILTIN(F_GpuSetTexRepeatExt)
{
    TexRepeat(result,
              Ext(argc, args, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"));
}
// The filter code is stored as a whole number and not reduced to on or off, unlike the one
// gpu_set_texfilter writes.
BUILTIN(F_GpuSetTexMipFilter)
{
    TexInt(result, Plain(argc, args, "gpu_set_texmipfilter() - should be passed a single parameter"), SS_MIPFILTER);
}
BUILTIN(F_GpuSetTexMipFilterExt)
{
    TexInt(result,
           Ext(argc, args, "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"),
           SS_MIPFILTER);
}
BUILTIN(F_GpuSetTexMipBias)
{
    TexFloat(result, Plain(argc, args, "gpu_set_texmipbias() - should be passed a single parameter"), SS_MIPBIAS);
}
BUILTIN(F_GpuSetTexMipBiasExt)
{
    TexFloat(result,
             Ext(argc, args, "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"),
             SS_MIPBIAS);
}
BUILTIN(F_GpuSetTexMinMip)
{
    TexFloat(result, Plain(argc, args, "gpu_set_texminmip() - should be passed a single parameter"), SS_MINMIP);
}
BUILTIN(F_GpuSetTexMinMipExt)
{
    TexFloat(result,
             Ext(argc, args, "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"),
             SS_MINMIP);
}
BUILTIN(F_GpuSetTexMaxMip)
{
    TexFloat(result, Plain(argc, args, "gpu_set_texmaxmip() - should be passed a single parameter"), SS_MAXMIP);
}
BUILTIN(F_GpuSetTexMaxMipExt)
{
    TexFloat(result,
             Ext(argc, args, "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"),
             SS_MAXMIP);
}
BUILTIN(F_GpuSetTexMipEnable)
{
    TexInt(result, Plain(argc, args, "gpu_set_texmipenable() - should be passed a single parameter"), SS_MIPENABLE);
}
BUILTIN(F_GpuSetTexMipEnableExt)
{
    TexInt(result,
           Ext(argc, args, "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"),
           SS_MIPENABLE);
}

// The value is checked before the stage: an out-of-range value is reported
// even with a bad stage.
void TexMaxAniso(RValue& result, int argc, RValue* args, bool ext)
{
    Result_Real(result, -1);
    // Does not use Plain and Ext, because Ext would drop a bad stage before the value could be
    // checked.
    const int want = ext ? 2 : 1;
    if (argc != want) {
        Complain(ext ? "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"
                     : "gpu_set_texmaxaniso() - should be passed a single parameter");
        return;
    }
    // The value is the last argument in both forms: index 0 when plain, index 1 after a stage.
    const int32_t value = KTGetInt32(args, want - 1);
    // Both ends are allowed. A value outside goes to the debug console, not to the error report
    // used for a wrong count, and no stage is changed.
    if (value < 1 || value > 16) {
        g_pDebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
        return;
    }
    if (!ext) return SetAllStages(SS_MAXANISO, uint32_t(value));
    const int32_t stage = KTGetInt32(args, 0);
    // A stage out of range changes nothing and gives no message.
    if (ValidStage(stage)) CGPUState::SetSamplerState(stage, SS_MAXANISO, uint32_t(value));
}

BUILTIN(F_GpuSetTexMaxAniso) { TexMaxAniso(result, argc, args, false); }
BUILTIN(F_GpuSetTexMaxAnisoExt) { TexMaxAniso(result, argc, args, true); }

// ---- Render-state getters ---------------------------------------------------------------------

// A getter that takes no arguments: false (result left at its default) after
// the message when some were given.
bool NoArgs(RValue& result, int argc, double fallback, const char* message)
{
    // The fallback is written first, so it is what remains when arguments were given; on true the
    // caller overwrites it.
    Result_Real(result, fallback);
    if (argc == 0) return true;
    Complain(message);
    return false;
}

// Makes a whole getter from one expression. The expression is evaluated only after NoArgs
// succeeds, so the state is read at the time of the call. The name is joined to the message by the
// compiler and must be a string literal.
#define RENDER_GETTER(routine, name, expr, fallback)                                                                   \
    BUILTIN(routine)                                                                                                   \
    {                                                                                                                  \
        if (NoArgs(result, argc, fallback, name "() - shouldn't take any arguments")) Result_Real(result, expr);       \
    }

// Returns the raw state word; callers choose Flag, AsFloat or a plain number for it.
uint32_t RS(int32_t id) { return CGPUState::GetRenderState(id); }

// On/off states go through Flag and so answer 0 or 1 whatever integer was stored. Comparison, cull
// and blend codes are returned as they stand.
RENDER_GETTER(F_GpuGetBlendEnable, "gpu_get_blendenable", Flag(RS(RS_ALPHABLENDENABLE)), 0)
RENDER_GETTER(F_GpuGetZTestEnable, "gpu_get_ztestenable", Flag(RS(RS_ZENABLE)), 0)
RENDER_GETTER(F_GpuGetZWriteEnable, "gpu_get_zwriteenable", Flag(RS(RS_ZWRITEENABLE)), 0)
RENDER_GETTER(F_GpuGetAlphaTestEnable, "gpu_get_alphatestenable", Flag(RS(RS_ALPHATESTENABLE)), 0)
RENDER_GETTER(F_GpuGetZFunc, "gpu_get_zfunc", RS(RS_ZFUNC), 0)
RENDER_GETTER(F_GpuGetCullMode, "gpu_get_cullmode", RS(RS_CULLMODE), 0)
RENDER_GETTER(F_GpuGetAlphaTestRef, "gpu_get_alphatestref", RS(RS_ALPHAREF), 0)
RENDER_GETTER(F_GpuGetAlphaTestFunc, "gpu_get_alphatestfunc", RS(RS_ALPHAFUNC), 0)
RENDER_GETTER(F_GpuGetBlendModeSrc, "gpu_get_blendmode_src", RS(RS_SRCBLEND), 0)
RENDER_GETTER(F_GpuGetBlendModeDest, "gpu_get_blendmode_dest", RS(RS_DESTBLEND), 0)
RENDER_GETTER(F_GpuGetBlendModeSrcAlpha, "gpu_get_blendmode_srcalpha", RS(RS_SRCBLENDALPHA), 0)
RENDER_GETTER(F_GpuGetBlendModeDestAlpha, "gpu_get_blendmode_destalpha", RS(RS_DESTBLENDALPHA), 0)

// The blend mode whose factors the state holds; -1 for any other pair or for
// alpha factors that differ from the colour ones.
double CurrentBlendMode()
{
    const uint32_t src = RS(RS_SRCBLEND), dst = RS(RS_DESTBLEND);
    // Compares the factors only and does not look at the separate-alpha switch, so a four-factor
    // call with equal pairs still reads as a plain mode.
    if (src != RS(RS_SRCBLENDALPHA) || dst != RS(RS_DESTBLENDALPHA)) return -1;
    // Modes 0, 1 and 2 share this source factor and differ in the destination. A pair such as
    // BLEND_SRCALPHA with BLEND_ZERO falls through to -1.
    if (src == BLEND_SRCALPHA) {
        if (dst == BLEND_INVSRCALPHA) return 0;
        if (dst == BLEND_ONE) return 1;
        if (dst == BLEND_INVSRCCOLOR) return 2;
    }
    if (src == BLEND_ZERO && dst == BLEND_INVSRCCOLOR) return 3;
    return -1;
}

// The fallback is -1 too, so a call with arguments returns the same number as an unrecognised
// blend.
RENDER_GETTER(F_GpuGetBlendMode, "gpu_get_blendmode", CurrentBlendMode(), -1)

BUILTIN(F_GpuGetBlendModeExt)
{
    // NoArgs leaves -1 as the default, and ResultArray replaces it. The array has the order
    // gpu_set_blendmode_ext takes, so it can be passed back as its single argument.
    if (NoArgs(result, argc, -1, "gpu_get_blendmode_ext() - shouldn't take any arguments"))
        ResultArray(result, {double(RS(RS_SRCBLEND)), double(RS(RS_DESTBLEND))});
}

BUILTIN(F_GpuGetBlendModeExtSepAlpha)
{
    // Four values in the setter's order, matching the exact length that
    // gpu_set_blendmode_ext_sepalpha demands of an array.
    if (NoArgs(result, argc, -1, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments"))
        ResultArray(result, {double(RS(RS_SRCBLEND)), double(RS(RS_DESTBLEND)), double(RS(RS_SRCBLENDALPHA)),
                             double(RS(RS_DESTBLENDALPHA))});
}

BUILTIN(F_GpuGetColourWriteEnable)
{
    if (!NoArgs(result, argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    const uint32_t m = RS(RS_COLORWRITEENABLE);
    // Unpacks the mask in the setter's order: 13 gives {1, 0, 1, 1}. Without Flag the last element
    // would be 8.
    ResultArray(result, {Flag(m & 1), Flag(m & 2), Flag(m & 4), Flag(m & 8)});
}

BUILTIN(F_GpuGetFog)
{
    // Reads the render state and not Graphics_Flags. The order is that of gpu_set_fog, and the
    // start and end are turned back from bits to floats.
    ResultArray(result,
                {Flag(RS(RS_FOGENABLE)), double(RS(RS_FOGCOLOR)), AsFloat(RS(RS_FOGSTART)), AsFloat(RS(RS_FOGEND))});
}

// ---- Sampler-state getters --------------------------------------------------------------------

// The stage a sampler getter reads (0 for the plain form); -1 when the
// result is to keep its default.
int32_t GetterStage(RValue& result, int argc, RValue* args, bool ext, double fallback, const char* message)
{
    // Writes the fallback before any check, so a caller that gets -1 can simply return.
    Result_Real(result, fallback);
    if (argc != (ext ? 1 : 0)) {
        Complain(message);
        return -1;
    }
    // The plain getter speaks for stage 0 alone. A stage set differently through an _ext setter
    // does not show up here.
    if (!ext) return 0;
    const int32_t stage = KTGetInt32(args, 0);
    // A bad stage keeps the fallback without a message; only a wrong count is reported.
    return ValidStage(stage) ? stage : -1;
}

// Says how a raw sampler word becomes a script number. It must match the way the setter stored the
// word.
enum class Read
{
    Filter,  // 1 when linear
    Repeat,  // 1 when wrapping
    Whole,
    Float,
};

void SamplerGetter(RValue& result, int argc, RValue* args, bool ext, double fallback, const char* message, int32_t id,
                   Read read)
{
    const int32_t stage = GetterStage(result, argc, args, ext, fallback, message);
    // The result already holds the fallback at this point.
    if (stage < 0) return;
    const uint32_t v = CGPUState::GetSamplerState(stage, id);
    switch (read) {
    case Read::Filter:
        // Only the exact word 1 counts as linear; any other filter code answers 0.
        return Result_Real(result, v == 1 ? 1 : 0);
    case Read::Repeat:
        // Undoes the inversion in TexRepeat: the word 0 means repeat is on.
        return Result_Real(result, v == 0 ? 1 : 0);
    case Read::Whole:
        return Result_Real(result, v);
    case Read::Float:
        // The word holds float bits; read as Whole, a bias of 1.0 would come out as 1065353216.
        return Result_Real(result, AsFloat(v));
    }
}

// Each use gives the form (ext for one stage), the fallback, the message, the state to read and
// its decoding. The fallback is 0 for the filter and repeat switches and -1 for the rest.
#define SAMPLER_GETTER(routine, ext, fallback, message, id, read)                                                      \
    BUILTIN(routine) { SamplerGetter(result, argc, args, ext, fallback, message, id, read); }

// One state stands for a pair: SS_MAGFILTER for both filters and SS_ADDRESSU for both directions,
// as TexFilter and TexRepeat write both alike. A state map can set the two halves differently, and
// then only this half is seen.
SAMPLER_GETTER(F_GpuGetTexFilter, false, 0, "gpu_get_texfilter() - shouldn't take any arguments", SS_MAGFILTER,
               Read::Filter)
SAMPLER_GETTER(F_GpuGetTexFilterExt, true, 0,
               "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index", SS_MAGFILTER,
               Read::Filter)
SAMPLER_GETTER(F_GpuGetTexRepeat, false, 0, "gpu_get_texrepeat() - shouldn't take any arguments", SS_ADDRESSU,
               Read::Repeat)
SAMPLER_GETTER(F_GpuGetTexRepeatExt, true, 0,
               "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index", SS_ADDRESSU,
               Read::Repeat)
SAMPLER_GETTER(F_GpuGetTexMipFilter, false, -1, "gpu_get_texmipfilter() - shouldn't take any arguments", SS_MIPFILTER,
               Read::Whole)
SAMPLER_GETTER(F_GpuGetTexMipFilterExt, true, -1,
               "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index", SS_MIPFILTER,
               Read::Whole)
SAMPLER_GETTER(F_GpuGetTexMipBias, false, -1, "gpu_get_texmipbias() - shouldn't take any parameters", SS_MIPBIAS,
               Read::Float)
SAMPLER_GETTER(F_GpuGetTexMipBiasExt, true, -1,
               "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index", SS_MIPBIAS,
               Read::Float)
SAMPLER_GETTER(F_GpuGetTexMinMip, false, -1, "gpu_get_texminmip() - shouldn't take any parameters", SS_MINMIP,
               Read::Float)
SAMPLER_GETTER(F_GpuGetTexMinMipExt, true, -1,
               "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index", SS_MINMIP,
               Read::Float)
SAMPLER_GETTER(F_GpuGetTexMaxMip, false, -1, "gpu_get_texmaxmip() - shouldn't take any parameters", SS_MAXMIP,
               Read::Float)
SAMPLER_GETTER(F_GpuGetTexMaxMipExt, true, -1, "gpu_get_texmaxmip_ext() - should take stage index", SS_MAXMIP,
               Read::Float)
SAMPLER_GETTER(F_GpuGetTexMaxAniso, false, -1, "gpu_get_texmaxaniso() - shouldn't take any parameters", SS_MAXANISO,
               Read::Whole)
SAMPLER_GETTER(F_GpuGetTexMaxAnisoExt, true, -1, "gpu_get_texmaxaniso_ext() - should take stage index", SS_MAXANISO,
               Read::Whole)
SAMPLER_GETTER(F_GpuGetTexMipEnable, false, -1, "gpu_get_texmipenable() - shouldn't take any parameters", SS_MIPENABLE,
               Read::Whole)
SAMPLER_GETTER(F_GpuGetTexMipEnableExt, true, -1, "gpu_get_texmipenable_ext() - should take stage index", SS_MIPENABLE,
               Read::Whole)

// ---- The stack, the map form and the flushes --------------------------------------------------

struct StateKey
{
    // The full map key in kRenderKeys, but only the part before the stage number in kSamplerKeys.
    const char* key;
    // A render-state or a sampler-state id, depending on the table it stands in.
    int32_t id;
    // Set when the state word holds float bits; it picks the conversion in both StateNumber and
    // StateWord.
    bool isFloat;
};

// Used for both reading and applying a map, so a new entry works in both directions. The keys are
// visible to scripts and are matched by exact spelling.
constexpr StateKey kRenderKeys[] = {
    {"ztestenable", RS_ZENABLE, false},
    {"zwriteenable", RS_ZWRITEENABLE, false},
    {"alphatestenable", RS_ALPHATESTENABLE, false},
    {"srcblend", RS_SRCBLEND, false},
    {"destblend", RS_DESTBLEND, false},
    {"cullmode", RS_CULLMODE, false},
    {"zfunc", RS_ZFUNC, false},
    {"alphatestref", RS_ALPHAREF, false},
    {"alphatestfunc", RS_ALPHAFUNC, false},
    {"blendenable", RS_ALPHABLENDENABLE, false},
    {"fogenable", RS_FOGENABLE, false},
    {"fogcolor", RS_FOGCOLOR, false},
    {"fogstart", RS_FOGSTART, true},
    {"fogend", RS_FOGEND, true},
    {"colorwriteenable", RS_COLORWRITEENABLE, false},
    {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE, false},
    {"srcblendalpha", RS_SRCBLENDALPHA, false},
    {"destblendalpha", RS_DESTBLENDALPHA, false},
};

// "mipmip" names the lowest mip level in both directions, so that a map from
// gpu_get_state feeds gpu_set_state unchanged.
constexpr StateKey kSamplerKeys[] = {
    {"magfilter", SS_MAGFILTER, false}, {"minfilter", SS_MINFILTER, false}, {"addressu", SS_ADDRESSU, false},
    {"addressv", SS_ADDRESSV, false},   {"mipfilter", SS_MIPFILTER, false}, {"mipmip", SS_MINMIP, true},
    {"maxmip", SS_MAXMIP, true},        {"mipbias", SS_MIPBIAS, true},      {"maxaniso", SS_MAXANISO, false},
    {"mipenable", SS_MIPENABLE, false},
};

// Turns a state word into the number kept in the map: the bits 0x3F000000 become 0.5 for a float
// state.
double StateNumber(uint32_t v, bool isFloat) { return isFloat ? AsFloat(v) : double(v); }
uint32_t StateWord(const RValue* v, bool isFloat)
{
    return isFloat ? FloatBits(KTGetFloat(v, 0)) : uint32_t(KTGetInt32(v, 0));
}

BUILTIN(F_GpuPushState) { CGPUState::PushState(); }
BUILTIN(F_GpuPopState) { CGPUState::PopState(); }

BUILTIN(F_GpuGetState)
{
    // Held until the routine ends, because the map is used through a raw pointer while it is
    // filled.
    DS_LockGuard lock;
    Result_Real(result, -1);
    const int id = DS_MapCreate();
    CDS_Map* map = DS_MapGetById(id);
    // The result is still -1 here, so a script can tell that it got no map.
    if (map == nullptr) return;
    for (const StateKey& k : kRenderKeys)
        map->AddNamedValue(k.key, StateNumber(CGPUState::GetRenderState(k.id), k.isFloat));
    char key[256];
    for (const StateKey& k : kSamplerKeys) {
        for (int32_t stage = 0; stage < kTextureStages; ++stage) {
            // The stage number is appended directly, giving "magfilter0", "magfilter1" and so on.
            // The longest prefix has nine characters, so the buffer is ample.
            snprintf(key, sizeof key, "%s%d", k.key, stage);
            map->AddNamedValue(key, StateNumber(CGPUState::GetSamplerState(stage, k.id), k.isFloat));
        }
    }
    // The id replaces the -1 only once the map is complete. The map is not destroyed here and
    // stays available under this id.
    Result_Real(result, id);
}

// One entry of a state map: a render key matched whole, else a sampler key by
// its prefix and the stage number after it. Other keys, and stages outside
// 0..7, change nothing.
void ApplyStateEntry(const CDS_MapEntry* e)
{
    // The key must be a string before its characters can be fetched; entries with other keys are
    // passed over.
    if (e->m_key.Kind() != RValueKind::String) return;
    const char* key = RValue_StringPtr(&e->m_key);
    if (key == nullptr) return;
    for (const StateKey& k : kRenderKeys) {
        // Render keys are tried first and need a full match, so "srcblend" does not catch
        // "srcblendalpha".
        if (std::strcmp(key, k.key) == 0) return CGPUState::SetRenderState(k.id, StateWord(&e->m_value, k.isFloat));
    }
    for (const StateKey& k : kSamplerKeys) {
        const size_t n = std::strlen(k.key);
        // Only the prefix is compared, as the stage number follows it. No key in the table is the
        // start of another, and that must stay so, since the first match ends the search.
        if (std::strncmp(key, k.key, n) != 0) continue;
        // "mipbias3" gives stage 3. A key with nothing after the prefix gives 0 and so means stage
        // 0.
        const long stage = std::strtol(key + n, nullptr, 10);
        // The range is tested on the long, before the cast, so a huge number cannot shrink into a
        // valid stage.
        if (stage >= 0 && stage < kTextureStages)
            CGPUState::SetSamplerState(int32_t(stage), k.id, StateWord(&e->m_value, k.isFloat));
        return;
    }
}

BUILTIN(F_GpuSetState)
{
    // The result stays -1 after success too, so it does not tell whether the map was applied.
    Result_Real(result, -1);
    if (argc != 1) return Complain("gpu_set_state() - wrong number of arguments - should take ds_map");
    // Covers both the lookup and the walk over the entries, so the map pointer is used only under
    // the lock.
    DS_LockGuard lock;
    const CDS_Map* map = DS_MapGetById(KTGetInt32(args, 0));
    if (map == nullptr) return Complain("gpu_set_state() - ds_map index is invalid");
    // A partial map is fine: each entry is applied on its own, and states it does not name keep
    // their values.
    map->ForEach([](const CDS_MapEntry* e) { ApplyStateEntry(e); });
}

BUILTIN(F_DrawFlush)
{
    Result_Real(result, 0);
    // Sends out the vertices batched so far, without waiting for a later flush.
    VertexBuilder_Flush();
}

// Textures whose pixels can be rebuilt lose their device copies; surfaces keep
// theirs, since nothing could give their contents back.
BUILTIN(F_DrawTextureFlush)
{
    Result_Real(result, 0);
    // The batch goes out first, while the textures it may refer to still have their device copies.
    VertexBuilder_Flush();
    DeviceTexture_FlushRebuildable();
    // The message is queued only while the debug interface is accepting messages.
    if (Debug_QueuesMessages()) Debug_QueueMessage(4, "Flushed all textures");
}

// Sets the same state as gpu_set_blendenable, under the names registered when newerModel is off.
// It reads its argument without a count check of its own and is registered with a count of 1.
BUILTIN(F_DrawEnableAlphaBlend) { CGPUState::SetRenderState(RS_ALPHABLENDENABLE, uint32_t(KTGetInt32(args, 0))); }

}  // namespace

// Registers one of two sets of functions. g_GameInfo must be filled in beforehand, because
// newerModel is read here and decides which names scripts can find.
void InitFunctions_3D()
{
    if (!g_GameInfo.newerModel) {
        D3D_RegisterBuiltins();
        Light_RegisterLegacyBuiltins();
        Model_RegisterBuiltins();
        // Two script names share one routine, so a change to it affects both.
        FUNCTION_REGISTER("Kito_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1);
        FUNCTION_REGISTER("draw_enable_alphablend", F_DrawEnableAlphaBlend, 1);
    }
    // The matrix functions and the two flushes are registered whichever set is chosen.
    Matrix_RegisterBuiltins();
    FUNCTION_REGISTER("draw_texture_flush", F_DrawTextureFlush, 0);
    FUNCTION_REGISTER("draw_flush", F_DrawFlush, 0);
    // With newerModel off the work ends here: the gpu_ names are not registered and the draw alpha
    // and colour below are not touched.
    if (!g_GameInfo.newerModel) return;

    // Start values for drawing: fully opaque and white.
    Draw_SetAlpha(1.0f);
    Draw_SetColour(0xFFFFFF);
    Matrix_RegisterStackBuiltins();
    FUNCTION_REGISTER("gpu_set_blendenable", F_GpuSetBlendEnable, 1);
    FUNCTION_REGISTER("gpu_set_ztestenable", F_GpuSetZTestEnable, 1);
    FUNCTION_REGISTER("gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1);
    FUNCTION_REGISTER("gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1);
    FUNCTION_REGISTER("gpu_set_zfunc", F_GpuSetZFunc, 1);
    FUNCTION_REGISTER("gpu_set_cullmode", F_GpuSetCullMode, 1);
    FUNCTION_REGISTER("gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1);
    FUNCTION_REGISTER("gpu_set_alphatestfunc", F_GpuSetAlphaTestFunc, 1);
    FUNCTION_REGISTER("gpu_set_blendmode", F_GpuSetBlendMode, 1);
    // Registered without a fixed count, because the values may come separately or as one array.
    // MultiArgs checks the count instead.
    FUNCTION_REGISTER_ANY("gpu_set_blendmode_ext", F_GpuSetBlendModeExt);
    FUNCTION_REGISTER_ANY("gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha);
    // Both spellings of colour lead to the same routine; the getters are paired in the same way.
    FUNCTION_REGISTER_ANY("gpu_set_colourwriteenable", F_GpuSetColourWriteEnable);
    FUNCTION_REGISTER_ANY("gpu_set_colorwriteenable", F_GpuSetColourWriteEnable);
    FUNCTION_REGISTER_ANY("gpu_set_fog", F_GpuSetFog);
    // Filter and repeat are registered under two spellings, texfilter and tex_filter. Both must
    // point at the same routine.
    FUNCTION_REGISTER("gpu_set_texfilter", F_GpuSetTexFilter, 1);
    FUNCTION_REGISTER("gpu_set_tex_filter", F_GpuSetTexFilter, 1);
    FUNCTION_REGISTER("gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2);
    FUNCTION_REGISTER("gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2);
    FUNCTION_REGISTER("gpu_set_texrepeat", F_GpuSetTexRepeat, 1);
    FUNCTION_REGISTER("gpu_set_tex_repeat", F_GpuSetTexRepeat, 1);
    FUNCTION_REGISTER("gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2);
    FUNCTION_REGISTER("gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2);
    // From here on the sampler setters have only the tex_ spelling. The _ext forms take the stage
    // ahead of the value, hence a count of 2.
    FUNCTION_REGISTER("gpu_set_tex_mip_filter", F_GpuSetTexMipFilter, 1);
    FUNCTION_REGISTER("gpu_set_tex_mip_filter_ext", F_GpuSetTexMipFilterExt, 2);
    FUNCTION_REGISTER("gpu_set_tex_mip_bias", F_GpuSetTexMipBias, 1);
    FUNCTION_REGISTER("gpu_set_tex_mip_bias_ext", F_GpuSetTexMipBiasExt, 2);
    FUNCTION_REGISTER("gpu_set_tex_min_mip", F_GpuSetTexMinMip, 1);
    FUNCTION_REGISTER("gpu_set_tex_min_mip_ext", F_GpuSetTexMinMipExt, 2);
    FUNCTION_REGISTER("gpu_set_tex_max_mip", F_GpuSetTexMaxMip, 1);
    FUNCTION_REGISTER("gpu_set_tex_max_mip_ext", F_GpuSetTexMaxMipExt, 2);
    FUNCTION_REGISTER("gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1);
    FUNCTION_REGISTER("gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2);
    FUNCTION_REGISTER("gpu_set_tex_mip_enable", F_GpuSetTexMipEnable, 1);
    FUNCTION_REGISTER("gpu_set_tex_mip_enable_ext", F_GpuSetTexMipEnableExt, 2);
    // Getters are registered with a count of 0, or 1 for the _ext forms that take a stage.
    FUNCTION_REGISTER("gpu_get_blendenable", F_GpuGetBlendEnable, 0);
    FUNCTION_REGISTER("gpu_get_ztestenable", F_GpuGetZTestEnable, 0);
    FUNCTION_REGISTER("gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0);
    FUNCTION_REGISTER("gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0);
    FUNCTION_REGISTER("gpu_get_zfunc", F_GpuGetZFunc, 0);
    FUNCTION_REGISTER("gpu_get_cullmode", F_GpuGetCullMode, 0);
    FUNCTION_REGISTER("gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0);
    FUNCTION_REGISTER("gpu_get_alphatestfunc", F_GpuGetAlphaTestFunc, 0);
    FUNCTION_REGISTER("gpu_get_blendmode", F_GpuGetBlendMode, 0);
    FUNCTION_REGISTER("gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0);
    FUNCTION_REGISTER("gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0);
    FUNCTION_REGISTER("gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0);
    FUNCTION_REGISTER("gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0);
    FUNCTION_REGISTER("gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0);
    FUNCTION_REGISTER("gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0);
    FUNCTION_REGISTER("gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0);
    FUNCTION_REGISTER("gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0);
    FUNCTION_REGISTER("gpu_get_fog", F_GpuGetFog, 0);
    FUNCTION_REGISTER("gpu_get_texfilter", F_GpuGetTexFilter, 0);
    FUNCTION_REGISTER("gpu_get_tex_filter", F_GpuGetTexFilter, 0);
    FUNCTION_REGISTER("gpu_get_texfilter_ext", F_GpuGetTexFilterExt, 1);
    FUNCTION_REGISTER("gpu_get_tex_filter_ext", F_GpuGetTexFilterExt, 1);
    FUNCTION_REGISTER("gpu_get_texrepeat", F_GpuGetTexRepeat, 0);
    FUNCTION_REGISTER("gpu_get_tex_repeat", F_GpuGetTexRepeat, 0);
    FUNCTION_REGISTER("gpu_get_texrepeat_ext", F_GpuGetTexRepeatExt, 1);
    FUNCTION_REGISTER("gpu_get_tex_repeat_ext", F_GpuGetTexRepeatExt, 1);
    // As with the setters, the mip and anisotropy getters have only the tex_ spelling.
    FUNCTION_REGISTER("gpu_get_tex_mip_filter", F_GpuGetTexMipFilter, 0);
    FUNCTION_REGISTER("gpu_get_tex_mip_filter_ext", F_GpuGetTexMipFilterExt, 1);
    FUNCTION_REGISTER("gpu_get_tex_mip_bias", F_GpuGetTexMipBias, 0);
    FUNCTION_REGISTER("gpu_get_tex_mip_bias_ext", F_GpuGetTexMipBiasExt, 1);
    FUNCTION_REGISTER("gpu_get_tex_min_mip", F_GpuGetTexMinMip, 0);
    FUNCTION_REGISTER("gpu_get_tex_min_mip_ext", F_GpuGetTexMinMipExt, 1);
    FUNCTION_REGISTER("gpu_get_tex_max_mip", F_GpuGetTexMaxMip, 0);
    FUNCTION_REGISTER("gpu_get_tex_max_mip_ext", F_GpuGetTexMaxMipExt, 1);
    FUNCTION_REGISTER("gpu_get_tex_max_aniso", F_GpuGetTexMaxAniso, 0);
    FUNCTION_REGISTER("gpu_get_tex_max_aniso_ext", F_GpuGetTexMaxAnisoExt, 1);
    FUNCTION_REGISTER("gpu_get_tex_mip_enable", F_GpuGetTexMipEnable, 0);
    FUNCTION_REGISTER("gpu_get_tex_mip_enable_ext", F_GpuGetTexMipEnableExt, 1);
    // Push and pop work on the stack inside CGPUState, whereas gpu_get_state and gpu_set_state
    // carry the state through a map that the script can read and edit.
    FUNCTION_REGISTER("gpu_push_state", F_GpuPushState, 0);
    FUNCTION_REGISTER("gpu_pop_state", F_GpuPopState, 0);
    FUNCTION_REGISTER("gpu_get_state", F_GpuGetState, 0);
    FUNCTION_REGISTER("gpu_set_state", F_GpuSetState, 1);
    // The counterpart of Light_RegisterLegacyBuiltins above; a run registers one or the other.
    Light_RegisterBuiltins();
}
