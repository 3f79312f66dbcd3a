/*
 * Keeps a pending and an applied copy of the render and sampler states in GPU_State and passes on
 * to the state manager only those marked dirty. The Graphics_ setters turn engine choices into
 * state values for CGPUState's setters, which write the pending copy and the marks; Flush sends
 * the marked states and makes both copies agree. PushState and PopState work on the pending copy,
 * so a restored state also waits for a flush. Graphics_Flags remembers choices beside the cache,
 * and Graphics_RestoreStates sets several of them again from there. Code that changes a mark must
 * keep anyDirty right, because Flush tests it first.
 */
#include "Graphics_API/GPUState.h"

#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"

#include <bit>

namespace {

// States are stored as 32-bit words, so a float goes in by its bit pattern: 1.0f becomes
// 0x3F800000. Comparisons are then made on bits, and 0.0f and -0.0f count as different values.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Defaults of the render states; state 0 is left as it was.
constexpr uint32_t kRenderDefaults[kRenderStateCount] = {
    0,
    0,
    3,
    2,
    1,
    0,
    BLEND_SRCALPHA,
    BLEND_INVSRCALPHA,
    0,
    4,
    0,
    5,
    1,
    0,
    0,
    0,
    1,
    0,
    0x3F800000u /* 1.0 */,
    0,
    0,
    0,
    0,
    3,
    15,
    0,
    1,
    1,
    1,
    8,
    0,
    0xFFFFFFFFu,
    0xFFFFFFFFu,
    0,
    BLEND_SRCALPHA,
    BLEND_INVSRCALPHA,
};

// Defaults of one stage's sampler states (the same for every stage).
constexpr uint32_t kSamplerDefaults[kSamplerStatesPerStage] = {
    1, 1, 0, 0, 1, 0, 0x41800000u /* 16.0 */, 0, 16, 2,
};

// Writes the defaults into every state but render state 0, and into the first
// stackEntries entries of the stack: the others are known to hold them still.
constexpr void WriteDefaults(GPUStateCache& s, int stackEntries)
{
    for (int i = 1; i < kRenderStateCount; ++i)
        s.appliedRender[i] = kRenderDefaults[i];
    for (int i = 0; i < kSamplerStateCount; ++i)
        s.appliedSampler[i] = kSamplerDefaults[i % kSamplerStatesPerStage];
    for (int i = 1; i < kRenderStateCount; ++i)
        s.pendingRender[i] = s.appliedRender[i];
    for (int i = 0; i < kSamplerStateCount; ++i)
        s.pendingSampler[i] = s.appliedSampler[i];
    // Applied and pending agree by now, yet all 36 render bits and every sampler mark are set, so
    // that the next Flush sends the full set. The shift needs 64 bits, since 36 is past the width
    // of a 32-bit word.
    s.renderDirty = (uint64_t(1) << kRenderStateCount) - 1;
    for (bool& d : s.samplerDirty)
        d = true;
    s.anyDirty = 1;
    // An empty stack holds the defaults, so that a pop with nothing pushed
    // restores sane values rather than zero blend factors.
    for (int k = 0; k < stackEntries; ++k) {
        GPUStateStackEntry& e = s.stack[k];
        for (int i = 0; i < kRenderStateCount; ++i)
            e.render[i] = kRenderDefaults[i];
        for (int i = 0; i < kSamplerStateCount; ++i)
            e.sampler[i] = kSamplerDefaults[i % kSamplerStatesPerStage];
    }
    s.depth = 0;
}

// The stack entries a push may have changed since the last reset. The bottom
// entry holds the defaults otherwise; the ones above it are read only after a
// push has filled them, so a reset rewrites these few and leaves the pages of
// the others untouched.
int s_stackWritten = 0;

// Has to run after a mark changes. The sampler marks are searched only when no render bit is set,
// and the search ends at the first mark found.
void RecomputeAnyDirty()
{
    GPUStateCache& s = GPU_State;
    int32_t any = s.renderDirty != 0 ? 1 : 0;
    for (int i = 0; i < kSamplerStateCount && !any; ++i)
        any = s.samplerDirty[i] ? 1 : 0;
    s.anyDirty = any;
}

// The number n is not checked here: callers must pass 0..79.
void SetSamplerByNumber(int32_t n, uint32_t value)
{
    GPUStateCache& s = GPU_State;
    if (s.pendingSampler[n] == value) return;
    s.samplerDirty[n] = value != s.appliedSampler[n];
    s.pendingSampler[n] = value;
    RecomputeAnyDirty();
}

}  // namespace

// The cache starts as zeros, and only its states and the bottom of the stack
// are given their defaults: filling or copying all of its 16 KB, most of it a
// stack that is rarely used, would fault in four pages at every start.
GPUStateCache GPU_State;

