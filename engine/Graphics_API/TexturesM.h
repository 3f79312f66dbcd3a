// Device textures: a texture's size, format, an optional CPU copy of its pixels
// and the image it can be rebuilt from, with the device objects made lazily at
// first use. Objects may be dropped (flushed) at any time and are made again
// from the pixels or the source, which is also how a lost device is survived.
// Also the binding of textures to the eight sampler stages, the stack of
// render-target slots, the white texture and the frame target.
#pragma once

#include "Graphics_API/GPUState.h"

#include "host/gpu/Gpu.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel format codes.
enum : int32_t
{
    TEXFMT_RGBA8 = 6,    // almost every texture
    TEXFMT_R16F = 9,     // no device format here
    TEXFMT_R32F = 10,    // no device format here
    TEXFMT_B5G6R5 = 11,  // 16-bit "RAW " images
};

// DeviceTexture_Create flags.
enum : uint32_t
{
    DTC_RENDER_TARGET = 0x2,
    DTC_DEPTH = 0x4,
    DTC_MIPMAP = 0x20,
    DTC_FRAME_TARGET = 0x40,
};

// DeviceTexture::flags.
enum : uint32_t
{
    DT_DEPTH_WANTED = 0x1 | 0x8,
    DT_PNG_UNSCALED = 0x2,
    DT_MIPMAP = 0x10,
    DT_MADE = 0x80,  // device objects made since the last flush
    DT_FRAME_TARGET = 0x100,
    DT_OWNS_SOURCE = 0x200,  // the source image is a copy made for the texture and goes with it
};

// DeviceTextureResources::flags.
enum : uint32_t
{
    DTR_MAY_MIP = 0x4,
    DTR_HAS_MIPS = 0x8,
};

struct DeviceTextureResources
{
    host::GpuTextureDesc desc;
    host::GpuHandle texture = host::kGpuNone;  // sampled, and the colour target of render targets
    host::GpuHandle depth = host::kGpuNone;    // D24S8, when wanted
    uint32_t generation = 0;                   // the device generation it was made on
    uint32_t flags = 0;
};

struct DeviceTextureDecode;  // a decode of the texture's image ahead of its first use

struct DeviceTexture
{
    int32_t format = TEXFMT_RGBA8;
    int32_t width = 0, height = 0;  // device size
    int32_t mipCap = 0;             // extra levels allowed, 0 = no limit
    int32_t textureId = -1;
    uint32_t flags = 0;
    DeviceTextureResources* resources = nullptr;
    uint32_t cachedSampler[kSamplerStatesPerStage] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                      0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                      0xFFFFFFFFu, 0xFFFFFFFFu};  // unset
    std::vector<uint32_t> pixels;     // width x height, empty for render targets and images
    const uint8_t* source = nullptr;  // "RAW " or PNG data
    size_t sourceSize = 0;
    DeviceTextureDecode* decodeAhead = nullptr;  // queued, under way or done; null when none
    DeviceTexture* next = nullptr;
};

struct TextureInfo
{
    int32_t width = 0, height = 0, bitsPerPixel = 0, format = 0;
};

constexpr int kRenderTargetLevels = 9;
constexpr int kRenderTargetSlots = 4;

struct RenderTargetLevel
{
    DeviceTexture* colour[kRenderTargetSlots] = {};
    DeviceTexture* depth = nullptr;
};

struct TexturesState
{
    DeviceTexture* head = nullptr;
    DeviceTexture* white = nullptr;
    DeviceTexture* frameTarget = nullptr;
    int32_t maxTextureSize = 2048;
    int32_t textureScale = 1;  // PNG pages are halved while this is 2 or more
    DeviceTexture* stage[kTextureStages] = {};
    RenderTargetLevel targets[kRenderTargetLevels];
    int32_t level = 0;
    const uint8_t* builtinTable = nullptr;
    size_t builtinTableSize = 0;
};
extern TexturesState Textures_State;

DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, int32_t mipCap, uint32_t flags, int32_t format);
int32_t DeviceTexture_RoundSize(int32_t size);
DeviceTexture* DeviceTexture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, TextureInfo* info);
// "RAW " or PNG data, kept as the source (not copied); null for anything else.
DeviceTexture* DeviceTexture_CreateFromImage(const uint8_t* data, size_t size, TextureInfo* info, bool scalable);
// The size in a PNG header; false when it cannot be read.
bool DeviceTexture_ReadImageSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
// The built-in image table: a count, then {byte size, offset} pairs.
void BuiltinImage_InitTable(const uint8_t* table, size_t size);
bool BuiltinImage_Contains(const void* address);
DeviceTexture* DeviceTexture_CreateBuiltin(int32_t n);
bool DeviceTexture_Upload(DeviceTexture* texture, int32_t width, int32_t height, const uint32_t* pixels);
bool DeviceTexture_UpdateRegion(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
void SetupD3DTexture(DeviceTexture* texture, int32_t mipSetting);
// mipSetting -1: any
void DeviceTexture_Prepare(DeviceTexture* texture, bool resolve, int32_t mipSetting);
void DeviceTexture_Prefetch(DeviceTexture* texture);
void DeviceTexture_Release(DeviceTexture* texture);
void DeviceTexture_Flush(DeviceTexture* texture);
void DeviceTexture_Free(DeviceTexture* texture);
void DeviceTexture_PreloadHook(DeviceTexture* texture);
// Starts decoding, on worker threads, the PNG images of the textures made so far
// that will go to the device at full size, in DeviceTexture_DecodeOrder's order
// (`first`: those the game is about to draw from) and up to a memory budget, so
// that a texture's first use finds its pixels ready (waiting only for a decode
// under way, and decoding itself one not begun). A decode that fails is
// forgotten: the first use decodes the image as always and reports why.
void DeviceTexture_DecodeAhead(const std::vector<DeviceTexture*>& first = {});
// Puts pages (oldest first) in the order they decode ahead: the textures of
// `first` that are among them, in that order, then the rest smallest first
// (each is ready soonest, and the most are ready at any moment), oldest first
// among equals.
void DeviceTexture_DecodeOrder(std::vector<DeviceTexture*>& pages, const std::vector<DeviceTexture*>& first);
// Waits for the decodes under way and forgets every decoded image not taken.
// Freeing a texture does the same for its own.
void DeviceTexture_StopDecodingAhead();
// How long a first use waits for a decode under way that has not finished a
// row before it decodes the image itself (250 microseconds; tests shorten it).
void DeviceTexture_SetDecodeStallWindow(std::chrono::microseconds window);
// Whether a first use keeps waiting for a decode under way, looked at once a
// window: the decode moved on in the last window (rowsInWindow rows of an image
// width x height, rowsLeft still to go), and at that pace what it has left takes
// no longer than the whole image would take the first use itself, at the
// fastest pace (pixels a window) any decode has been seen to go. A decode held
// back by a busy processor is then not waited for far longer than decoding the
// image where it is needed.
bool DeviceTexture_DecodeWorthAwaiting(uint32_t rowsLeft, uint32_t width, uint32_t height, uint32_t rowsInWindow,
                                       uint64_t fastestPixelsInWindow);

void Graphics_BindStageTexture(int32_t stage, DeviceTexture* texture, bool force);
void Graphics_SetStageTexture(int32_t stage, DeviceTexture* texture);
DeviceTexture* Graphics_GetStageTexture(int32_t stage);
void Graphics_ResetStageTextures();
bool Graphics_PushRenderTargets();
bool Graphics_SetRenderTarget(int32_t slot, DeviceTexture* texture);
bool Graphics_PopRenderTargets();
void Graphics_ApplyRenderTargets();
void Graphics_UnbindRenderTarget(DeviceTexture* texture);
void Graphics_CreateWhiteTexture();
void Graphics_CreateDefaultTextures();
void Graphics_CreateFrameTarget();
void Graphics_FreeDefaultTextures();
void Graphics_SetMaxTextureSize();
int32_t Graphics_GetMaxTextureSize();
DeviceTexture* Graphics_GetFrameTarget();
DeviceTexture* Graphics_GetWhiteTexture();
// The device texture of a texture; kGpuNone when it has no objects.
host::GpuHandle DeviceTexture_Handle(const DeviceTexture* texture);
// Every device texture loses its device objects (device loss).
void DeviceTexture_FlushAll();
// Only the textures whose objects can be made again from their pixels or
// source image lose them; render targets and the frame target keep theirs.
void DeviceTexture_FlushRebuildable();
