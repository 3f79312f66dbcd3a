/*
 * Collects render, sampler and light settings in one global record and brings the device up to
 * date in one go. The setters store a value and mark its group dirty without calling the device.
 * StateManager_Apply then makes new state objects for the dirty groups through the description
 * functions, which turn the stored numbers into device settings, and uploads the constants when
 * the built-in shader is in use. Saving and restoring copy the block of settings, and a restore
 * marks groups dirty so that the next apply carries it to the device.
 */
#include "Graphics_API/StateManagerM.h"

#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Option/Option_Main.h"

#include <bit>

StateManagerState StateManager_State;

namespace {

constexpr const char* kModule = "Files/Graphics_API/StateManagerM";

// Float settings arrive as their raw bits in an integer, so the bits are taken over unchanged:
// 0x42C80000 is 100.0, not a large number.
float FloatOf(uint32_t bits) { return std::bit_cast<float>(bits); }

// The accepted numbers are the same in the device's own enumeration and pass straight through. Any
// other, 0, 1, 12 and 13 included, becomes Zero.
host::GpuBlend ColourFactor(uint32_t v)
{
    if ((v >= 2 && v <= 11) || v == 14 || v == 15) return host::GpuBlend(v);
    return host::GpuBlend::Zero;
}

// Colour factors become the matching alpha factors.
host::GpuBlend AlphaFactor(uint32_t v)
{
    // The alpha channel has a single value, so a colour factor and its alpha twin meet in one
    // result: 3 and 5 both give SrcAlpha, 8 and 10 both give InvDestAlpha.
    switch (v) {
    case 2:
        return host::GpuBlend::One;
    case 3:
    case 5:
        return host::GpuBlend::SrcAlpha;
    case 4:
    case 6:
        return host::GpuBlend::InvSrcAlpha;
    case 7:
    case 9:
        return host::GpuBlend::DestAlpha;
    case 8:
    case 10:
        return host::GpuBlend::InvDestAlpha;
    case 11:
        return host::GpuBlend::SrcAlphaSat;
    case 14:
        return host::GpuBlend::BlendFactor;
    case 15:
        return host::GpuBlend::InvBlendFactor;
    default:
        return host::GpuBlend::Zero;
    }
}

// 0, 8 and anything higher end as Always, so an unset comparison lets everything pass.
host::GpuCompare Compare(uint32_t v) { return v >= 1 && v <= 7 ? host::GpuCompare(v) : host::GpuCompare::Always; }
host::GpuStencilOp StencilOp(uint32_t v) { return v >= 2 && v <= 8 ? host::GpuStencilOp(v) : host::GpuStencilOp::Keep; }
// Only 1 is linear. The anisotropic value 2 is dealt with in StateManager_SamplerDesc and gives
// Point if it comes here as a min or mag filter.
host::GpuFilter Filter(uint32_t v) { return v == 1 ? host::GpuFilter::Linear : host::GpuFilter::Point; }

// The new object is made before the call, so the old one is released only afterwards. If the
// creation failed, the slot holds kGpuNone and there is nothing to release next time.
void Replace(host::GpuHandle& slot, host::GpuHandle made)
{
    host::IGpuDevice& gpu = host::Gpu_Device();
    if (slot != host::kGpuNone) gpu.Release(slot);
    slot = made;
}

void Check(host::GpuHandle made, const char* call, int line)
{
    if (made == host::kGpuNone) Display_CheckHResult(kHResultFail, call, kModule, line);
}

// Fills the constant blocks of the built-in shader for the groups marked in dirty. Each block is
// sent whole, so every field is set again even when one setting changed.
void UploadConstants(uint32_t dirty)
{
    host::IGpuDevice& gpu = host::Gpu_Device();
    const StateManagerState& s = StateManager_State;
    const StateBlock& b = s.block;
    if (dirty & SM_DIRTY_MATRICES) {
        host::GpuMatrixConstants c;
        Matrix44 world, worldView, projection, wvp;
        Graphics_GetMatrix(kMatrixWorld, world);
        Graphics_GetMatrix(kMatrixWorldView, worldView);
        Graphics_GetMatrix(kMatrixProjection, projection);
        // World-view comes first and projection second; the order matters because a matrix product
        // does not commute.
        Matrix_Multiply(wvp, worldView, projection);
        for (int i = 0; i < 16; ++i) {
            c.world[i] = world.m[i];
            c.worldView[i] = worldView.m[i];
            c.worldViewProjection[i] = wvp.m[i];
        }
        gpu.SetConstants(host::GpuConstantSlot::Matrices, &c, sizeof c);
    }
    if (dirty & SM_DIRTY_SWITCHES) {
        host::GpuSwitchConstants c;
        c.lightingEnable = b.lightingEnable ? 1 : 0;
        c.fogEnable = b.fogEnable ? 1 : 0;
        c.fogStart = b.fogStart;
        // The shader gets the inverse of the fog distance: from 100 to 300 the scale is 1 / 200 =
        // 0.005. An end at or before the start gives 1 and avoids dividing by zero.
        const float range = b.fogEnd - b.fogStart;
        c.fogScale = range <= 0.0f ? 1.0f : 1.0f / range;
        gpu.SetConstants(host::GpuConstantSlot::Switches, &c, sizeof c);
    }
    if (dirty & SM_DIRTY_LIGHTS) {
        host::GpuLightConstants c = {};
        // Colours hold red in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque
        // red and becomes 1, 0, 0, 1.
        c.ambient[0] = float(s.ambient & 0xFF) / 255.0f;
        c.ambient[1] = float((s.ambient >> 8) & 0xFF) / 255.0f;
        c.ambient[2] = float((s.ambient >> 16) & 0xFF) / 255.0f;
        c.ambient[3] = float((s.ambient >> 24) & 0xFF) / 255.0f;
        for (int i = 0; i < 8; ++i) {
            const StateLight& l = s.lights[i];
            // Stands in for a light that is off or of the other kind. Its colour is black, while
            // its direction and range are not zero.
            const host::GpuLightRecord none = {0, 1, 0, 1, 0, 0, 0, 0};
            const host::GpuLightRecord own = {l.x,
                                              l.y,
                                              l.z,
                                              l.range,
                                              float(l.colour & 0xFF) / 255.0f,
                                              float((l.colour >> 8) & 0xFF) / 255.0f,
                                              float((l.colour >> 16) & 0xFF) / 255.0f,
                                              float((l.colour >> 24) & 0xFF) / 255.0f};
            // Every light keeps its index in both arrays, its own record in the array of its kind
            // and the empty one in the other. Light 2 as a point light fills point[2] and leaves
            // directional[2] empty.
            c.directional[i] = l.enabled && l.kind == 0 ? own : none;
            c.point[i] = l.enabled && l.kind == 1 ? own : none;
        }
        gpu.SetConstants(host::GpuConstantSlot::Lights, &c, sizeof c);
    }
    if (dirty & SM_DIRTY_PIXELCONSTANTS) {
        host::GpuPixelConstants c = {};
        c.fogEnable = b.fogEnable ? 1 : 0;
        c.fogRed = float(b.fogColour & 0xFF) / 255.0f;
        c.fogGreen = float((b.fogColour >> 8) & 0xFF) / 255.0f;
        c.fogBlue = float((b.fogColour >> 16) & 0xFF) / 255.0f;
        c.alphaTestEnable = b.alphaTestEnable ? 1 : 0;
        // The reference is stored as 0 to 255 and compared as a fraction, so 128 becomes about
        // 0.502.
        c.alphaReference = float(b.alphaRef) / 255.0f;
        gpu.SetConstants(host::GpuConstantSlot::PixelFog, &c, sizeof c);
    }
}

}  // namespace

