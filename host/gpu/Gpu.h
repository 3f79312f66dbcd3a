// The graphics device stand-in: a software rasteriser with the device model the
// renderer is written against (textures, render targets, state objects, built-in
// shader pipelines, viewport, scissor, draws, clears, read-back and a swap chain).
//
// The software device draws everything on the CPU. Rasterisation keeps the usual
// hardware rules so that pictures are pixel-exact and repeatable: pixel centres
// at .5, the top-left fill rule for triangles, the diamond-exit rule for lines,
// one pixel per point. The 2D pipelines interpolate affinely; only the 3D
// pipelines are perspective correct. Game shaders cannot run there: creating
// one always fails.
//
// Three implementations sit behind IGpuDevice. The two software ones draw
// identically; the SDL2 one also shows each presented frame in the window of
// host/window, the null one keeps the frame for read-back only. The hardware
// one draws through OpenGL ES 3.0 (an SDL2 window's context, or an offscreen
// one without a window); it keeps the same conventions (rows top-down, depth
// 0 .. 1, clockwise front faces) and also runs game shader programs given as
// GLSL ES source.
//
// Objects are named by handles; 0 is "none". A handle stays valid until it is
// released or the device is destroyed or lost; a stale or wrong-kind handle is
// treated as none (calls that take it do nothing or return false).
//
// Pixels: RGBA8 is four bytes per pixel, red first (as a little-endian 32-bit
// word 0xAABBGGRR); B5G6R5 is a 16-bit word with blue in the low 5 bits; D24S8
// holds 24-bit depth and an 8-bit stencil. Rows run top-down.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace host {

using GpuHandle = uint32_t;
constexpr GpuHandle kGpuNone = 0;

// Limits of the device.
constexpr int32_t kGpuMaxTextureSize = 16384;
constexpr uint32_t kGpuMaxRenderTargets = 4;
constexpr uint32_t kGpuTextureStages = 8;

enum class GpuFormat : uint8_t
{
    RGBA8 = 1,   // 4 bytes, red first
    B5G6R5 = 2,  // 2 bytes (16-bit images)
    D24S8 = 3,   // depth-stencil targets only
};

// Bind flags of a texture.
enum : uint32_t
{
    kGpuBindShaderResource = 1,  // may be sampled
    kGpuBindRenderTarget = 2,    // RGBA8 only
    kGpuBindDepthStencil = 4,    // D24S8 only, and then alone
};

struct GpuTextureDesc
{
    int32_t width = 0;      // 1 .. kGpuMaxTextureSize
    int32_t height = 0;     // 1 .. kGpuMaxTextureSize
    int32_t mipLevels = 1;  // 1 .. the full chain down to 1 x 1
    GpuFormat format = GpuFormat::RGBA8;
    uint32_t bind = kGpuBindShaderResource;
};

// Zeroed memory for the vectors below (the software device's texel and buffer
// storage, and GpuTexels): large blocks are mapped from the system as fresh
// zero pages, or are blocks of the same size given back earlier and cleared
// again (the C heap, once it has seen large blocks freed, hands back recycled
// ones that calloc must clear by hand); small ones come from calloc. Null when
// the memory is not there. Any thread may call these.
void* GpuZeroedAlloc(size_t count, size_t size);
void GpuZeroedFree(void* p, size_t count, size_t size);