namespace {
struct StartDefaults
{
    // Runs after GPU_State is initialised, being defined below it in the same source file. One
    // stack entry is enough: at depth 0 a pop can reach only the bottom one.
    StartDefaults() { WriteDefaults(GPU_State, 1); }
} s_startDefaults;
}  // namespace

GraphicsStateFlags Graphics_Flags;

void CGPUState::SetRenderState(int32_t id, uint32_t value)
{
    GPUStateCache& s = GPU_State;
    if (id < 0 || id >= kRenderStateCount || s.pendingRender[id] == value) return;
    const uint64_t bit = uint64_t(1) << id;
    // Going back to the applied value clears the mark: with 5 applied, setting 2 and then 5 before
    // a flush leaves nothing to send for this state.
    if (value != s.appliedRender[id])
        s.renderDirty |= bit;
    else
        s.renderDirty &= ~bit;
    s.pendingRender[id] = value;
    RecomputeAnyDirty();
}

void CGPUState::SetSamplerState(int32_t stage, int32_t id, uint32_t value)
{
    if (stage < 0 || stage >= kTextureStages || id < 0 || id >= kSamplerStatesPerStage) return;
    // Stage 2, id 3 becomes number 23, which Flush splits again with / and %. Both parts are
    // checked first, because stage 0 with id 12 would otherwise land on stage 1, id 2.
    SetSamplerByNumber(stage * kSamplerStatesPerStage + id, value);
}

void CGPUState::SetRenderStateF(int32_t id, float value) { SetRenderState(id, Bits(value)); }
void CGPUState::SetSamplerStateF(int32_t stage, int32_t id, float value) { SetSamplerState(stage, id, Bits(value)); }

uint32_t CGPUState::GetRenderState(int32_t id)
{
    return id < 0 || id >= kRenderStateCount ? 0 : GPU_State.pendingRender[id];
}

uint32_t CGPUState::GetSamplerState(int32_t stage, int32_t id)
{
    if (stage < 0 || stage >= kTextureStages || id < 0 || id >= kSamplerStatesPerStage) return 0;
    return GPU_State.pendingSampler[stage * kSamplerStatesPerStage + id];
}

// Gives what Flush last passed on, or the default after a reset; it differs from GetSamplerState
// while a change is waiting.
uint32_t CGPUState::GetAppliedSamplerState(int32_t stage, int32_t id)
{
    if (stage < 0 || stage >= kTextureStages || id < 0 || id >= kSamplerStatesPerStage) return 0;
    return GPU_State.appliedSampler[stage * kSamplerStatesPerStage + id];
}

float CGPUState::GetRenderStateF(int32_t id) { return std::bit_cast<float>(GetRenderState(id)); }
float CGPUState::GetSamplerStateF(int32_t stage, int32_t id)
{
    return std::bit_cast<float>(GetSamplerState(stage, id));
}

void CGPUState::Flush()
{
    GPUStateCache& s = GPU_State;
    // anyDirty is kept with every change of a dirty mark: when clear, no state
    // waits, and the batch's every flush need not look at each sampler state.
    if (s.anyDirty == 0) return;
    if (s.renderDirty != 0) {
        for (int id = 0; id < kRenderStateCount; ++id) {
            if ((s.renderDirty >> id) & 1) {
                StateManager_SetRenderState(id, s.pendingRender[id]);
                // The applied copy follows each send, so that later sets are compared with what
                // the state manager was last given.
                s.appliedRender[id] = s.pendingRender[id];
            }
        }
        s.renderDirty = 0;
    }
    for (int n = 0; n < kSamplerStateCount; ++n) {
        if (s.samplerDirty[n]) {
            StateManager_SetSamplerState(n / kSamplerStatesPerStage, n % kSamplerStatesPerStage, s.pendingSampler[n]);
            s.appliedSampler[n] = s.pendingSampler[n];
            s.samplerDirty[n] = false;
        }
    }
    s.anyDirty = 0;
}

void CGPUState::ApplyAll()
{
    GPUStateCache& s = GPU_State;
    // Marks states whose value may equal the applied one, which the setters would skip. The
    // sampler loop covers numbers 0..9, which is stage 0; another stage's state goes out here only
    // if it was dirty already.
    s.renderDirty = (uint64_t(1) << kRenderStateCount) - 1;
    for (int i = 0; i < kSamplerStatesPerStage; ++i)
        s.samplerDirty[i] = true;
    s.anyDirty = 1;
    Flush();
}