host::GpuBlendDesc StateManager_BlendDesc(const StateBlock& b)
{
    host::GpuBlendDesc d;
    d.enable = b.blendEnable != 0;
    d.srcColour = ColourFactor(b.srcBlend);
    d.dstColour = ColourFactor(b.dstBlend);
    d.srcAlpha = AlphaFactor(b.srcBlendAlpha);
    d.dstAlpha = AlphaFactor(b.dstBlendAlpha);
    // No render state chooses the operation, so both channels add.
    d.colourOp = host::GpuBlendOp::Add;
    d.alphaOp = host::GpuBlendOp::Add;
    d.writeMask = uint8_t(b.colourWriteMask & 15);
    return d;
}

// The stencil reference is not part of this description; StateManager_Apply hands it over when it
// sets the state. Both masks keep their low byte, so 0xFFFFFFFF becomes 0xFF.
host::GpuDepthStencilDesc StateManager_DepthStencilDesc(const StateBlock& b)
{
    host::GpuDepthStencilDesc d;
    d.depthEnable = b.depthEnable != 0;
    d.depthWrite = b.depthWrite != 0;
    d.depthFunc = Compare(b.depthFunc);
    d.stencilEnable = b.stencilEnable != 0;
    d.stencilReadMask = uint8_t(b.stencilReadMask & 0xFF);
    d.stencilWriteMask = uint8_t(b.stencilWriteMask & 0xFF);
    d.stencilFail = StencilOp(b.stencilFail);
    d.stencilDepthFail = StencilOp(b.stencilDepthFail);
    d.stencilPass = StencilOp(b.stencilPass);
    d.stencilFunc = Compare(b.stencilFunc);
    return d;
}

