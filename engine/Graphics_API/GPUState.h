// The GPU state cache: every render and sampler state the drawing code sets,
// in the engine's own numbering with Direct3D 9 style values. Setting a state
// only records it as pending; the vertex batch sees that something is pending,
// draws what it holds under the old state, and then flushes the changes to the
// state manager. Redundant sets (the same blend mode for every sprite) cost
// nothing and never break a batch.
#pragma once

#include <cstdint>

class IBuffer;

// Render states (ids 0..35). States marked "ignored" are kept but never reach the device.
enum RenderStateId : int32_t
{
    RS_NONE = 0,
    RS_ZENABLE = 1,
    RS_FILLMODE = 2,
    RS_SHADEMODE = 3,  // ignored
    RS_ZWRITEENABLE = 4,
    RS_ALPHATESTENABLE = 5,
    RS_SRCBLEND = 6,
    RS_DESTBLEND = 7,
    RS_CULLMODE = 8,
    RS_ZFUNC = 9,
    RS_ALPHAREF = 10,
    RS_ALPHAFUNC = 11,  // ignored
    RS_ALPHABLENDENABLE = 12,
    RS_FOGENABLE = 13,
    RS_FOGCOLOR = 15,
    RS_FOGTABLEMODE = 16,    // ignored
    RS_FOGSTART = 17,        // float bits
    RS_FOGEND = 18,          // float bits
    RS_RANGEFOGENABLE = 20,  // ignored
    RS_LIGHTING = 21,
    RS_FOGVERTEXMODE = 23,  // ignored
    RS_COLORWRITEENABLE = 24,
    RS_STENCILENABLE = 25,
    RS_STENCILFAIL = 26,
    RS_STENCILZFAIL = 27,
    RS_STENCILPASS = 28,
    RS_STENCILFUNC = 29,
    RS_STENCILREF = 30,
    RS_STENCILMASK = 31,
    RS_STENCILWRITEMASK = 32,
    RS_SEPARATEALPHABLENDENABLE = 33,  // ignored
    RS_SRCBLENDALPHA = 34,
    RS_DESTBLENDALPHA = 35,
};

// Sampler states (ids 0..9), per texture stage 0..7.
enum SamplerStateId : int32_t
{
    SS_MAGFILTER = 0,
    SS_MINFILTER = 1,
    SS_ADDRESSU = 2,
    SS_ADDRESSV = 3,
    SS_MIPFILTER = 4,
    SS_MINMIP = 5,   // float bits
    SS_MAXMIP = 6,   // float bits
    SS_MIPBIAS = 7,  // float bits
    SS_MAXANISO = 8,
    SS_MIPENABLE = 9,  // read by the texture binding only
};

constexpr int kRenderStateCount = 36;
constexpr int kTextureStages = 8;
constexpr int kSamplerStatesPerStage = 10;
constexpr int kSamplerStateCount = kTextureStages * kSamplerStatesPerStage;
constexpr int kGPUStateStackSize = 32;

// Blend factors (Direct3D 9 numbering).
enum : uint32_t
{
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,
    BLEND_BLENDFACTOR = 14,
    BLEND_INVBLENDFACTOR = 15,
};

struct GPUStateStackEntry
{
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kSamplerStateCount];
};

// The cache's words (one global, GPU_State).
struct GPUStateCache
{
    uint64_t renderDirty = 0;                    // bit n: render state n
    bool samplerDirty[kSamplerStateCount] = {};  // stage * 10 + id
    uint32_t appliedRender[kRenderStateCount] = {};
    uint32_t appliedSampler[kSamplerStateCount] = {};
    uint32_t pendingRender[kRenderStateCount] = {};
    uint32_t pendingSampler[kSamplerStateCount] = {};
    int32_t anyDirty = 0;  // non-zero while any state is dirty: the batch tests this
    int32_t depth = 0;     // 0..32
    // Last, so that the words in use at every start share a page and the
    // stack's pages are touched only by a push.
    GPUStateStackEntry stack[kGPUStateStackSize] = {};
};
extern GPUStateCache GPU_State;

// Engine-side choices kept beside the cache.
struct GraphicsStateFlags
{
    uint8_t stageInterpolation[kTextureStages] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t stageRepeat[kTextureStages] = {};
    uint8_t perspective = 1;  // d3d_set_perspective
    uint8_t hidden = 1;       // d3d_set_hidden
    uint8_t mode3D = 0;       // d3d_start / d3d_end
    uint8_t fogEnabled = 0;
    uint32_t fogColour = 0;  // 0xAABBGGRR
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
};
extern GraphicsStateFlags Graphics_Flags;

// The operations on the one cache (the data live in GPU_State).
struct CGPUState
{
    // Ids outside 0..35 are ignored. A value equal to the pending one changes nothing;
    // otherwise the state is dirty exactly when the value differs from the applied one.
    static void SetRenderState(int32_t id, uint32_t value);
    static void SetSamplerState(int32_t stage, int32_t id, uint32_t value);
    static void SetRenderStateF(int32_t id, float value);
    static void SetSamplerStateF(int32_t stage, int32_t id, float value);
    // Pending values; 0 for ids or stages out of range.
    static uint32_t GetRenderState(int32_t id);
    static uint32_t GetSamplerState(int32_t stage, int32_t id);
    static uint32_t GetAppliedSamplerState(int32_t stage, int32_t id);
    static float GetRenderStateF(int32_t id);
    static float GetSamplerStateF(int32_t stage, int32_t id);
    static bool AnyDirty() { return GPU_State.anyDirty != 0; }

    // Sends the dirty states to the state manager, in id order.
    static void Flush();
    // Re-sends every render state and the stage-0 sampler states.
    static void ApplyAll();
    static void ResetDefaults();
    static void PushState();
    static void PopState();
    // The pending render states 1..35 as 35 words; returns 35.
    static int32_t WriteRenderStates(IBuffer* buffer);
};

// Engine-level setters over the pending states.
void Graphics_SetBlendMode(int32_t mode);  // 0 normal, 1 add, 2 max, 3 subtract
void Graphics_SetBlendModeExt(uint32_t source, uint32_t destination);
void Graphics_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void Graphics_SetAlphaTest(bool on);
void Graphics_SetAlphaTestRef(uint32_t value);
bool Graphics_GetAlphaTest();
uint32_t Graphics_GetAlphaTestRef();
void Graphics_SetCulling(bool on);
void Graphics_SetShading(bool smooth);
void Graphics_SetZWriteEnable(bool on);
void Graphics_SetHidden(bool on);
void Graphics_SetPerspective(bool on);
void Graphics_SetLighting(bool on);
// Start and end arrive as 16-bit signed integers (wider values keep their low 16 bits).
void Graphics_SetFog(bool on, uint32_t colour, int32_t start, int32_t end);
void Graphics_SetTextureInterpolation(bool on);
void Graphics_SetStageInterpolation(int32_t stage, bool on);
bool Graphics_GetInterpolation();
void Graphics_SetTextureRepeat(bool on);
void Graphics_SetStageRepeat(int32_t stage, bool on);
bool Graphics_GetTextureRepeat();
void Graphics_SetTextureBlending(bool on);
// Rebuilds the state after a device or display reset; nothing without a device.
void Graphics_RestoreStates();