// Nothing is sent here: the defaults wait for the next flush. The stack becomes empty, so states
// pushed earlier can't be popped afterwards, and mode3D keeps its value.
void CGPUState::ResetDefaults()
{
    GraphicsStateFlags& f = Graphics_Flags;
    f.perspective = 1;
    f.hidden = 1;
    for (int i = 0; i < kTextureStages; ++i) {
        f.stageInterpolation[i] = 1;
        f.stageRepeat[i] = 0;
    }
    f.fogEnabled = 0;
    f.fogColour = 0;
    f.fogStart = 0.0f;
    f.fogEnd = 1.0f;
    // State 0 is left as it was; the pending one takes the applied value.
    GPU_State.pendingRender[0] = GPU_State.appliedRender[0];
    // The count has to be used before it is zeroed: after pushes at depths 0, 1 and 2 it is 3, and
    // entries 0..2 get the defaults again.
    WriteDefaults(GPU_State, s_stackWritten);
    s_stackWritten = 0;
}

// Saves pending values rather than applied ones, so changes not yet flushed are part of what
// PopState brings back. With 32 entries in use it prints a message and saves nothing.
void CGPUState::PushState()
{
    GPUStateCache& s = GPU_State;
    if (s.depth >= kGPUStateStackSize) {
        g_pDebugConsole->Output("GPU state stack has run out of space\n");
        return;
    }
    GPUStateStackEntry& e = s.stack[s.depth];
    // This is a high-water mark that a pop does not lower, because the popped entry still holds
    // the pushed values and a reset must rewrite it.
    if (s.depth >= s_stackWritten) s_stackWritten = s.depth + 1;
    for (int i = 0; i < kRenderStateCount; ++i)
        e.render[i] = s.pendingRender[i];
    for (int i = 0; i < kSamplerStateCount; ++i)
        e.sampler[i] = s.pendingSampler[i];
    ++s.depth;
}

void CGPUState::PopState()
{
    GPUStateCache& s = GPU_State;
    // At depth 0 the message is printed and the bottom entry is still applied, with the depth
    // staying 0.
    if (s.depth > 0)
        --s.depth;
    else
        g_pDebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    const GPUStateStackEntry e = s.stack[s.depth];
    // Going through the setters instead of copying the words marks only what really differs, so a
    // push and a pop with no change between them add no dirty state.
    for (int i = 0; i < kRenderStateCount; ++i)
        SetRenderState(i, e.render[i]);
    for (int n = 0; n < kSamplerStateCount; ++n)
        SetSamplerByNumber(n, e.sampler[n]);
}

int32_t CGPUState::WriteRenderStates(IBuffer* buffer)
{
    // Words go out as stored, float states as their bits, and carry no ids: a reader has to take
    // them in order, starting with state 1.
    for (int i = 1; i < kRenderStateCount; ++i)
        IBuffer_WriteInt32(buffer, int32_t(GPU_State.pendingRender[i]));
    return kRenderStateCount - 1;
}

// Engine-level setters

void Graphics_SetBlendMode(int32_t mode)
{
    // Mode 0 and unknown modes keep this pair.
    uint32_t src = BLEND_SRCALPHA, dst = BLEND_INVSRCALPHA;
    switch (mode) {
    case 1:
        dst = BLEND_ONE;
        break;
    case 2:
        dst = BLEND_INVSRCCOLOR;
        break;
    case 3:
        // The source adds nothing and the destination is multiplied by one minus the source
        // colour: a full source channel takes it to 0, a black one leaves it alone.
        src = BLEND_ZERO;
        dst = BLEND_INVSRCCOLOR;
        break;
    default:
        break;
    }
    Graphics_SetBlendModeExt(src, dst);
}

// Colour and alpha get the same pair, so no alpha factor from an earlier mode stays behind.
void Graphics_SetBlendModeExt(uint32_t source, uint32_t destination)
{
    CGPUState::SetRenderState(RS_SRCBLEND, source);
    CGPUState::SetRenderState(RS_DESTBLEND, destination);
    CGPUState::SetRenderState(RS_SRCBLENDALPHA, source);
    CGPUState::SetRenderState(RS_DESTBLENDALPHA, destination);
}

void Graphics_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha)
{
    // One bit per channel: red and blue alone give 1 | 4 = 5, all four give 15, which is also the
    // default.
    CGPUState::SetRenderState(RS_COLORWRITEENABLE,
                              (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u));
}

void Graphics_SetAlphaTest(bool on)
{
    // Without a device the request is dropped and not even kept as pending.
    if (Display_HasDevice()) CGPUState::SetRenderState(RS_ALPHATESTENABLE, on ? 1 : 0);
}

void Graphics_SetAlphaTestRef(uint32_t value) { CGPUState::SetRenderState(RS_ALPHAREF, value); }
bool Graphics_GetAlphaTest() { return CGPUState::GetRenderState(RS_ALPHATESTENABLE) != 0; }
uint32_t Graphics_GetAlphaTestRef() { return CGPUState::GetRenderState(RS_ALPHAREF); }
void Graphics_SetCulling(bool on) { CGPUState::SetRenderState(RS_CULLMODE, on ? 2 : 0); }
void Graphics_SetShading(bool smooth) { CGPUState::SetRenderState(RS_SHADEMODE, smooth ? 2 : 1); }
void Graphics_SetZWriteEnable(bool on) { CGPUState::SetRenderState(RS_ZWRITEENABLE, on ? 1 : 0); }