host::GpuRasterizerDesc StateManager_RasterizerDesc(const StateBlock& b)
{
    host::GpuRasterizerDesc d;
    // Modes 1 and 2 both draw as wireframe and every other value as solid, including the 3 that
    // StateManager_ResetBasics sets.
    d.fill = b.fillMode == 1 || b.fillMode == 2 ? host::GpuFill::Wireframe : host::GpuFill::Solid;
    d.cull = b.cullMode == 1 ? host::GpuCull::Front : b.cullMode == 2 ? host::GpuCull::Back : host::GpuCull::None;
    d.frontCounterClockwise = false;
    d.depthClip = true;
    // Scissoring is on whatever the block holds, so the device's scissor rectangle limits drawing
    // under each of these states.
    d.scissorEnable = true;
    return d;
}

host::GpuSamplerDesc StateManager_SamplerDesc(const StateBlock& b, int32_t stage, uint32_t featureLevel)
{
    const StateStage& st = b.stages[stage];
    host::GpuSamplerDesc d;
    // A mip filter of 2 switches all three filters to anisotropic and overrides the stage's own
    // min and mag settings.
    if (st.mipFilter == 2) {
        d.minFilter = d.magFilter = d.mipFilter = host::GpuFilter::Anisotropic;
    } else {
        d.minFilter = Filter(st.minFilter);
        d.magFilter = Filter(st.magFilter);
        d.mipFilter = Filter(st.mipFilter);
    }
    d.addressU = st.addressU == 0 ? host::GpuAddress::Wrap : host::GpuAddress::Clamp;
    d.addressV = st.addressV == 0 ? host::GpuAddress::Wrap : host::GpuAddress::Clamp;
    d.mipLodBias = st.lodBias;
    d.maxAnisotropy = st.maxAnisotropy;
    d.minLod = st.minLod;
    // At feature levels up to 0x9300 the stage's own limit is ignored and the mip range stays open
    // at the top.
    d.maxLod = featureLevel <= 0x9300 ? FLT_MAX : st.maxLod;
    return d;
}