// Storage of texels and buffer bytes, taken zeroed: the pages of a fresh large
// block are the system's zero pages, so a render target or a vertex buffer
// costs nothing until it is drawn into. Since the memory is zero already, value-initialising
// an element writes nothing: these vectors are sized once, when made (resize on
// an empty vector), and never grown again.
template <typename T> struct GpuZeroedAllocator
{
    using value_type = T;
    GpuZeroedAllocator() = default;
    template <typename U> GpuZeroedAllocator(const GpuZeroedAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* p = GpuZeroedAlloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { GpuZeroedFree(p, n, sizeof(T)); }
    template <typename U> void construct(U*) noexcept {}
    template <typename U, typename... A> void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <typename U> bool operator==(const GpuZeroedAllocator<U>&) const { return true; }
};
template <typename T> using GpuZeroedVector = std::vector<T, GpuZeroedAllocator<T>>;

// RGBA8 texels made ready away from the device, on any thread (the decoding of
// an image ahead of its first use): width x height pixels, rows end to end. A
// device can take them as a new texture's storage, with no copy where it keeps
// its texels in memory.
struct GpuTexels
{
    GpuZeroedVector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

// A rectangle of pixels; right and bottom are exclusive.
struct GpuRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct GpuViewport
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

// Blend factors, numbered as the engine's render states number them.
enum class GpuBlend : uint8_t
{
    Zero = 1,
    One = 2,
    SrcColour = 3,
    InvSrcColour = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColour = 9,
    InvDestColour = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class GpuBlendOp : uint8_t
{
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5
};

// Write-mask bits.
enum : uint8_t
{
    kGpuWriteRed = 1,
    kGpuWriteGreen = 2,
    kGpuWriteBlue = 4,
    kGpuWriteAlpha = 8,
    kGpuWriteAll = 15
};

// Blending of render target 0, applied to every bound target.
struct GpuBlendDesc
{
    bool enable = false;
    GpuBlend srcColour = GpuBlend::One;
    GpuBlend dstColour = GpuBlend::Zero;
    GpuBlendOp colourOp = GpuBlendOp::Add;
    GpuBlend srcAlpha = GpuBlend::One;  // colour factors act as their alpha forms here
    GpuBlend dstAlpha = GpuBlend::Zero;
    GpuBlendOp alphaOp = GpuBlendOp::Add;
    uint8_t writeMask = kGpuWriteAll;
};

// Comparison functions: the new value is compared with the stored one.
enum class GpuCompare : uint8_t
{
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class GpuStencilOp : uint8_t
{
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

// Front and back faces share the stencil settings.
struct GpuDepthStencilDesc
{
    bool depthEnable = true;
    bool depthWrite = true;
    GpuCompare depthFunc = GpuCompare::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    GpuStencilOp stencilFail = GpuStencilOp::Keep;
    GpuStencilOp stencilDepthFail = GpuStencilOp::Keep;
    GpuStencilOp stencilPass = GpuStencilOp::Keep;
    GpuCompare stencilFunc = GpuCompare::Always;
};

enum class GpuFill : uint8_t
{
    Wireframe = 2,
    Solid = 3
};
// Front faces are clockwise on screen unless frontCounterClockwise is set.
enum class GpuCull : uint8_t
{
    None = 1,
    Front = 2,
    Back = 3
};

struct GpuRasterizerDesc
{
    GpuFill fill = GpuFill::Solid;
    GpuCull cull = GpuCull::Back;
    bool frontCounterClockwise = false;
    bool depthClip = true;       // drop what lies outside the depth range 0 .. 1
    bool scissorEnable = false;  // clip to the scissor rectangle
};

// Anisotropic filtering samples as linear on this device.
enum class GpuFilter : uint8_t
{
    Point = 0,
    Linear = 1,
    Anisotropic = 2
};
enum class GpuAddress : uint8_t
{
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4
};

struct GpuSamplerDesc
{
    GpuFilter minFilter = GpuFilter::Linear;
    GpuFilter magFilter = GpuFilter::Linear;
    GpuFilter mipFilter = GpuFilter::Linear;
    GpuAddress addressU = GpuAddress::Clamp;
    GpuAddress addressV = GpuAddress::Clamp;
    float mipLodBias = 0.0f;
    float minLod = 0.0f;
    float maxLod = FLT_MAX;
    uint32_t maxAnisotropy = 1;
    float borderColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha
};

// Primitive topologies, numbered as the engine's primitive kinds (fans are the renderer's to split).
enum class GpuTopology : uint8_t
{
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

// The built-in shader pipelines. All transform the position by the world-view-projection
// matrix of the matrix constants and honour the alpha test of the pixel constants.
enum class GpuProgram : uint8_t
{
    Colour,    // output = vertex colour
    Textured,  // output = stage 0 sample x vertex colour
    Unlit3D,   // stage 0 sample x vertex colour, with fog; perspective correct
    Lit3D,     // as Unlit3D with the vertex colour lit by the ambient and the eight lights
};

// Where each element sits in a vertex; -1 when the format lacks it. Positions are
// 2 or 3 floats (z = 0 when 2), texture coordinates 2 floats, normals 3 floats and
// colours 4 unsigned bytes, red first.
struct GpuVertexLayout
{
    uint32_t stride = 0;
    int32_t position = -1;
    int32_t colour = -1;
    int32_t texcoord = -1;
    int32_t normal = -1;
    uint8_t positionComponents = 3;
};

// The layouts of the three built-in vertex formats, named by their stride.
constexpr GpuVertexLayout kGpuLayout16{16, 0, 12, -1, -1, 3};  // position, colour
constexpr GpuVertexLayout kGpuLayout24{24, 12, 8, 0, -1, 3};   // texcoord, colour, position
constexpr GpuVertexLayout kGpuLayout36{36, 0, 24, 28, 12, 3};  // position, normal, colour, texcoord

struct GpuDraw
{
    GpuTopology topology = GpuTopology::TriangleList;
    GpuProgram program = GpuProgram::Colour;
    GpuHandle sourceProgram = kGpuNone;  // a game program drawing in place of `program`, when set
    GpuVertexLayout layout = kGpuLayout16;
    GpuHandle buffer = kGpuNone;  // a vertex buffer
    uint32_t byteOffset = 0;      // of the first vertex in the buffer
    uint32_t vertexCount = 0;
};

// The four constant buffers the built-in pipelines read.
enum class GpuConstantSlot : uint8_t
{
    Matrices = 0,  // vertex slot 0: GpuMatrixConstants
    Switches = 1,  // vertex slot 1: GpuSwitchConstants
    Lights = 2,    // vertex slot 2: GpuLightConstants
    PixelFog = 3,  // pixel slot 0: GpuPixelConstants
};

// Matrices are row-major and points are row vectors (p x M).
struct GpuMatrixConstants
{
    float world[16];
    float worldView[16];
    float worldViewProjection[16];
};
static_assert(sizeof(GpuMatrixConstants) == 192);

struct GpuSwitchConstants
{
    int32_t lightingEnable;
    int32_t fogEnable;
    float fogStart;
    float fogScale;  // 1 / (end - start)
};
static_assert(sizeof(GpuSwitchConstants) == 16);

struct GpuLightRecord
{
    float x, y, z, w;  // direction or position; w the range
    float red, green, blue, alpha;
};

struct GpuLightConstants
{
    float ambient[4];
    GpuLightRecord directional[8];
    GpuLightRecord point[8];
};
static_assert(sizeof(GpuLightConstants) == 528);

struct GpuPixelConstants
{
    int32_t fogEnable;
    float fogRed, fogGreen, fogBlue;
    int32_t alphaTestEnable;
    float alphaReference;  // 0 .. 1: pixels with alpha at or below it are discarded
    float unused[2];
};
static_assert(sizeof(GpuPixelConstants) == 32);

enum class GpuResult : uint8_t
{
    Ok,
    DeviceRemoved,  // the device is gone; make a new one
    DeviceReset,    // the same, caused by a reset
    InvalidCall,    // the swap chain has no output to present to
};

// The display the window is on.
struct GpuDisplayMode
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;   // Hz, 0 when unknown
    int32_t bitsPerPixel = 0;  // 16 or 32
};

// A game shader program given as GLSL ES source (devices that compile source only).
struct GpuSourceProgram
{
    const char* vertex = nullptr;
    const char* pixel = nullptr;
    // Vertex attributes by name, each with the element it reads: 0 position,
    // 1 colour, 2 texture coordinates, 3 normal.
    std::vector<std::pair<std::string, int32_t>> attributes;
    // The matrices of the constant block are stored transposed (column-major).
    bool transposedMatrices = false;
};

// What a compiled source program reads, laid out in one constant block whose
// bytes the caller writes and hands over with SetProgramConstants. Every element
// of an array of vectors takes 16 bytes; a matrix takes 16 bytes per column.
struct GpuProgramUniform
{
    std::string name;
    uint32_t offset = 0, size = 0;
    uint32_t type = 0;  // 1 bool, 2 int, 3 float, 5 float matrix
    uint32_t columns = 0, rows = 0, elements = 0;  // elements 0 when not an array
};
struct GpuProgramSampler
{
    std::string name;
    uint32_t slot = 0;  // the texture stage it samples
};
struct GpuProgramInfo
{
    std::vector<GpuProgramUniform> uniforms;
    std::vector<GpuProgramSampler> samplers;
    uint32_t constantBytes = 0;
    int32_t failedStage = -1;  // 0 vertex, 1 pixel, 2 linking; -1 when made
    std::string log;           // the compiler's text when it failed
};

class IGpuDevice
{
public:
    virtual ~IGpuDevice() = default;

    // --- Device ---
    virtual bool IsNull() const = 0;  // true when frames are not shown
    // True for the OpenGL device; its renderer's name (GL_RENDERER) is Describe().
    virtual bool IsHardware() const { return false; }
    virtual std::string Describe() const { return "software"; }
    // Makes the device afresh: every earlier object is gone. Always succeeds here.
    virtual bool CreateDevice() = 0;
    virtual void DestroyDevice() = 0;
    virtual bool HasDevice() const = 0;
    // Counts device creations; objects made under an older count are gone.
    virtual uint32_t Generation() const = 0;
    // The reason of the last loss, Ok while the device is sound.
    virtual GpuResult RemovedReason() const = 0;
    // Loses the device (for tests of recovery): every later Present returns the
    // reason until CreateDevice, and every object is gone.
    virtual void LoseDevice(GpuResult reason) = 0;
    // The capability level the renderer derives its limits from (0xB000: 11.0).
    virtual uint32_t FeatureLevel() const = 0;
    // Bit n set when n-sample render targets are supported (none here).
    virtual uint32_t MultisampleCounts() const = 0;

    // --- Swap chain and presentation ---
    // Makes (or remakes) the back buffer: an RGBA8 render target of this size.
    virtual bool CreateSwapChain(int32_t width, int32_t height) = 0;
    virtual bool ResizeSwapChain(int32_t width, int32_t height) = 0;
    virtual GpuHandle BackBuffer() const = 0;
    // Shows the back buffer (the SDL2 backend) or keeps it (the null one).
    // syncInterval 0 presents at once, 1 waits for the display where it can.
    virtual GpuResult Present(uint32_t syncInterval) = 0;
    // Waits for the display's vertical blank; false when the output cannot report it.
    virtual bool WaitForVerticalBlank() = 0;
    // The current mode of the display the window is on; false when unknown.
    virtual bool GetDisplayMode(GpuDisplayMode& mode) const = 0;

    // --- Textures ---
    // kGpuNone when the description is not valid (size, levels, format, bind flags).
    virtual GpuHandle CreateTexture(const GpuTextureDesc& desc) = 0;
    // A texture of one level (desc.mipLevels 1, RGBA8, the texels' size) holding
    // the given texels, which are taken either way; kGpuNone as CreateTexture.
    // This way writes them as UpdateTexture would; the software device takes the
    // block itself as the texture's storage.
    virtual GpuHandle CreateTextureFrom(const GpuTextureDesc& desc, GpuTexels&& texels);
    virtual bool GetTextureDesc(GpuHandle texture, GpuTextureDesc& desc) const = 0;
    // Writes a region (whole level when region is null) of one mip level from rows
    // rowPitch bytes apart. The region is cut to the level; false for bad arguments.
    virtual bool UpdateTexture(GpuHandle texture, uint32_t mip, const GpuRect* region, const void* pixels,
                               uint32_t rowPitch) = 0;
    // Copies a region of level 0 of src (whole when srcRect is null) to (dstX, dstY)
    // of level 0 of dst; both must have the same format. Cut to both textures.
    virtual bool CopyTexture(GpuHandle dst, int32_t dstX, int32_t dstY, GpuHandle src, const GpuRect* srcRect) = 0;
    // Reads a region of one mip level of a colour texture into rows rowPitch bytes
    // apart; the region must lie inside the level.
    virtual bool ReadTexture(GpuHandle texture, uint32_t mip, const GpuRect& region, void* pixels,
                             uint32_t rowPitch) = 0;

    // --- Vertex buffers ---
    virtual GpuHandle CreateBuffer(uint32_t byteSize) = 0;
    virtual uint32_t BufferSize(GpuHandle buffer) const = 0;
    // Writes bytes at an offset; false when they do not fit.
    virtual bool UpdateBuffer(GpuHandle buffer, uint32_t offset, const void* data, uint32_t bytes) = 0;
    // Direct access to a buffer's bytes (null for a bad handle); valid until the buffer goes.
    virtual void* MapBuffer(GpuHandle buffer) = 0;

    // --- State objects ---
    virtual GpuHandle CreateBlendState(const GpuBlendDesc& desc) = 0;
    virtual GpuHandle CreateDepthStencilState(const GpuDepthStencilDesc& desc) = 0;
    virtual GpuHandle CreateRasterizerState(const GpuRasterizerDesc& desc) = 0;
    virtual GpuHandle CreateSamplerState(const GpuSamplerDesc& desc) = 0;
    // Game shader programs cannot run on this device: always kGpuNone.
    virtual GpuHandle CreateShader(const void* bytecode, size_t bytes) = 0;
    // Game programs from source; kGpuNone (with info's stage and text) when they
    // do not compile, and always on the software device.
    virtual bool CompilesSourcePrograms() const { return false; }
    virtual GpuHandle CreateSourceProgram(const GpuSourceProgram&, GpuProgramInfo& info)
    {
        info.failedStage = 0;
        info.log = "this device runs no shader programs";
        return kGpuNone;
    }
    // Copies a source program's constant block (min(bytes, its size) bytes), read at its next draw.
    virtual void SetProgramConstants(GpuHandle, const void*, size_t) {}
    // Releases any object; bindings that hold it fall back to none.
    virtual void Release(GpuHandle object) = 0;

    // --- Pipeline bindings (kGpuNone restores the defaults of the descriptions) ---
    virtual void SetBlendState(GpuHandle state, const float blendFactor[4]) = 0;
    virtual void SetDepthStencilState(GpuHandle state, uint32_t stencilRef) = 0;
    virtual void SetRasterizerState(GpuHandle state) = 0;
    virtual void SetSamplerState(uint32_t stage, GpuHandle state) = 0;
    // A texture bound as a target reads as transparent black while it is a target.
    virtual void SetTexture(uint32_t stage, GpuHandle texture) = 0;
    // Up to four RGBA8 targets (count 0 .. 4) of one size and a D24S8 target or none.
    virtual bool SetRenderTargets(const GpuHandle* colour, uint32_t count, GpuHandle depth) = 0;
    virtual void SetViewport(const GpuViewport& viewport) = 0;
    virtual void SetScissor(const GpuRect& rect) = 0;
    // Copies min(bytes, the buffer's size) bytes into one of the built-in constant buffers.
    virtual void SetConstants(GpuConstantSlot slot, const void* data, size_t bytes) = 0;

    // --- Drawing ---
    // Fills the whole target, or the rectangle when rect is set (cut to the target).
    virtual void ClearRenderTarget(GpuHandle target, const float rgba[4], const GpuRect* rect = nullptr) = 0;
    virtual void ClearDepthStencil(GpuHandle target, bool clearDepth, float depth, bool clearStencil, uint8_t stencil,
                                   const GpuRect* rect = nullptr) = 0;
    // Draws vertices from a buffer with the bound state. A draw whose vertices do
    // not lie inside the buffer draws nothing and returns false.
    virtual bool Draw(const GpuDraw& draw) = 0;
    // Finishes all drawing (work may run on several threads until here; every
    // read-back, copy and present finishes first on its own).
    virtual void Finish() = 0;
};

// The process's device. On first use it is chosen as Gpu_Select(false) would.
IGpuDevice& Gpu_Device();
// Chooses a software backend: the null device when forceNull is set or when the
// window stand-in has no SDL window; otherwise the SDL2 one. Returns true for
// SDL2. The earlier device and all its objects are gone.
bool Gpu_Select(bool forceNull);
// Chooses the OpenGL device: in the SDL window of host/window when it has one
// made for OpenGL, else offscreen (EGL, without a display). A context whose
// renderer is a software rasteriser (llvmpipe, softpipe, swrast) is refused
// unless acceptSoftwareRasteriser is set. False, with the reason, when no
// context could be made; the earlier device is kept then.
bool Gpu_SelectHardware(bool acceptSoftwareRasteriser, std::string& reason);
// Makes every later Gpu_SelectHardware fail as on a machine without OpenGL (tests).
void Gpu_DisableHardware(bool disabled);
// Whether a renderer name is one of the software rasterisers.
bool Gpu_IsSoftwareRenderer(const std::string& renderer);

}  // namespace host