void Graphics_SetHidden(bool on)
{
    Graphics_Flags.hidden = on ? 1 : 0;
    // Depth testing needs 3D mode as well as this flag. Outside 3D mode the choice is only
    // remembered, and Graphics_RestoreStates combines the two again.
    CGPUState::SetRenderState(RS_ZENABLE, Graphics_Flags.mode3D && on ? 1 : 0);
}

void Graphics_SetPerspective(bool on) { Graphics_Flags.perspective = on ? 1 : 0; }
void Graphics_SetLighting(bool on) { CGPUState::SetRenderState(RS_LIGHTING, on ? 1 : 0); }

void Graphics_SetFog(bool on, uint32_t colour, int32_t start, int32_t end)
{
    GraphicsStateFlags& f = Graphics_Flags;
    // The values are remembered even when fog is off, so that Graphics_RestoreStates can hand them
    // back to this function.
    f.fogEnabled = on ? 1 : 0;
    f.fogColour = (colour & 0x00FFFFFFu) | 0xFF000000u;
    // The cast wraps: 40000 becomes -25536. The result is a whole number that a float holds
    // exactly, so converting it back to an integer later loses nothing.
    f.fogStart = float(int16_t(start));
    f.fogEnd = float(int16_t(end));
    if (!on) {
        CGPUState::SetRenderState(RS_FOGENABLE, 0);
        return;
    }
    CGPUState::SetRenderState(RS_FOGENABLE, 1);
    CGPUState::SetRenderState(RS_FOGTABLEMODE, 3);  // linear: fog is evaluated per pixel here
    CGPUState::SetRenderState(RS_FOGCOLOR, f.fogColour);
    CGPUState::SetRenderStateF(RS_FOGSTART, f.fogStart);
    CGPUState::SetRenderStateF(RS_FOGEND, f.fogEnd);
}

void Graphics_SetTextureInterpolation(bool on)
{
    for (int stage = 0; stage < kTextureStages; ++stage)
        Graphics_SetStageInterpolation(stage, on);
}

void Graphics_SetStageInterpolation(int32_t stage, bool on)
{
    if (stage < 0 || stage >= kTextureStages) return;
    Graphics_Flags.stageInterpolation[stage] = on ? 1 : 0;
    // Both filters change together; the mip filter is left as it is.
    CGPUState::SetSamplerState(stage, SS_MAGFILTER, on ? 1 : 0);
    CGPUState::SetSamplerState(stage, SS_MINFILTER, on ? 1 : 0);
}

bool Graphics_GetInterpolation() { return Graphics_Flags.stageInterpolation[0] != 0; }

void Graphics_SetTextureRepeat(bool on)
{
    for (int stage = 0; stage < kTextureStages; ++stage)
        Graphics_SetStageRepeat(stage, on);
}

void Graphics_SetStageRepeat(int32_t stage, bool on)
{
    if (stage < 0 || stage >= kTextureStages) return;
    Graphics_Flags.stageRepeat[stage] = on ? 1 : 0;
    // The state runs opposite to the flag: 0 repeats, 1 does not.
    CGPUState::SetSamplerState(stage, SS_ADDRESSU, on ? 0 : 1);
    CGPUState::SetSamplerState(stage, SS_ADDRESSV, on ? 0 : 1);
}

bool Graphics_GetTextureRepeat() { return Graphics_Flags.stageRepeat[0] != 0; }

void Graphics_SetTextureBlending(bool) { VertexBuilder_Flush(); }

void Graphics_RestoreStates()
{
    if (!Display_HasDevice()) return;
    const GraphicsStateFlags& f = Graphics_Flags;
    StateManager_ResetBasics();
    CGPUState::SetRenderState(RS_ALPHABLENDENABLE, 1);
    CGPUState::SetRenderState(RS_ZENABLE, f.mode3D && f.hidden ? 1 : 0);
    Graphics_SetFog(f.fogEnabled != 0, f.fogColour, int32_t(f.fogStart), int32_t(f.fogEnd));
    Graphics_SetStageTexture(0, nullptr);
    Graphics_SetTextureInterpolation(Display_InterpolationDefault());
    VertexBuilder_Flush();
    // Stage 0's choice is given to all eight stages.
    Graphics_SetTextureRepeat(f.stageRepeat[0] != 0);
    // Comes last so that it sends the final values, including those equal to the applied copy,
    // which can't tell what a device holds after a reset.
    CGPUState::ApplyAll();
}