// Works in two steps: the first switch stores the value, the second marks the group it belongs to.
// A new state needs a case in both, or it is ignored by the first or counted as depth-stencil by
// the second.
void StateManager_SetRenderState(int32_t id, uint32_t value)
{
    StateManagerState& s = StateManager_State;
    StateBlock& b = s.block;
    const bool on = value != 0;
    switch (id) {
    case RS_SRCBLEND:
        b.srcBlend = value;
        break;
    case RS_DESTBLEND:
        b.dstBlend = value;
        break;
    case RS_ALPHABLENDENABLE:
        b.blendEnable = on;
        break;
    case RS_COLORWRITEENABLE:
        b.colourWriteMask = value;
        break;
    case RS_SRCBLENDALPHA:
        b.srcBlendAlpha = value;
        break;
    case RS_DESTBLENDALPHA:
        b.dstBlendAlpha = value;
        break;
    case RS_ZENABLE:
        b.depthEnable = on;
        // Depth, cull, lighting and fog settings are also kept beside the block. Both copies have
        // to change together, as here.
        s.depthEnable = on;
        // The older model ties depth writes to the depth test.
        if (!g_GameInfo.newerModel) b.depthWrite = on;
        break;
    case RS_ZWRITEENABLE:
        b.depthWrite = on;
        break;
    case RS_ZFUNC:
        b.depthFunc = value;
        break;
    case RS_STENCILENABLE:
        b.stencilEnable = on;
        break;
    case RS_STENCILFAIL:
        b.stencilFail = value;
        break;
    case RS_STENCILZFAIL:
        b.stencilDepthFail = value;
        break;
    case RS_STENCILPASS:
        b.stencilPass = value;
        break;
    case RS_STENCILFUNC:
        b.stencilFunc = value;
        break;
    case RS_STENCILREF:
        b.stencilRef = value;
        break;
    case RS_STENCILMASK:
        b.stencilReadMask = value;
        break;
    case RS_STENCILWRITEMASK:
        b.stencilWriteMask = value;
        break;
    case RS_FILLMODE:
        b.fillMode = value;
        break;
    case RS_CULLMODE:
        b.cullMode = value;
        s.cullMode = value;
        break;
    case RS_ALPHATESTENABLE:
        b.alphaTestEnable = on;
        break;
    case RS_ALPHAREF:
        b.alphaRef = value;
        break;
    case RS_FOGCOLOR:
        b.fogColour = value;
        break;
    case RS_FOGSTART:
        b.fogStart = FloatOf(value);
        break;
    case RS_FOGEND:
        b.fogEnd = FloatOf(value);
        break;
    case RS_LIGHTING:
        b.lightingEnable = on;
        s.lightingEnable = on;
        break;
    case RS_FOGENABLE:
        b.fogEnable = on;
        s.fogEnable = on;
        break;
    default:
        return;  // states the device does not use
    }
    switch (id) {
    case RS_SRCBLEND:
    case RS_DESTBLEND:
    case RS_ALPHABLENDENABLE:
    case RS_COLORWRITEENABLE:
    case RS_SRCBLENDALPHA:
    case RS_DESTBLENDALPHA:
        s.dirty |= SM_DIRTY_BLEND;
        break;
    case RS_FILLMODE:
    case RS_CULLMODE:
        s.dirty |= SM_DIRTY_RASTERIZER;
        break;
    case RS_ALPHATESTENABLE:
    case RS_ALPHAREF:
    case RS_FOGCOLOR:
        s.dirty |= SM_DIRTY_PIXELCONSTANTS;
        break;
    case RS_FOGSTART:
    case RS_FOGEND:
    case RS_LIGHTING:
        s.dirty |= SM_DIRTY_SWITCHES;
        break;
    case RS_FOGENABLE:
        // Fog enable is a field of two constant blocks, the switches and the pixel constants, so
        // both must be sent.
        s.dirty |= SM_DIRTY_PIXELCONSTANTS | SM_DIRTY_SWITCHES;
        break;
    default:
        // Unknown states have already returned, so what is left here are the depth and stencil
        // ones. The stencil reference belongs here because it is passed on when the depth-stencil
        // state is set.
        s.dirty |= SM_DIRTY_DEPTHSTENCIL;
        break;
    }
}

void StateManager_SetSamplerState(int32_t stage, int32_t id, uint32_t value)
{
    // Settings for a stage out of range are dropped silently. An unknown id likewise returns below
    // without marking anything.
    if (stage < 0 || stage >= kTextureStages) return;
    StateStage& st = StateManager_State.block.stages[stage];
    switch (id) {
    case SS_MAGFILTER:
        st.magFilter = value;
        break;
    case SS_MINFILTER:
        st.minFilter = value;
        break;
    case SS_ADDRESSU:
        st.addressU = value;
        break;
    case SS_ADDRESSV:
        st.addressV = value;
        break;
    case SS_MIPFILTER:
        st.mipFilter = value;
        break;
    case SS_MINMIP:
        st.minLod = FloatOf(value);
        break;
    case SS_MAXMIP:
        st.maxLod = FloatOf(value);
        break;
    case SS_MIPBIAS:
        st.lodBias = FloatOf(value);
        break;
    case SS_MAXANISO:
        st.maxAnisotropy = value;
        break;
    default:
        return;
    }
    // A stage without a texture gets its sampler when a texture arrives.
    if (Graphics_GetStageTexture(stage) != nullptr) StateManager_State.dirty |= SM_DIRTY_SAMPLER0 << stage;
}

