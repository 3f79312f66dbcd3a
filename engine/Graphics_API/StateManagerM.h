// The device back end of the GPU state cache: render and sampler states arrive
// one by one, land in one description block, and mark which group of device
// state they affect. Just before a draw the dirty groups become device objects
// (blend, depth-stencil, rasterizer, per-stage samplers) and the four constant
// buffers of the built-in pipelines. Objects are not cached by content: a dirty
// group releases its old object and makes a new one.
#pragma once

#include "Graphics_API/GPUState.h"

#include "host/gpu/Gpu.h"

#include <cfloat>
#include <cstdint>

// Dirty groups.
enum : uint32_t
{
    SM_DIRTY_MATRICES = 0x1,
    SM_DIRTY_BLEND = 0x2,
    SM_DIRTY_DEPTHSTENCIL = 0x4,
    SM_DIRTY_RASTERIZER = 0x8,
    SM_DIRTY_SAMPLER0 = 0x10,  // << stage
    SM_DIRTY_SAMPLERS = 0xFF0,
    SM_DIRTY_PIXELCONSTANTS = 0x1000,
    SM_DIRTY_SWITCHES = 0x2000,
    SM_DIRTY_LIGHTS = 0x4000,
    SM_DIRTY_CONSTANTS = 0x7001,
};

struct StateStage
{
    uint32_t magFilter = 1, minFilter = 1, mipFilter = 1, addressU = 1, addressV = 1;
    float minLod = 0.0f, maxLod = FLT_MAX, lodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
};

// The description block, shaped after the device's state descriptions.
struct StateBlock
{
    uint32_t srcBlend = BLEND_SRCALPHA, dstBlend = BLEND_INVSRCALPHA;
    uint32_t srcBlendAlpha = BLEND_SRCALPHA, dstBlendAlpha = BLEND_INVSRCALPHA;
    uint32_t colourWriteMask = 15;
    uint8_t blendEnable = 1;
    uint8_t depthEnable = 0;
    uint32_t depthFunc = 4;
    uint8_t depthWrite = 0;
    uint8_t lightingEnable = 1;
    uint32_t cullMode = 2;
    uint32_t fillMode = 3;
    StateStage stages[kTextureStages];
    uint8_t alphaTestEnable = 0;
    uint32_t alphaRef = 0;
    uint8_t fogEnable = 0;
    uint32_t fogColour = 0xFFFFFFFFu;
    float fogStart = 0.0f, fogEnd = 1.0f;
    uint8_t stencilEnable = 0;
    uint32_t stencilRef = 0;
    uint32_t stencilReadMask = 0xFFFFFFFFu, stencilWriteMask = 0xFFFFFFFFu;
    uint32_t stencilFunc = 8;
    uint32_t stencilFail = 1, stencilDepthFail = 1, stencilPass = 1;
};

// One light of the d3d_light_* table: kind 0 directional (x, y, z the direction),
// 1 point (x, y, z the position); colour 0xAABBGGRR.
struct StateLight
{
    bool enabled = false;
    int32_t kind = 0;
    float x = 0, y = 0, z = 0, range = 0;
    uint32_t colour = 0;
};

struct StateManagerState
{
    uint32_t dirty = 0xFFFFFFFFu;
    StateBlock block;
    StateBlock saved;  // StateManager_SaveBlock
    // The separate flags beside the block (the draw reads lighting to pick its pipeline).
    bool depthEnable = false, fogEnable = false, lightingEnable = true;
    uint32_t cullMode = 2;
    bool savedDepthEnable = false, savedFogEnable = false, savedLightingEnable = true;
    uint32_t savedCullMode = 2;
    host::GpuHandle blendState = host::kGpuNone;
    host::GpuHandle depthStencilState = host::kGpuNone;
    host::GpuHandle rasterizerState = host::kGpuNone;
    host::GpuHandle samplerStates[kTextureStages] = {};
    uint32_t ambient = 0;  // 0xAABBGGRR
    StateLight lights[8];
};
extern StateManagerState StateManager_State;

void StateManager_SetRenderState(int32_t id, uint32_t value);
void StateManager_SetSamplerState(int32_t stage, int32_t id, uint32_t value);
// Makes the dirty groups into device state; uploads the built-in constants only
// when a built-in pipeline draws.
void StateManager_Apply(bool builtinShader);
void StateManager_ResetBasics();
void StateManager_SaveBlock();
void StateManager_RestoreBlock();
void StateManager_ReleaseStates();
void StateManager_ReleaseAll();
void StateManager_MarkDirty(uint32_t groups);
// Direct changes of the block (the screen blit), marking their groups dirty.
void StateManager_SetBlendEnable(bool on);
void StateManager_SetColourWriteMask(uint32_t mask);
void StateManager_SetAlphaTestEnable(bool on);
void StateManager_SetCullMode(uint32_t mode);
void StateManager_SetDepthEnable(bool on);

// The light block of the built-in pipelines; each write marks the lights dirty.
// The two definitions ignore an index above 7; colours are 0x..BBGGRR.
void StateManager_SetDirectionalLight(int32_t index, float x, float y, float z, uint32_t colour);
void StateManager_SetPointLight(int32_t index, float x, float y, float z, float range, uint32_t colour);
void StateManager_EnableLight(int32_t index, bool on);
void StateManager_SetAmbientLight(uint32_t colour);
// Every light undefined and off and no ambient colour, as before any definition.
void StateManager_ResetLights();

// The conversions to device descriptions.
host::GpuBlendDesc StateManager_BlendDesc(const StateBlock& b);
host::GpuDepthStencilDesc StateManager_DepthStencilDesc(const StateBlock& b);
host::GpuRasterizerDesc StateManager_RasterizerDesc(const StateBlock& b);
host::GpuSamplerDesc StateManager_SamplerDesc(const StateBlock& b, int32_t stage, uint32_t featureLevel);