// Without a device nothing is done and the dirty bits stay, so the changes go out on a later call.
// With builtinShader false the constant blocks are not uploaded.
void StateManager_Apply(bool builtinShader)
{
    StateManagerState& s = StateManager_State;
    if (s.dirty == 0 || !Display_HasDevice()) return;
    host::IGpuDevice& gpu = host::Gpu_Device();
    if (builtinShader) UploadConstants(s.dirty);
    if (s.dirty & SM_DIRTY_BLEND) {
        Replace(s.blendState, gpu.CreateBlendState(StateManager_BlendDesc(s.block)));
        Check(s.blendState, "GR_D3D_Device->CreateBlendState", __LINE__);
        // The constant blend factor is fixed at zero, so BlendFactor weighs as 0 and
        // InvBlendFactor as 1.
        const float factor[4] = {0, 0, 0, 0};
        gpu.SetBlendState(s.blendState, factor);
    }
    if (s.dirty & SM_DIRTY_DEPTHSTENCIL) {
        Replace(s.depthStencilState, gpu.CreateDepthStencilState(StateManager_DepthStencilDesc(s.block)));
        Check(s.depthStencilState, "GR_D3D_Device->CreateDepthStencilState", __LINE__);
        gpu.SetDepthStencilState(s.depthStencilState, s.block.stencilRef);
    }
    if (s.dirty & SM_DIRTY_RASTERIZER) {
        Replace(s.rasterizerState, gpu.CreateRasterizerState(StateManager_RasterizerDesc(s.block)));
        Check(s.rasterizerState, "GR_D3D_Device->CreateRasterizerState", __LINE__);
        gpu.SetRasterizerState(s.rasterizerState);
    }
    if (s.dirty & SM_DIRTY_SAMPLERS) {
        // One past the highest stage whose sampler was remade. With stages 0 and 3 dirty it ends
        // at 4: two samplers are made, but stages 0 to 3 are all set again.
        int32_t bound = 0;
        for (int32_t stage = 0; stage < kTextureStages; ++stage) {
            const uint32_t bit = SM_DIRTY_SAMPLER0 << stage;
            if (!(s.dirty & bit)) continue;
            Replace(s.samplerStates[stage],
                    gpu.CreateSamplerState(StateManager_SamplerDesc(s.block, stage, gpu.FeatureLevel())));
            s.dirty &= ~bit;
            bound = stage + 1;
        }
        for (int32_t stage = 0; stage < bound; ++stage)
            gpu.SetSamplerState(uint32_t(stage), s.samplerStates[stage]);
    }
    // After the built-in shader everything handled above is cleared; the sampler bits were already
    // taken off one by one in the loop. After another shader the constant groups stay marked, so
    // the next built-in one still gets them.
    s.dirty &= builtinShader ? SM_DIRTY_SAMPLERS : SM_DIRTY_CONSTANTS;
}

// Resets just the settings named here. Fog, stencil, alpha test, depth writes, the colour mask and
// the sampler stages keep their values.
void StateManager_ResetBasics()
{
    StateManagerState& s = StateManager_State;
    StateBlock& b = s.block;
    // Sets bits 1 to 13 and leaves the rest as they are, so these groups are sent again even where
    // the value did not change.
    s.dirty |= 0x3FFE;
    b.lightingEnable = 1;
    s.lightingEnable = true;
    b.blendEnable = 0;
    b.depthEnable = 1;
    s.depthEnable = true;
    b.fillMode = 3;
    b.srcBlend = b.srcBlendAlpha = BLEND_ONE;
    b.dstBlend = b.dstBlendAlpha = BLEND_ZERO;
    b.cullMode = 0;
    s.cullMode = 0;
}

// There is one saved copy and no stack, so a second save replaces the first. The sampler stages
// are part of the block; the lights and the ambient colour are not and stay as they are through a
// restore.
void StateManager_SaveBlock()
{
    StateManagerState& s = StateManager_State;
    s.saved = s.block;
    s.savedDepthEnable = s.depthEnable;
    s.savedFogEnable = s.fogEnable;
    s.savedLightingEnable = s.lightingEnable;
    s.savedCullMode = s.cullMode;
}

void StateManager_RestoreBlock()
{
    StateManagerState& s = StateManager_State;
    s.block = s.saved;
    s.depthEnable = s.savedDepthEnable;
    s.fogEnable = s.savedFogEnable;
    s.lightingEnable = s.savedLightingEnable;
    s.cullMode = s.savedCullMode;
    // The device still has the states from before the restore, so the groups must be marked for
    // the next apply to replace them.
    s.dirty |= 0x3FFE;
}

// Clearing each handle keeps Replace from releasing it a second time. The dirty bits are not
// touched, and StateManager_Apply makes a state anew only if its group is marked.
void StateManager_ReleaseStates()
{
    StateManagerState& s = StateManager_State;
    host::IGpuDevice& gpu = host::Gpu_Device();
    for (host::GpuHandle* h : {&s.blendState, &s.depthStencilState, &s.rasterizerState}) {
        if (*h != host::kGpuNone) gpu.Release(*h);
        *h = host::kGpuNone;
    }
    for (host::GpuHandle& h : s.samplerStates) {
        if (h != host::kGpuNone) gpu.Release(h);
        h = host::kGpuNone;
    }
}

// The built-in constants live in the device's own slots here, so releasing
// the states is all there is to release.
void StateManager_ReleaseAll() { StateManager_ReleaseStates(); }

// Forces groups to be sent again with their stored values, for changes that do not pass through a
// setter here.
void StateManager_MarkDirty(uint32_t groups) { StateManager_State.dirty |= groups; }

void StateManager_SetBlendEnable(bool on)
{
    StateManager_State.block.blendEnable = on;
    StateManager_State.dirty |= SM_DIRTY_BLEND;
}

void StateManager_SetColourWriteMask(uint32_t mask)
{
    StateManager_State.block.colourWriteMask = mask;
    StateManager_State.dirty |= SM_DIRTY_BLEND;
}

// The alpha test is a pixel constant and not a device state, so it takes effect through the
// built-in shader's constants.
void StateManager_SetAlphaTestEnable(bool on)
{
    StateManager_State.block.alphaTestEnable = on;
    StateManager_State.dirty |= SM_DIRTY_PIXELCONSTANTS;
}

void StateManager_SetCullMode(uint32_t mode)
{
    StateManager_State.block.cullMode = mode;
    StateManager_State.cullMode = mode;
    StateManager_State.dirty |= SM_DIRTY_RASTERIZER;
}

// Changes the depth test alone. RS_ZENABLE on the older model switches depth writes along with it.
void StateManager_SetDepthEnable(bool on)
{
    StateManager_State.block.depthEnable = on;
    StateManager_State.depthEnable = on;
    StateManager_State.dirty |= SM_DIRTY_DEPTHSTENCIL;
}

namespace {

// Indexes outside 0 to 7 are ignored. The enabled flag is left alone, so a new light stays dark
// until StateManager_EnableLight, and one that is on changes at once, even to the other kind.
void DefineLight(int32_t index, int32_t kind, float x, float y, float z, float range, uint32_t colour)
{
    if (index < 0 || index > 7) return;
    StateLight& l = StateManager_State.lights[index];
    l.kind = kind;
    l.x = x, l.y = y, l.z = z, l.range = range;
    l.colour = colour | 0xFF000000u;  // the block's alpha is always 1
    StateManager_State.dirty |= SM_DIRTY_LIGHTS;
}

}  // namespace

void StateManager_SetDirectionalLight(int32_t index, float x, float y, float z, uint32_t colour)
{
    DefineLight(index, 0, x, y, z, 0.0f, colour);
}

void StateManager_SetPointLight(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    DefineLight(index, 1, x, y, z, range, colour);
}

void StateManager_EnableLight(int32_t index, bool on)
{
    if (index < 0 || index > 7) return;
    // Switching a light off keeps its position and colour; UploadConstants only puts the empty
    // record in its place, so switching it on again needs no new definition.
    StateManager_State.lights[index].enabled = on;
    StateManager_State.dirty |= SM_DIRTY_LIGHTS;
}

void StateManager_SetAmbientLight(uint32_t colour)
{
    StateManager_State.ambient = colour | 0xFF000000u;  // alpha 1, as for the lights
    StateManager_State.dirty |= SM_DIRTY_LIGHTS;
}

void StateManager_ResetLights()
{
    StateManagerState& s = StateManager_State;
    for (StateLight& l : s.lights)
        l = StateLight();
    // Here alpha is 0 as well, unlike the ambient colours set through
    // StateManager_SetAmbientLight.
    s.ambient = 0;
    s.dirty |= SM_DIRTY_LIGHTS;
}
