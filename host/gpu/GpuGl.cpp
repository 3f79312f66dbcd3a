// The hardware device: the device model of Gpu.h over OpenGL ES 3.0.
//
// Conventions are kept, not converted at every call: a texture's row 0 is the top
// of the picture and is stored as GL's row 0, so uploads, read-backs, viewports
// and scissors use the same numbers as the software device. The vertex programs
// turn clip space round to match: y is negated (row 0 at the top) and the depth
// 0 .. 1 is moved to GL's -1 .. 1. Negating y mirrors the picture in GL's eyes,
// so a clockwise front face is counter-clockwise to GL. The default framebuffer
// of a window is the one thing stored bottom-up; presenting flips the back
// buffer into it.
#include "host/gpu/GpuBackends.h"
#include "host/gpu/GpuGlApi.h"
#include "host/gpu/GpuSoft.h"
#include "host/sdl/Sdl.h"
#include "host/window/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// Release finds out what a handle is by asking pool after pool, so this tag has to stay different
// from the GpuKind of the other pools. The cast is needed because a plain integer does not convert
// to the enum.
constexpr GpuKind kKindProgram = static_cast<GpuKind>(7);

// The struct has no destructor. The GL name is freed by Release or DestroyDevice, so an entry that
// leaves the pool any other way must have its name deleted first, as CreateTexture does when Add
// fails. The description is kept because size, format and bind flags are checked on later calls
// without asking GL.
struct GlTexture
{
    GpuTextureDesc desc;
    GLuint name = 0;
};
// The shadow has the size given at creation and serves as the buffer's size in BufferSize and in
// the range check of Draw. UpdateBuffer writes both the shadow and the GL buffer; writes through
// the MapBuffer pointer reach only the shadow until a draw copies them over.
struct GlBuffer
{
    GLuint name = 0;
    std::vector<uint8_t> shadow;  // what MapBuffer hands out
    bool mapped = false;          // written through MapBuffer: each draw uploads what it reads
};
struct GlUniform
{
    GLint location = -1;
    GLenum type = 0;
    GpuProgramUniform info;
};
// The constants block is laid out by CreateSourceProgram and filled by SetProgramConstants. Since
// dirty starts as true, the first draw sends the zeroed block even if no constants were set. The
// transposed flag is passed on to GL when matrices are uploaded.
struct GlProgram
{
    GLuint name = 0;
    std::vector<GlUniform> uniforms;
    std::vector<uint8_t> constants;
    bool dirty = true;
    bool transposed = false;
};

// The built-in pipelines, written once with switches.
constexpr const char* kVertexSource = R"(#version 300 es
precision highp float;
precision highp int;
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_texcoord;
layout(location = 3) in vec3 a_normal;
uniform mat4 u_world;
uniform mat4 u_worldView;
uniform mat4 u_wvp;
uniform int u_lit;
uniform int u_fog;
uniform vec2 u_fogRange;  // start, 1 / (end - start)
uniform vec4 u_ambient;
uniform vec4 u_dirDirection[8];
uniform vec4 u_dirColour[8];
uniform vec4 u_pointPosition[8];
uniform vec4 u_pointColour[8];
uniform vec2 u_nudge;  // clip-space offset per unit of w (lines and points)
out vec4 v_colour;
out vec2 v_texcoord;
out float v_fog;
void main()
{
    vec4 clip = u_wvp * a_position;
    vec4 colour = a_colour;
    if (u_lit != 0) {
        vec3 n = (u_world * vec4(a_normal, 0.0)).xyz;
        float len = length(n);
        if (len > 0.0) n /= len;
        vec3 world = (u_world * a_position).xyz;
        vec3 light = u_ambient.rgb;
        for (int i = 0; i < 8; ++i) {
            vec3 d = u_dirDirection[i].xyz;
            float dl = length(d);
            if (dl > 0.0) light += max(0.0, -dot(n, d) / dl) * u_dirColour[i].rgb;
            vec3 l = u_pointPosition[i].xyz - world;
            float dist = length(l);
            float range = u_pointPosition[i].w;
            if (dist > 0.0 && range > 0.0)
                light += max(0.0, dot(n, l) / dist) * max(0.0, 1.0 - dist / range) * u_pointColour[i].rgb;
        }
        colour.rgb *= clamp(light, 0.0, 1.0);
    }
    v_colour = colour;
    v_texcoord = a_texcoord;
    v_fog = u_fog != 0 ? ((u_worldView * a_position).z - u_fogRange.x) * u_fogRange.y : 0.0;
    gl_Position = vec4(clip.x + u_nudge.x * clip.w, -clip.y + u_nudge.y * clip.w, 2.0 * clip.z - clip.w, clip.w);
    gl_PointSize = 1.0;
}
)";

// The text must begin with its #version line, without a newline before it, because Start cuts off
// exactly those 16 characters to build the PLAIN form. Alpha is compared after rounding to 8 bits:
// 0.5 gives floor(128.0) = 128, which a reference of 127 keeps and one of 128 drops. The fog
// factor is also rounded to steps of 1/255.
constexpr const char* kPixelSource = R"(#version 300 es
precision highp float;
precision highp int;
uniform sampler2D u_texture;
uniform int u_textured;
uniform int u_fog;
uniform vec3 u_fogColour;
uniform float u_alphaRef;  // 8-bit alpha at or below it is dropped; -1 no test
in vec4 v_colour;
in vec2 v_texcoord;
in float v_fog;
out vec4 o_colour;
void main()
{
    vec4 c = v_colour;
    if (u_textured != 0) c *= texture(u_texture, v_texcoord);
#ifndef PLAIN
    if (floor(c.a * 255.0 + 0.5) <= u_alphaRef) discard;
    if (u_fog != 0) c.rgb = mix(c.rgb, u_fogColour, floor(clamp(v_fog, 0.0, 1.0) * 255.0 + 0.5) / 255.0);
#endif
    o_colour = c;
}
)";

// Used for colour and alpha factors alike. In an alpha slot GL takes the alpha part of a colour
// factor, so GL_CONSTANT_COLOR there means the alpha of the blend colour. A value outside the enum
// ends at the GL_ONE below the switch.
GLenum BlendFactor(GpuBlend b)
{
    switch (b) {
    case GpuBlend::Zero: return GL_ZERO;
    case GpuBlend::One: return GL_ONE;
    case GpuBlend::SrcColour: return GL_SRC_COLOR;
    case GpuBlend::InvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case GpuBlend::SrcAlpha: return GL_SRC_ALPHA;
    case GpuBlend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case GpuBlend::DestAlpha: return GL_DST_ALPHA;
    case GpuBlend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case GpuBlend::DestColour: return GL_DST_COLOR;
    case GpuBlend::InvDestColour: return GL_ONE_MINUS_DST_COLOR;
    case GpuBlend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case GpuBlend::BlendFactor: return GL_CONSTANT_COLOR;
    case GpuBlend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// For Min and Max GL ignores the blend factors and compares the unscaled source and destination
// values.
GLenum BlendOp(GpuBlendOp op)
{
    switch (op) {
    case GpuBlendOp::Add: return GL_FUNC_ADD;
    case GpuBlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case GpuBlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case GpuBlendOp::Min: return GL_MIN;
    case GpuBlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Serves the depth test and the stencil test. A value outside the enum falls through to GL_ALWAYS,
// so nothing is rejected by that test.
GLenum Compare(GpuCompare c)
{
    switch (c) {
    case GpuCompare::Never: return GL_NEVER;
    case GpuCompare::Less: return GL_LESS;
    case GpuCompare::Equal: return GL_EQUAL;
    case GpuCompare::LessEqual: return GL_LEQUAL;
    case GpuCompare::Greater: return GL_GREATER;
    case GpuCompare::NotEqual: return GL_NOTEQUAL;
    case GpuCompare::GreaterEqual: return GL_GEQUAL;
    case GpuCompare::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

// GL's plain names are the saturating ones: on a stencil value of 255, IncrSat (GL_INCR) leaves
// 255 while Incr (GL_INCR_WRAP) goes to 0. The two pairs are easy to swap by mistake.
GLenum StencilOp(GpuStencilOp op)
{
    switch (op) {
    case GpuStencilOp::Keep: return GL_KEEP;
    case GpuStencilOp::Zero: return GL_ZERO;
    case GpuStencilOp::Replace: return GL_REPLACE;
    case GpuStencilOp::IncrSat: return GL_INCR;
    case GpuStencilOp::DecrSat: return GL_DECR;
    case GpuStencilOp::Invert: return GL_INVERT;
    case GpuStencilOp::Incr: return GL_INCR_WRAP;
    case GpuStencilOp::Decr: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum Address(GpuAddress a)
{
    switch (a) {
    case GpuAddress::Wrap: return GL_REPEAT;
    case GpuAddress::Mirror: return GL_MIRRORED_REPEAT;
    case GpuAddress::Clamp:
    case GpuAddress::Border: return GL_CLAMP_TO_EDGE;  // OpenGL ES 3.0 has no border colour
    }
    return GL_CLAMP_TO_EDGE;
}

// Counts the levels down to 1 x 1, halving each side and holding it at 1. For 5 x 3 the sizes are
// 5 x 3, 2 x 1 and 1 x 1, so the result is 3. CreateTexture refuses more levels than this, since
// glTexStorage2D would fail on them.
int32_t FullChain(int32_t w, int32_t h)
{
    int32_t n = 1;
    while (w > 1 || h > 1) {
        w = std::max(w >> 1, 1);
        h = std::max(h >> 1, 1);
        ++n;
    }
    return n;
}

// A thirty-second of a pixel in clip space is this over the viewport's size.
constexpr float kNudge = 2.0f / 32.0f;

// Where the software rasteriser's names appear in GL_RENDERER.
constexpr const char* kSoftwareRenderers[] = {"llvmpipe", "softpipe", "swrast"};

// There are two lifetimes here. The context, built-in programs, framebuffers and default sampler
// last from Start to the destructor; the pooled objects last from CreateDevice to DestroyDevice.
// Setters record a handle or value and raise a dirty flag, and Draw brings GL up to date through
// BindTargets, ApplyState and the uniform uploads. Code that changes GL state behind these records
// must raise the matching flag.
class GlDevice final : public IGpuDevice
{
public:
    explicit GlDevice(std::unique_ptr<GlContext> context) : m_context(std::move(context)) {}
    ~GlDevice() override
    {
        // GL deletes act on the current context, so this one is made current first. The context
        // itself is a member and is destroyed after this body has run, which keeps it alive for
        // the deletes below.
        m_context->MakeCurrent();
        DestroyDevice();
        ReleaseFixed();
    }

    // Loads the functions and makes what every draw needs; false with the reason.
    bool Start(std::string& reason)
    {
// Each entry of the function list is looked up by its own name and stored in the member of the
// same name. The whole table is filled first and then checked for nulls, and no GL function is
// called before that check has passed.
#define HOST_GL_LOAD(name) gl.name = reinterpret_cast<decltype(gl.name)>(m_context->Find(#name));
        HOST_GL_FUNCTIONS(HOST_GL_LOAD)
#undef HOST_GL_LOAD
#define HOST_GL_CHECK(name)                                                                                            \
    if (gl.name == nullptr) {                                                                                          \
        reason = "the OpenGL ES library lacks " #name;                                                                 \
        return false;                                                                                                  \
    }
        HOST_GL_FUNCTIONS(HOST_GL_CHECK)
#undef HOST_GL_CHECK
        const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
        const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
        m_renderer = renderer ? renderer : "";
        // The 11 characters compared end with the major version, so 3.0 and later 3.x contexts
        // pass, while an ES 2 context or a desktop GL context, whose string starts with a number,
        // is turned away with its version in the reason.
        if (version == nullptr || std::strncmp(version, "OpenGL ES 3", 11) != 0) {
            reason = std::string("not an OpenGL ES 3 context: ") + (version ? version : "none");
            return false;
        }
        // Two forms of the pixel program: with the alpha test and fog, and without
        // them for the common case (a program that may discard pixels is slower to run).
        std::string log;
        // GLSL wants #version ahead of everything else, so the define cannot simply be put in
        // front of the text. The offset 16 is the length of "#version 300 es" with its newline;
        // that line is written anew and followed by the define.
        const std::string plain = std::string("#version 300 es\n#define PLAIN 1\n") + (kPixelSource + 16);
        for (int variant = 0; variant < 2; ++variant) {
            m_builtins[variant] = Link(kVertexSource, variant == 0 ? kPixelSource : plain.c_str(), {}, log);
            if (m_builtins[variant] == 0) {
                reason = "the built-in programs do not compile: " + log;
                return false;
            }
            // The position in this list is the index that Draw uses: loc[0] is u_world, loc[3]
            // u_lit, loc[12] u_textured and loc[15] u_nudge. A name may only be added at the end
            // or together with the numbers in Draw. Uniforms that a variant does not use get -1,
            // which the glUniform calls silently ignore.
            for (const char* n : {"u_world", "u_worldView", "u_wvp", "u_lit", "u_fog", "u_fogRange", "u_ambient",
                                  "u_dirDirection", "u_dirColour", "u_pointPosition", "u_pointColour", "u_texture",
                                  "u_textured", "u_fogColour", "u_alphaRef", "u_nudge"})
                m_locs[variant].push_back(gl.glGetUniformLocation(m_builtins[variant], n));
        }
        // One vertex array object stays bound for the life of the context. Draw writes the four
        // attribute slots again each time, so no attribute setup is carried from one draw to the
        // next.
        gl.glGenVertexArrays(1, &m_vao);
        gl.glBindVertexArray(m_vao);
        gl.glGenFramebuffers(1, &m_drawFbo);
        gl.glGenFramebuffers(1, &m_scratchFbo);
        gl.glGenFramebuffers(1, &m_readFbo);
        // A single zero texel, bound by ApplyState wherever a stage has no texture or its texture
        // is also a current target. Sampling it gives transparent black.
        gl.glGenTextures(1, &m_black);
        gl.glBindTexture(GL_TEXTURE_2D, m_black);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
        const uint32_t zero = 0;
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
        gl.glGenSamplers(1, &m_defaultSampler);
        ApplySampler(m_defaultSampler, GpuSamplerDesc{});
        return gl.glGetError() == GL_NO_ERROR;
    }

    // Null here means that there is no window to show frames in. Drawing and read-back work the
    // same, and Present only flushes.
    bool IsNull() const override { return !m_context->HasWindow(); }
    bool IsHardware() const override { return true; }
    std::string Describe() const override { return m_renderer; }

    // Calling this with a device already present starts over: the old objects are deleted first.
    // The generation goes up by one each time, so a caller can compare it to notice that handles
    // from before are gone. A removal reason left by LoseDevice is cleared.
    bool CreateDevice() override
    {
        m_context->MakeCurrent();
        DestroyDevice();
        m_hasDevice = true;
        m_removed = GpuResult::Ok;
        ++m_generation;
        ResetBindings();
        return true;
    }

    void DestroyDevice() override
    {
        if (!m_hasDevice) return;
        // The GL names have to be deleted while the pools still hold them, so the loops come
        // before the Clear calls. Blend, depth-stencil and rasterizer states are plain
        // descriptions without a GL object and need no loop.
        m_textures.ForEach([&](GlTexture& t) { gl.glDeleteTextures(1, &t.name); });
        m_buffers.ForEach([&](GlBuffer& b) { gl.glDeleteBuffers(1, &b.name); });
        m_samplers.ForEach([&](std::pair<GpuSamplerDesc, GLuint>& s) { gl.glDeleteSamplers(1, &s.second); });
        m_programs.ForEach([&](GlProgram& p) { gl.glDeleteProgram(p.name); });
        m_textures.Clear();
        m_buffers.Clear();
        m_blends.Clear();
        m_depthStencils.Clear();
        m_rasterizers.Clear();
        m_samplers.Clear();
        m_programs.Clear();
        m_backBuffer = kGpuNone;
        m_hasDevice = false;
        ResetBindings();
    }

    bool HasDevice() const override { return m_hasDevice; }
    uint32_t Generation() const override { return m_generation; }
    GpuResult RemovedReason() const override { return m_removed; }
    // The device's objects are deleted and the reason is kept for Present and RemovedReason. A
    // reason of Ok is turned into DeviceRemoved, because Present reads Ok as "never lost" and
    // would answer InvalidCall instead.
    void LoseDevice(GpuResult reason) override
    {
        DestroyDevice();
        m_removed = reason == GpuResult::Ok ? GpuResult::DeviceRemoved : reason;
    }
    uint32_t FeatureLevel() const override { return 0xB000; }
    uint32_t MultisampleCounts() const override { return 0; }

    bool CreateSwapChain(int32_t width, int32_t height) override
    {
        if (!m_hasDevice) return false;
        // The old back buffer is released before the new one is made, which also takes it out of
        // the current targets and texture stages. Its contents are not carried over, and after a
        // resize the caller has to fetch BackBuffer and bind it again.
        if (m_backBuffer != kGpuNone) Release(m_backBuffer);
        // Sizes below 1 are raised to 1, so a window that reports 0 x 0 still gets a valid
        // texture.
        m_backBuffer = CreateTexture(GpuTextureDesc{std::max(width, 1), std::max(height, 1), 1, GpuFormat::RGBA8,
                                                    kGpuBindShaderResource | kGpuBindRenderTarget});
        return m_backBuffer != kGpuNone;
    }
    bool ResizeSwapChain(int32_t width, int32_t height) override { return CreateSwapChain(width, height); }
    GpuHandle BackBuffer() const override { return m_backBuffer; }

    GpuResult Present(uint32_t syncInterval) override
    {
        // Without a device the answer is the reason given to LoseDevice, or InvalidCall when the
        // device was never created or was destroyed in the ordinary way.
        if (!m_hasDevice) return m_removed == GpuResult::Ok ? GpuResult::InvalidCall : m_removed;
        GlTexture* back = m_textures.Get(m_backBuffer);
        if (back == nullptr) return GpuResult::InvalidCall;
        if (!m_context->HasWindow()) {
            gl.glFlush();
            return GpuResult::Ok;
        }
        int w = 0, h = 0;
        m_context->DrawableSize(w, h);
        // A drawable without area skips the copy but still reaches the swap below.
        if (w > 0 && h > 0) {
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
            gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back->name, 0);
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The scissor test also cuts glBlitFramebuffer, so a rectangle left over from a draw
            // would clip the picture.
            gl.glDisable(GL_SCISSOR_TEST);
            // The window's framebuffer is bottom-up: the back buffer's top row goes to its top.
            const bool same = w == back->desc.width && h == back->desc.height;
            // The destination runs from h down to 0 while the source runs from 0 up, which turns
            // the picture over. With a 480-row window and back buffer, source row 0 lands in
            // window row 479, the top one. Filtering is used only when the sizes differ.
            gl.glBlitFramebuffer(0, 0, back->desc.width, back->desc.height, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                                 same ? GL_NEAREST : GL_LINEAR);
            m_stateDirty = m_targetsDirty = true;
        }
        // The interval is reduced to on or off, so a request for 3 waits as one for 1 does. The
        // context is told only when the value changes; the stored -1 makes the first Present set
        // it.
        const int interval = syncInterval > 0 ? 1 : 0;
        if (interval != m_swapInterval) {
            m_context->SetSwapInterval(interval);
            m_swapInterval = interval;
        }
        m_context->Swap();
        return GpuResult::Ok;
    }

    bool WaitForVerticalBlank() override { return false; }

    bool GetDisplayMode(GpuDisplayMode& mode) const override
    {
        auto* window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        if (window == nullptr || !m_context->HasWindow()) {
            // With no window there is no display to ask, so a fixed mode is reported and the call
            // succeeds.
            mode = GpuDisplayMode{1920, 1080, 60, 32};
            return true;
        }
        int display = SDL_GetWindowDisplayIndex(window);
        SDL_DisplayMode sdl;
        // SDL gives a negative index when it cannot tell which display holds the window; the first
        // display is used then. The mode is left untouched when SDL fails.
        if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &sdl) != 0) return false;
        mode.width = sdl.w;
        mode.height = sdl.h;
        mode.refreshRate = sdl.refresh_rate;
        // SDL counts only the bits in use, so a display with 24 colour bits is reported as 32 and
        // one with 16 bits stays at 16.
        mode.bitsPerPixel = SDL_BITSPERPIXEL(sdl.format) > 16 ? 32 : 16;
        return true;
    }

    // --- Textures ---

    GpuHandle CreateTexture(const GpuTextureDesc& desc) override
    {
        // The description is checked in full before GL is touched, so a refused texture leaves no
        // object and no changed state behind. The checks cover size, level count, bind flags and
        // then what each format allows.
        if (!m_hasDevice) return kGpuNone;
        if (desc.width < 1 || desc.height < 1 || desc.width > kGpuMaxTextureSize || desc.height > kGpuMaxTextureSize)
            return kGpuNone;
        // The level count is explicit: 0 does not ask for a full chain, it is refused. A 256 x 256
        // texture may have 1 to 9 levels.
        if (desc.mipLevels < 1 || desc.mipLevels > FullChain(desc.width, desc.height)) return kGpuNone;
        const uint32_t known = kGpuBindShaderResource | kGpuBindRenderTarget | kGpuBindDepthStencil;
        if (desc.bind == 0 || (desc.bind & ~known) != 0) return kGpuNone;
        GLenum internal = GL_RGBA8;
        // RGBA8 may be a target, a shader resource or both. B5G6R5 can only be sampled, and D24S8
        // can only be a depth-stencil target with a single level, so a depth texture never reaches
        // a sampler through this device.
        switch (desc.format) {
        case GpuFormat::RGBA8:
            if (desc.bind & kGpuBindDepthStencil) return kGpuNone;
            break;
        case GpuFormat::B5G6R5:
            if (desc.bind != kGpuBindShaderResource) return kGpuNone;
            internal = GL_RGB565;
            break;
        case GpuFormat::D24S8:
            if (desc.bind != kGpuBindDepthStencil || desc.mipLevels != 1) return kGpuNone;
            internal = GL_DEPTH24_STENCIL8;
            break;
        default:
            return kGpuNone;
        }
        GlTexture t;
        t.desc = desc;
        gl.glGenTextures(1, &t.name);
        gl.glBindTexture(GL_TEXTURE_2D, t.name);
        // This allocates storage with a fixed size and level count. Later writes replace texels
        // within it but cannot change its shape, which is why a resize makes a new texture.
        gl.glTexStorage2D(GL_TEXTURE_2D, desc.mipLevels, internal, desc.width, desc.height);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipLevels - 1);
        if (gl.glGetError() != GL_NO_ERROR) {
            gl.glDeleteTextures(1, &t.name);
            return kGpuNone;
        }
        // New textures read as zero, as on the software device.
        if (desc.format == GpuFormat::D24S8) {
            AttachScratch(0, t.name, 0, true);
            // Clears obey the write masks and the scissor, so values left by an earlier draw are
            // opened up first. Otherwise parts of the new texture would keep undefined contents.
            gl.glDepthMask(GL_TRUE);
            gl.glStencilMask(0xFF);
            gl.glDisable(GL_SCISSOR_TEST);
            gl.glClearBufferfi(GL_DEPTH_STENCIL, 0, 0.0f, 0);
        } else {
            // Every colour format here can be drawn into: each level is cleared as a target.
            const float zero[4] = {0, 0, 0, 0};
            gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl.glDisable(GL_SCISSOR_TEST);
            for (int32_t level = 0; level < desc.mipLevels; ++level) {
                AttachScratch(t.name, 0, level, false);
                gl.glClearBufferfv(GL_COLOR, 0, zero);
            }
        }
        // The clears changed the masks, the scissor, the texture binding and the draw framebuffer,
        // so the next draw must set them all again.
        m_stateDirty = m_targetsDirty = true;
        // The name is copied out because t is moved into the pool on the next line, and the name
        // is still needed to delete the texture when the pool gives no handle.
        const GLuint name = t.name;
        const GpuHandle handle = m_textures.Add(std::move(t));
        if (handle == kGpuNone) gl.glDeleteTextures(1, &name);
        return handle;
    }

    bool GetTextureDesc(GpuHandle handle, GpuTextureDesc& desc) const override
    {
        const GlTexture* t = m_textures.Get(handle);
        if (t == nullptr) return false;
        desc = t->desc;
        return true;
    }

    // Replaces part of one level. The region is clipped to the level, and pixels still refers to
    // the top left corner of the region as given, not of the clipped one. A null region means the
    // whole level. The call fails when nothing is left after clipping, unlike CopyTexture, which
    // counts that as success.
    bool UpdateTexture(GpuHandle handle, uint32_t mip, const GpuRect* region, const void* pixels,
                       uint32_t rowPitch) override
    {
        GlTexture* t = m_textures.Get(handle);
        if (t == nullptr || pixels == nullptr || mip >= uint32_t(t->desc.mipLevels)) return false;
        if (t->desc.format == GpuFormat::D24S8) return false;
        const int32_t lw = std::max(t->desc.width >> mip, 1), lh = std::max(t->desc.height >> mip, 1);
        GpuRect r = region ? *region : GpuRect{0, 0, lw, lh};
        const int32_t sx = r.left, sy = r.top;  // where the given rows start
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, lw);
        r.bottom = std::min(r.bottom, lh);
        if (r.left >= r.right || r.top >= r.bottom) return false;
        const uint32_t bpp = t->desc.format == GpuFormat::B5G6R5 ? 2 : 4;
        // A row must reach from the unclipped left edge to the clipped right edge. With left = -2
        // and right = 10 at 4 bytes a pixel, the pitch must be at least 48, and reading starts 8
        // bytes into the row.
        if (rowPitch < uint32_t(r.right - sx) * bpp) return false;
        const uint8_t* from = static_cast<const uint8_t*>(pixels) + size_t(r.top - sy) * rowPitch +
                              size_t(r.left - sx) * bpp;
        gl.glBindTexture(GL_TEXTURE_2D, t->name);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL takes the row length in pixels, so one call is enough only if the pitch is a whole
        // number of pixels. A pitch of 10 bytes with 4-byte pixels has no such length and is sent
        // row by row. The length is put back to 0 because the row-by-row path relies on tight
        // rows.
        if (rowPitch % bpp == 0) {
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowPitch / bpp));
            gl.glTexSubImage2D(GL_TEXTURE_2D, GLint(mip), r.left, r.top, r.right - r.left, r.bottom - r.top,
                               bpp == 2 ? GL_RGB : GL_RGBA, bpp == 2 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE,
                               from);
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            for (int32_t y = r.top; y < r.bottom; ++y)
                gl.glTexSubImage2D(GL_TEXTURE_2D, GLint(mip), r.left, y, r.right - r.left, 1,
                                   bpp == 2 ? GL_RGB : GL_RGBA, bpp == 2 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE,
                                   from + size_t(y - r.top) * rowPitch);
        }
        m_stateDirty = true;
        return true;
    }

    // Copies between the top levels of two textures of the same colour format, without scaling. A
    // copy that is clipped away entirely succeeds and does nothing; one within the same texture is
    // refused if any pixels are left to copy.
    bool CopyTexture(GpuHandle dstHandle, int32_t dstX, int32_t dstY, GpuHandle srcHandle,
                     const GpuRect* srcRect) override
    {
        GlTexture* dst = m_textures.Get(dstHandle);
        GlTexture* src = m_textures.Get(srcHandle);
        if (dst == nullptr || src == nullptr || dst->desc.format != src->desc.format) return false;
        if (src->desc.format == GpuFormat::D24S8) return false;
        GpuRect r = srcRect ? *srcRect : GpuRect{0, 0, src->desc.width, src->desc.height};
        // Cut to the source, then to the destination.
        if (r.left < 0) {
            // Cutting the source's left edge moves the destination by the same amount, so each
            // pixel still lands where it would have. With left = -4, right = 12 and dstX = 10 the
            // copy becomes left = 0, dstX = 14, still ending at 12.
            dstX -= r.left;
            r.left = 0;
        }
        if (r.top < 0) {
            dstY -= r.top;
            r.top = 0;
        }
        r.right = std::min(r.right, src->desc.width);
        r.bottom = std::min(r.bottom, src->desc.height);
        if (dstX < 0) {
            r.left -= dstX;
            dstX = 0;
        }
        if (dstY < 0) {
            r.top -= dstY;
            dstY = 0;
        }
        // The right edge is limited by the room left in the destination. Going on with left = 0
        // and dstX = 14, a destination 16 wide leaves 16 - 14 = 2 columns, so right becomes 2.
        // This needs the corrected left and dstX, so it comes last.
        r.right = std::min(r.right, r.left + dst->desc.width - dstX);
        r.bottom = std::min(r.bottom, r.top + dst->desc.height - dstY);
        if (r.left >= r.right || r.top >= r.bottom) return true;
        if (src == dst) return false;
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src->name, 0);
        gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.glBindTexture(GL_TEXTURE_2D, dst->name);
        gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, dstX, dstY, r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_stateDirty = m_targetsDirty = true;
        return true;
    }

    // Reads by attaching the level to a framebuffer, since OpenGL ES has no call that fetches
    // texels from a texture directly. The region must lie wholly inside the level; it is not
    // clipped as in UpdateTexture. Row 0 of the output is the top of the region, with no turning
    // needed.
    bool ReadTexture(GpuHandle handle, uint32_t mip, const GpuRect& region, void* pixels, uint32_t rowPitch) override
    {
        GlTexture* t = m_textures.Get(handle);
        if (t == nullptr || pixels == nullptr || mip >= uint32_t(t->desc.mipLevels)) return false;
        if (t->desc.format == GpuFormat::D24S8) return false;
        const int32_t lw = std::max(t->desc.width >> mip, 1), lh = std::max(t->desc.height >> mip, 1);
        if (region.left < 0 || region.top < 0 || region.right > lw || region.bottom > lh ||
            region.left >= region.right || region.top >= region.bottom)
            return false;
        const uint32_t bpp = t->desc.format == GpuFormat::B5G6R5 ? 2 : 4;
        const int32_t w = region.right - region.left, h = region.bottom - region.top;
        if (rowPitch < uint32_t(w) * bpp) return false;
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, GLint(mip));
        gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        auto* out = static_cast<uint8_t*>(pixels);
        // Only 4-byte pixels with a pitch that is a multiple of 4 can be written straight to the
        // caller's memory. Everything else goes through a row of RGBA bytes, a form that GL
        // accepts for reading both colour formats.
        if (bpp == 4 && rowPitch % 4 == 0) {
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowPitch / 4));
            gl.glReadPixels(region.left, region.top, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else {
            std::vector<uint8_t> row(size_t(w) * 4);
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            for (int32_t y = 0; y < h; ++y) {
                gl.glReadPixels(region.left, region.top + y, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
                uint8_t* to = out + size_t(y) * rowPitch;
                if (bpp == 4) {
                    std::memcpy(to, row.data(), row.size());
                    continue;
                }
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = &row[size_t(x) * 4];
                    // Packs 8-bit channels back to 5, 6 and 5 bits by keeping their top bits. GL
                    // widens 5-bit 31 to 255 and 255 >> 3 is 31 again. For the bytes 255, 128, 0
                    // the result is 31 << 11 | 32 << 5 | 0 = 0xFC00.
                    const uint16_t v = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
                    std::memcpy(to + size_t(x) * 2, &v, 2);
                }
            }
        }
        m_targetsDirty = true;
        return gl.glGetError() == GL_NO_ERROR;
    }

    // --- Buffers ---

    GpuHandle CreateBuffer(uint32_t byteSize) override
    {
        if (!m_hasDevice || byteSize == 0) return kGpuNone;
        GlBuffer b;
        // The zeroed shadow is also the first upload, so a new buffer reads as zero on both sides.
        b.shadow.assign(byteSize, 0);
        gl.glGenBuffers(1, &b.name);
        gl.glBindBuffer(GL_ARRAY_BUFFER, b.name);
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(byteSize), b.shadow.data(), GL_DYNAMIC_DRAW);
        if (gl.glGetError() != GL_NO_ERROR) {
            gl.glDeleteBuffers(1, &b.name);
            return kGpuNone;
        }
        return m_buffers.Add(std::move(b));
    }

    uint32_t BufferSize(GpuHandle handle) const override
    {
        const GlBuffer* b = m_buffers.Get(handle);
        return b ? uint32_t(b->shadow.size()) : 0;
    }

    bool UpdateBuffer(GpuHandle handle, uint32_t offset, const void* data, uint32_t bytes) override
    {
        GlBuffer* b = m_buffers.Get(handle);
        // The sum is formed in 64 bits, so a large offset plus a large count cannot wrap round and
        // pass the check.
        if (b == nullptr || data == nullptr || uint64_t(offset) + bytes > b->shadow.size()) return false;
        std::memcpy(b->shadow.data() + offset, data, bytes);
        gl.glBindBuffer(GL_ARRAY_BUFFER, b->name);
        gl.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
        return true;
    }

    void* MapBuffer(GpuHandle handle) override
    {
        GlBuffer* b = m_buffers.Get(handle);
        if (b == nullptr) return nullptr;
        // There is no unmap in this class, so it cannot tell when the caller has finished writing.
        // The flag stays set for the buffer's life, and each later draw uploads the range it
        // reads. The pointer stays valid until the buffer is released, as the shadow is not
        // resized after creation.
        b->mapped = true;
        return b->shadow.data();
    }

    // --- State objects ---

    GpuHandle CreateBlendState(const GpuBlendDesc& desc) override
    {
        return m_hasDevice ? m_blends.Add(GpuBlendDesc(desc)) : kGpuNone;
    }
    GpuHandle CreateDepthStencilState(const GpuDepthStencilDesc& desc) override
    {
        return m_hasDevice ? m_depthStencils.Add(GpuDepthStencilDesc(desc)) : kGpuNone;
    }
    GpuHandle CreateRasterizerState(const GpuRasterizerDesc& desc) override
    {
        return m_hasDevice ? m_rasterizers.Add(GpuRasterizerDesc(desc)) : kGpuNone;
    }
    GpuHandle CreateSamplerState(const GpuSamplerDesc& desc) override
    {
        if (!m_hasDevice) return kGpuNone;
        GLuint name = 0;
        gl.glGenSamplers(1, &name);
        ApplySampler(name, desc);
        return m_samplers.Add(std::make_pair(desc, name));
    }
    // Compiled shader blobs are not taken here; programs arrive as source text through
    // CreateSourceProgram.
    GpuHandle CreateShader(const void*, size_t) override { return kGpuNone; }

    bool CompilesSourcePrograms() const override { return true; }

    GpuHandle CreateSourceProgram(const GpuSourceProgram& source, GpuProgramInfo& info) override;

    // Only copies into the program's own block; the uniforms are sent when the program is next
    // drawn with. Data beyond the block is dropped, and shorter data leaves the rest of the block
    // as it was.
    void SetProgramConstants(GpuHandle handle, const void* data, size_t bytes) override
    {
        GlProgram* p = m_programs.Get(handle);
        if (p == nullptr || data == nullptr) return;
        std::memcpy(p->constants.data(), data, std::min(bytes, p->constants.size()));
        p->dirty = true;
    }

    void Release(GpuHandle object) override
    {
        // A released texture is also taken out of the stages, the targets and the back buffer.
        // Other kinds stay recorded as bound, and ApplyState uses its defaults for a handle that
        // its pool does not know.
        if (GlTexture* t = m_textures.Get(object)) {
            gl.glDeleteTextures(1, &t->name);
            m_textures.Remove(object);
            for (GpuHandle& h : m_textureStage)
                if (h == object) h = kGpuNone;
            for (GpuHandle& h : m_colour)
                if (h == object) h = kGpuNone;
            if (m_depth == object) m_depth = kGpuNone;
            if (m_backBuffer == object) m_backBuffer = kGpuNone;
            m_targetsDirty = true;
        } else if (GlBuffer* b = m_buffers.Get(object)) {
            gl.glDeleteBuffers(1, &b->name);
            m_buffers.Remove(object);
        } else if (auto* s = m_samplers.Get(object)) {
            gl.glDeleteSamplers(1, &s->second);
            m_samplers.Remove(object);
        } else if (GlProgram* p = m_programs.Get(object)) {
            // GL may give a deleted program's name to a new one. Without this reset Draw would see
            // the same number, take the new program for the one in use and skip glUseProgram.
            if (m_programInUse == p->name) m_programInUse = 0;
            gl.glDeleteProgram(p->name);
            m_programs.Remove(object);
        } else if (!m_blends.Remove(object) && !m_depthStencils.Remove(object)) {
            m_rasterizers.Remove(object);
        }
        m_stateDirty = true;
    }

    // --- Bindings ---

    void SetBlendState(GpuHandle state, const float blendFactor[4]) override
    {
        m_blend = state;
        // A null factor keeps the previous one instead of resetting it.
        if (blendFactor) std::copy(blendFactor, blendFactor + 4, m_blendFactor);
        m_stateDirty = true;
    }
    void SetDepthStencilState(GpuHandle state, uint32_t stencilRef) override
    {
        m_depthStencil = state;
        m_stencilRef = stencilRef;
        m_stateDirty = true;
    }
    void SetRasterizerState(GpuHandle state) override
    {
        m_rasterizer = state;
        m_stateDirty = true;
    }
    void SetSamplerState(uint32_t stage, GpuHandle state) override
    {
        if (stage < kGpuTextureStages) m_samplerStage[stage] = state;
        m_stateDirty = true;
    }
    void SetTexture(uint32_t stage, GpuHandle texture) override
    {
        if (stage < kGpuTextureStages) m_textureStage[stage] = texture;
        m_stateDirty = true;
    }
    // Everything is checked before anything is stored, so a refused call leaves the old targets
    // bound. Gaps of kGpuNone are allowed among the colours. All targets given must share one
    // size: the first one found sets it, and a 640 x 480 colour target with an 800 x 600 depth
    // target is refused.
    bool SetRenderTargets(const GpuHandle* colour, uint32_t count, GpuHandle depth) override
    {
        if (count > kGpuMaxRenderTargets || (count > 0 && colour == nullptr)) return false;
        int32_t width = -1, height = -1;
        auto sameSize = [&](const GlTexture* t) {
            if (width < 0) {
                width = t->desc.width;
                height = t->desc.height;
                return true;
            }
            return t->desc.width == width && t->desc.height == height;
        };
        for (uint32_t i = 0; i < count; ++i) {
            if (colour[i] == kGpuNone) continue;
            const GlTexture* t = m_textures.Get(colour[i]);
            if (t == nullptr || !(t->desc.bind & kGpuBindRenderTarget) || !sameSize(t)) return false;
        }
        if (depth != kGpuNone) {
            const GlTexture* t = m_textures.Get(depth);
            if (t == nullptr || !(t->desc.bind & kGpuBindDepthStencil) || !sameSize(t)) return false;
        }
        std::fill(std::begin(m_colour), std::end(m_colour), kGpuNone);
        for (uint32_t i = 0; i < count; ++i)
            m_colour[i] = colour[i];
        m_colourCount = count;
        m_depth = depth;
        m_targetsDirty = m_stateDirty = true;
        return true;
    }
    void SetViewport(const GpuViewport& viewport) override
    {
        m_viewport = viewport;
        m_stateDirty = true;
    }
    void SetScissor(const GpuRect& rect) override
    {
        m_scissor = rect;
        m_stateDirty = true;
    }
    void SetConstants(GpuConstantSlot slot, const void* data, size_t bytes) override
    {
        if (data == nullptr) return;
        void* to = nullptr;
        size_t size = 0;
        switch (slot) {
        case GpuConstantSlot::Matrices: to = &m_matrices, size = sizeof m_matrices; break;
        case GpuConstantSlot::Switches: to = &m_switches, size = sizeof m_switches; break;
        case GpuConstantSlot::Lights: to = &m_lights, size = sizeof m_lights; break;
        case GpuConstantSlot::PixelFog: to = &m_pixel, size = sizeof m_pixel; break;
        }
        // A block shorter than the struct replaces only its beginning, and a longer one is cut at
        // the struct's end. An unknown slot copies nothing.
        if (to) std::memcpy(to, data, std::min(bytes, size));
        m_constantsDirty = true;
    }

    // --- Drawing ---

    void ClearRenderTarget(GpuHandle target, const float rgba[4], const GpuRect* rect) override
    {
        GlTexture* t = m_textures.Get(target);
        if (t == nullptr || !(t->desc.bind & kGpuBindRenderTarget) || rgba == nullptr) return;
        // The clear goes through the scratch framebuffer, so the target need not be bound for
        // drawing. It affects the top level only. The colour mask is opened because a clear obeys
        // it.
        AttachScratch(t->name, 0, 0, false);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        ScissorFor(rect, t->desc);
        gl.glClearBufferfv(GL_COLOR, 0, rgba);
        m_stateDirty = m_targetsDirty = true;
    }

    void ClearDepthStencil(GpuHandle target, bool clearDepth, float depth, bool clearStencil, uint8_t stencil,
                           const GpuRect* rect) override
    {
        GlTexture* t = m_textures.Get(target);
        if (t == nullptr || t->desc.format != GpuFormat::D24S8 || (!clearDepth && !clearStencil)) return;
        AttachScratch(0, t->name, 0, true);
        gl.glDepthMask(GL_TRUE);
        gl.glStencilMask(0xFF);
        ScissorFor(rect, t->desc);
        // The depth is held to 0 .. 1 before it is sent. The combined call is used when both parts
        // are cleared; the other two calls touch one part and leave the other as it was.
        const float d = std::clamp(depth, 0.0f, 1.0f);
        const GLint s = stencil;
        if (clearDepth && clearStencil)
            gl.glClearBufferfi(GL_DEPTH_STENCIL, 0, d, s);
        else if (clearDepth)
            gl.glClearBufferfv(GL_DEPTH, 0, &d);
        else
            gl.glClearBufferiv(GL_STENCIL, 0, &s);
        m_stateDirty = m_targetsDirty = true;
    }

    bool Draw(const GpuDraw& draw) override;

    void Finish() override { gl.glFinish(); }

private:
    void ReleaseFixed()
    {
        for (GLuint p : m_builtins)
            if (p) gl.glDeleteProgram(p);
        if (m_vao) gl.glDeleteVertexArrays(1, &m_vao);
        const GLuint fbos[3] = {m_drawFbo, m_scratchFbo, m_readFbo};
        gl.glDeleteFramebuffers(3, fbos);
        if (m_black) gl.glDeleteTextures(1, &m_black);
        if (m_defaultSampler) gl.glDeleteSamplers(1, &m_defaultSampler);
    }

    // Puts the recorded state back to its defaults and raises all three dirty flags, so the next
    // draw sets up GL from nothing. It makes no GL calls itself. Both CreateDevice and
    // DestroyDevice use it, so no handle of a former device stays bound.
    void ResetBindings()
    {
        m_blend = m_depthStencil = m_rasterizer = kGpuNone;
        std::fill(std::begin(m_blendFactor), std::end(m_blendFactor), 0.0f);
        m_stencilRef = 0;
        std::fill(std::begin(m_samplerStage), std::end(m_samplerStage), kGpuNone);
        std::fill(std::begin(m_textureStage), std::end(m_textureStage), kGpuNone);
        std::fill(std::begin(m_colour), std::end(m_colour), kGpuNone);
        m_colourCount = 0;
        m_depth = kGpuNone;
        m_viewport = GpuViewport{};
        m_scissor = GpuRect{};
        m_matrices = GpuMatrixConstants{};
        m_switches = GpuSwitchConstants{};
        m_lights = GpuLightConstants{};
        m_pixel = GpuPixelConstants{};
        m_stateDirty = m_targetsDirty = m_constantsDirty = true;
        m_programInUse = 0;
    }

    void ApplySampler(GLuint name, const GpuSamplerDesc& d)
    {
        // Any filter other than Point counts as linear. The mip forms are used even for textures
        // with one level, because CreateTexture limits GL_TEXTURE_MAX_LEVEL to the levels that
        // exist.
        const bool linearMin = d.minFilter != GpuFilter::Point, linearMip = d.mipFilter != GpuFilter::Point;
        const GLenum minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                           : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        gl.glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        gl.glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, d.magFilter != GpuFilter::Point ? GL_LINEAR : GL_NEAREST);
        gl.glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(Address(d.addressU)));
        gl.glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(Address(d.addressV)));
        gl.glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.minLod);
        // Very large limits, such as the biggest float used to mean "no limit", are brought down
        // to 1000, far more than any chain has levels.
        gl.glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, std::min(d.maxLod, 1000.0f));
    }

    // Binds the scratch framebuffer with one colour or depth-stencil texture.
    void AttachScratch(GLuint colour, GLuint depth, GLint level, bool depthOnly)
    {
        // One framebuffer serves all clears, so both attachment points are written each time: the
        // one not wanted gets 0. Otherwise the texture of an earlier clear would stay attached and
        // be cleared too, or make the framebuffer incomplete. Depth textures have one level, hence
        // the fixed 0.
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchFbo);
        gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, depthOnly ? 0 : colour,
                                  level);
        gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        const GLenum buffers[1] = {GLenum(depthOnly ? GL_NONE : GL_COLOR_ATTACHMENT0)};
        gl.glDrawBuffers(1, buffers);
        m_targetsDirty = true;
    }

    void ScissorFor(const GpuRect* rect, const GpuTextureDesc& desc)
    {
        if (rect == nullptr) {
            gl.glDisable(GL_SCISSOR_TEST);
            return;
        }
        // The right and bottom edges are clamped against the left and top ones already clamped, so
        // the size is never negative, which GL would refuse. On a target 100 wide, -10 .. 50
        // becomes 0 .. 50, and 120 .. 150 becomes 100 .. 100, which clears nothing.
        const int32_t l = std::clamp(rect->left, 0, desc.width), t = std::clamp(rect->top, 0, desc.height);
        const int32_t r = std::clamp(rect->right, l, desc.width), b = std::clamp(rect->bottom, t, desc.height);
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(l, t, r - l, b - t);
    }

    GLuint Compile(GLenum kind, const std::string& source, std::string& log);
    GLuint Link(const std::string& vertex, const std::string& pixel,
                const std::vector<std::pair<std::string, int32_t>>& attributes, std::string& log,
                int32_t* failedStage = nullptr);
    bool BindTargets();
    void ApplyState(bool gameProgram);
    void UploadProgram(GlProgram& p);

public:
    // The function table belongs to the device, as its entries were looked up in this device's
    // context.
    GlApi gl;

private:
    std::unique_ptr<GlContext> m_context;
    std::string m_renderer;
    GLuint m_builtins[2] = {};  // with the alpha test and fog, and without
    // Uniform locations per variant, in the order of the name list in Start. The two programs are
    // linked separately, so a location from one must not be used with the other.
    std::vector<GLint> m_locs[2];
    // The draw framebuffer holds the bound targets, the scratch one the texture being cleared, and
    // the read one the source of presents, copies and read-backs. Keeping them apart means that a
    // copy or read-back does not disturb the attachments made by BindTargets.
    GLuint m_vao = 0, m_drawFbo = 0, m_scratchFbo = 0, m_readFbo = 0, m_black = 0;
    GLuint m_defaultSampler = 0;
    int m_swapInterval = -1;

    bool m_hasDevice = false;
    uint32_t m_generation = 0;
    GpuResult m_removed = GpuResult::Ok;
    GpuHandle m_backBuffer = kGpuNone;

    GpuPool<GlTexture, GpuKind::Texture> m_textures;
    GpuPool<GlBuffer, GpuKind::Buffer> m_buffers;
    GpuPool<GpuBlendDesc, GpuKind::Blend> m_blends;
    GpuPool<GpuDepthStencilDesc, GpuKind::DepthStencil> m_depthStencils;
    GpuPool<GpuRasterizerDesc, GpuKind::Rasterizer> m_rasterizers;
    GpuPool<std::pair<GpuSamplerDesc, GLuint>, GpuKind::Sampler> m_samplers;
    GpuPool<GlProgram, kKindProgram> m_programs;

    GpuHandle m_blend = kGpuNone;
    float m_blendFactor[4] = {0, 0, 0, 0};
    GpuHandle m_depthStencil = kGpuNone;
    uint32_t m_stencilRef = 0;
    GpuHandle m_rasterizer = kGpuNone;
    GpuHandle m_samplerStage[kGpuTextureStages] = {};
    GpuHandle m_textureStage[kGpuTextureStages] = {};
    GpuHandle m_colour[kGpuMaxRenderTargets] = {};
    uint32_t m_colourCount = 0;
    GpuHandle m_depth = kGpuNone;
    GpuViewport m_viewport;
    GpuRect m_scissor;
    GpuMatrixConstants m_matrices{};
    GpuSwitchConstants m_switches{};
    GpuLightConstants m_lights{};
    GpuPixelConstants m_pixel{};
    // State stands for what ApplyState sets, targets for the attachments made by BindTargets, and
    // constants for the built-in programs' uniforms. Source programs have their own dirty flag.
    // Setting a flag too often costs only time; leaving one out lets a draw run with old GL state.
    bool m_stateDirty = true, m_targetsDirty = true, m_constantsDirty = true;
    // The program last given to glUseProgram by Draw, or 0 when that is not known, which makes the
    // next draw bind its program again.
    GLuint m_programInUse = 0;
};


// Returns a shader that the caller must delete, or 0 with the compiler's message in the log. The
// buffer is zeroed and GL is told one byte less than its size, so the message ends in a zero even
// when it is cut.
GLuint GlDevice::Compile(GLenum kind, const std::string& source, std::string& log)
{
    GLuint shader = gl.glCreateShader(kind);
    const char* text = source.c_str();
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[2048] = {};
        gl.glGetShaderInfoLog(shader, sizeof buffer - 1, nullptr, buffer);
        log = buffer;
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// On failure, failedStage tells which step went wrong: 0 for the vertex text, 1 for the pixel
// text, 2 for linking. It is not written on success, and all shader and program objects made on
// the way are deleted before returning 0.
GLuint GlDevice::Link(const std::string& vertex, const std::string& pixel,
                      const std::vector<std::pair<std::string, int32_t>>& attributes, std::string& log,
                      int32_t* failedStage)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex, log);
    if (vs == 0) {
        if (failedStage) *failedStage = 0;
        return 0;
    }
    GLuint fs = Compile(GL_FRAGMENT_SHADER, pixel, log);
    if (fs == 0) {
        gl.glDeleteShader(vs);
        if (failedStage) *failedStage = 1;
        return 0;
    }
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    // The slots are those that Draw feeds: 0 position, 1 colour, 2 texture coordinate, 3 normal.
    // Names with other slots are passed over. The binding takes effect only when the program is
    // linked, so this must come before glLinkProgram.
    for (const auto& [name, slot] : attributes)
        if (slot >= 0 && slot < 4) gl.glBindAttribLocation(program, GLuint(slot), name.c_str());
    gl.glLinkProgram(program);
    // Deleting an attached shader only marks it; GL keeps it until the program is deleted. From
    // here on the program name is the one thing left to look after.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[2048] = {};
        gl.glGetProgramInfoLog(program, sizeof buffer - 1, nullptr, buffer);
        log = buffer;
        gl.glDeleteProgram(program);
        if (failedStage) *failedStage = 2;
        return 0;
    }
    return program;
}

// The text after a leading "#version" line, which must stay first.
std::pair<std::string, std::string> SplitVersion(const char* source)
{
    std::string text = source ? source : "";
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at != std::string::npos && text.compare(at, 8, "#version") == 0) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // The newline is added to the first part and also stays at the start of the second.
        // "#version 100" followed by a newline and "void main()" gives the version line with its
        // newline, and then a newline with "void main()".
        return {text.substr(0, end) + "\n", text.substr(end)};
    }
    return {"", text};
}

GpuHandle GlDevice::CreateSourceProgram(const GpuSourceProgram& source, GpuProgramInfo& info)
{
    info = GpuProgramInfo{};
    if (!m_hasDevice || source.vertex == nullptr || source.pixel == nullptr) {
        info.failedStage = source.vertex == nullptr ? 0 : 1;
        info.log = "no program text";
        return kGpuNone;
    }
    // The game's vertex program runs inside one that turns its clip space to this device's.
    auto [vVersion, vBody] = SplitVersion(source.vertex);
    // The define renames the program's own main, the undef gives the name back, and the added main
    // calls the renamed one and then changes gl_Position. The change matches the one in
    // kVertexSource: a position of (0, 0.5, 0.25, 1) becomes (0, -0.5, -0.5, 1). The version line
    // must stay ahead of the define.
    const std::string vertex = vVersion + "#define main ts_user_main\n" + vBody +
                               "\n#undef main\nvoid main()\n{\n    ts_user_main();\n"
                               "    gl_Position = vec4(gl_Position.x, -gl_Position.y, 2.0 * gl_Position.z - "
                               "gl_Position.w, gl_Position.w);\n}\n";
    auto [pVersion, pBody] = SplitVersion(source.pixel);
    // GLSL ES has no default precision for floats in a pixel program, so a text that does not
    // mention one would fail to compile. The added line goes after #version and before the body.
    const bool hasPrecision = pBody.find("precision") != std::string::npos;
    const std::string pixel = pVersion + (hasPrecision ? "" : "precision mediump float;\n") + pBody;
    GLuint name = Link(vertex, pixel, source.attributes, info.log, &info.failedStage);
    // The glUseProgram below changes the current program without Draw knowing, so the remembered
    // one is forgotten here.
    m_programInUse = 0;
    if (name == 0) {
        if (info.failedStage < 0) info.failedStage = 0;
        return kGpuNone;
    }
    info.failedStage = -1;
    GlProgram program;
    program.name = name;
    program.transposed = source.transposedMatrices;
    gl.glUseProgram(name);
    GLint count = 0;
    gl.glGetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
    // Sampler slots are counted from 1 because slot 0 is kept for the base texture, whether or not
    // the program has one. The offset grows as the other uniforms are placed in the constant
    // block.
    uint32_t offset = 0, nextSlot = 1;
    std::vector<std::pair<std::string, GLint>> samplers;
    for (GLint i = 0; i < count; ++i) {
        char buffer[256] = {};
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniform(name, GLuint(i), sizeof buffer - 1, nullptr, &size, &type, buffer);
        std::string uname = buffer;
        // GL reports an array once, under the name of its first element. "bones[0]" with size 20
        // is listed as "bones" with 20 elements, while a uniform that is no array gets 0 elements,
        // so the two can be told apart.
        const bool array = uname.size() > 3 && uname.compare(uname.size() - 3, 3, "[0]") == 0;
        if (array) uname.resize(uname.size() - 3);
        if (uname.rfind("gl_", 0) == 0) continue;
        const GLint location = gl.glGetUniformLocation(name, uname.c_str());
        if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE || type == GL_SAMPLER_3D ||
            type == GL_SAMPLER_2D_SHADOW || type == GL_SAMPLER_2D_ARRAY) {
            // The base texture samples stage 0; the others take the next stages in turn.
            const uint32_t slot = uname.find("BaseTexture") != std::string::npos ? 0 : nextSlot++;
            // A program keeps its sampler units, so setting them once is enough. glUniform1i acts
            // on the program in use, which is why glUseProgram comes before this loop.
            if (slot < kGpuTextureStages) gl.glUniform1i(location, GLint(slot));
            info.samplers.push_back(GpuProgramSampler{uname, slot});
            continue;
        }
        GpuProgramUniform u;
        u.name = uname;
        u.elements = array ? uint32_t(size) : 0;
        switch (type) {
        case GL_FLOAT: u.type = 3, u.columns = 1; break;
        case GL_FLOAT_VEC2: u.type = 3, u.columns = 2; break;
        case GL_FLOAT_VEC3: u.type = 3, u.columns = 3; break;
        case GL_FLOAT_VEC4: u.type = 3, u.columns = 4; break;
        case GL_INT: u.type = 2, u.columns = 1; break;
        case GL_INT_VEC2: u.type = 2, u.columns = 2; break;
        case GL_INT_VEC3: u.type = 2, u.columns = 3; break;
        case GL_INT_VEC4: u.type = 2, u.columns = 4; break;
        case GL_BOOL: u.type = 1, u.columns = 1; break;
        case GL_BOOL_VEC2: u.type = 1, u.columns = 2; break;
        case GL_BOOL_VEC3: u.type = 1, u.columns = 3; break;
        case GL_BOOL_VEC4: u.type = 1, u.columns = 4; break;
        case GL_FLOAT_MAT2: u.type = 5, u.columns = u.rows = 2; break;
        case GL_FLOAT_MAT3: u.type = 5, u.columns = u.rows = 3; break;
        case GL_FLOAT_MAT4: u.type = 5, u.columns = u.rows = 4; break;
        default: continue;  // kinds a game cannot set
        }
        const uint32_t n = std::max<uint32_t>(u.elements, 1);
        // Sizes follow registers of 16 bytes. A matrix takes a full register for each column: a 3
        // x 3 one has 3 * 16 = 48 bytes. Other arrays start each element on a new register but
        // count only the used part of the last: three vec3 take 2 * 16 + 12 = 44 bytes.
        if (u.type == 5) {
            u.size = n * u.columns * 16;
        } else {
            u.rows = 1;
            u.size = (n - 1) * 16 + u.columns * 4;
        }
        u.offset = offset;
        // Each uniform starts on a 16-byte border. A float of 4 bytes at offset 0 moves the next
        // one to 16, and a 4 x 4 matrix placed there ends at 80. UploadProgram depends on this
        // layout, so the two must be changed together.
        offset += (u.size + 15) / 16 * 16;
        info.uniforms.push_back(u);
        program.uniforms.push_back(GlUniform{location, type, u});
    }
    info.constantBytes = offset;
    program.constants.assign(offset, 0);
    const GpuHandle handle = m_programs.Add(std::move(program));
    if (handle == kGpuNone) gl.glDeleteProgram(name);
    return handle;
}

// Sends the whole constant block, uniform by uniform, taking out the padding between registers
// since GL wants the values close together. The program must already be in use, because the
// glUniform calls act on the current one; Draw sees to that.
void GlDevice::UploadProgram(GlProgram& p)
{
    std::vector<float> packed;
    for (const GlUniform& u : p.uniforms) {
        const GpuProgramUniform& i = u.info;
        const uint8_t* at = p.constants.data() + i.offset;
        const GLsizei n = GLsizei(std::max<uint32_t>(i.elements, 1));
        if (i.type == 5) {
            // Columns of 16 bytes, packed tight for GL.
            packed.assign(size_t(n) * i.columns * i.rows, 0.0f);
            // For a 3 x 3 matrix the columns lie at bytes 0, 16 and 32 of the block and are moved
            // to floats 0, 3 and 6. The fourth float of each register is left out.
            for (GLsizei e = 0; e < n; ++e)
                for (uint32_t c = 0; c < i.columns; ++c)
                    std::memcpy(&packed[(size_t(e) * i.columns + c) * i.rows], at + (size_t(e) * i.columns + c) * 16,
                                i.rows * 4);
            const GLboolean t = p.transposed ? GL_TRUE : GL_FALSE;
            if (i.columns == 4) gl.glUniformMatrix4fv(u.location, n, t, packed.data());
            if (i.columns == 3) gl.glUniformMatrix3fv(u.location, n, t, packed.data());
            if (i.columns == 2) gl.glUniformMatrix2fv(u.location, n, t, packed.data());
            continue;
        }
        // Elements are read 16 bytes apart and written side by side: two vec3 at bytes 0 and 16
        // end up in floats 0 .. 2 and 3 .. 5.
        packed.assign(size_t(n) * i.columns, 0.0f);
        for (GLsizei e = 0; e < n; ++e)
            std::memcpy(&packed[size_t(e) * i.columns], at + size_t(e) * 16, i.columns * 4);
        if (i.type == 3) {
            const float* f = packed.data();
            if (i.columns == 1) gl.glUniform1fv(u.location, n, f);
            if (i.columns == 2) gl.glUniform2fv(u.location, n, f);
            if (i.columns == 3) gl.glUniform3fv(u.location, n, f);
            if (i.columns == 4) gl.glUniform4fv(u.location, n, f);
        } else {
            // The vector serves only as storage here. The bytes were copied unchanged, so the
            // integers arrive as they were set. Booleans take the same way, as GL accepts integer
            // calls for them and reads any value but 0 as true.
            const GLint* v = reinterpret_cast<const GLint*>(packed.data());
            if (i.columns == 1) gl.glUniform1iv(u.location, n, v);
            if (i.columns == 2) gl.glUniform2iv(u.location, n, v);
            if (i.columns == 3) gl.glUniform3iv(u.location, n, v);
            if (i.columns == 4) gl.glUniform4iv(u.location, n, v);
        }
    }
    p.dirty = false;
}

// Attaches the recorded targets to the draw framebuffer if they or its binding may have changed.
// On failure the flag stays set, so the next draw tries again rather than drawing into an unusable
// framebuffer.
bool GlDevice::BindTargets()
{
    if (!m_targetsDirty) return true;
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    GLenum buffers[kGpuMaxRenderTargets] = {};
    bool any = false;
    // The loop covers all slots, not just those in use, so that textures from an earlier, larger
    // set are detached. OpenGL ES allows entry i of the draw buffers to be only attachment i or
    // none, which is why gaps keep their place.
    for (uint32_t i = 0; i < kGpuMaxRenderTargets; ++i) {
        const GlTexture* t = i < m_colourCount ? m_textures.Get(m_colour[i]) : nullptr;
        gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, t ? t->name : 0, 0);
        buffers[i] = t ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        any = any || t != nullptr;
    }
    const GlTexture* depth = m_textures.Get(m_depth);
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth ? depth->name : 0,
                              0);
    gl.glDrawBuffers(kGpuMaxRenderTargets, buffers);
    if (!any && depth == nullptr) return false;
    if (gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    m_targetsDirty = false;
    return true;
}

// Writes the complete fixed state from the recorded handles, without comparing with what GL
// already has. A handle that its pool does not know, kGpuNone included, gives the default
// description. The flag tells how many texture stages to bind.
void GlDevice::ApplyState(bool gameProgram)
{
    static const GpuBlendDesc kBlend;
    static const GpuDepthStencilDesc kDepth;
    static const GpuRasterizerDesc kRaster;
    const GpuBlendDesc* b = m_blends.Get(m_blend);
    if (b == nullptr) b = &kBlend;
    if (b->enable) {
        gl.glEnable(GL_BLEND);
        gl.glBlendFuncSeparate(BlendFactor(b->srcColour), BlendFactor(b->dstColour), BlendFactor(b->srcAlpha),
                               BlendFactor(b->dstAlpha));
        gl.glBlendEquationSeparate(BlendOp(b->colourOp), BlendOp(b->alphaOp));
        gl.glBlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);
    } else {
        gl.glDisable(GL_BLEND);
    }
    gl.glColorMask((b->writeMask & kGpuWriteRed) != 0, (b->writeMask & kGpuWriteGreen) != 0,
                   (b->writeMask & kGpuWriteBlue) != 0, (b->writeMask & kGpuWriteAlpha) != 0);

    const GpuDepthStencilDesc* d = m_depthStencils.Get(m_depthStencil);
    if (d == nullptr) d = &kDepth;
    // Without a depth texture both tests are turned off whatever the state asks for. The depth
    // mask needs no care when the depth test is off, as GL then writes no depth either.
    const bool hasDepth = m_textures.Get(m_depth) != nullptr;
    if (hasDepth && d->depthEnable) {
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(Compare(d->depthFunc));
        gl.glDepthMask(d->depthWrite ? GL_TRUE : GL_FALSE);
    } else {
        gl.glDisable(GL_DEPTH_TEST);
    }
    if (hasDepth && d->stencilEnable) {
        gl.glEnable(GL_STENCIL_TEST);
        // The reference is cut to 8 bits, the width of the stencil part of D24S8; 0x1FF is used as
        // 0xFF. The same function and operations apply to front and back faces.
        gl.glStencilFunc(Compare(d->stencilFunc), GLint(m_stencilRef & 0xFF), d->stencilReadMask);
        gl.glStencilMask(d->stencilWriteMask);
        gl.glStencilOp(StencilOp(d->stencilFail), StencilOp(d->stencilDepthFail), StencilOp(d->stencilPass));
    } else {
        gl.glDisable(GL_STENCIL_TEST);
    }

    const GpuRasterizerDesc* r = m_rasterizers.Get(m_rasterizer);
    if (r == nullptr) r = &kRaster;
    if (r->cull == GpuCull::None) {
        gl.glDisable(GL_CULL_FACE);
    } else {
        gl.glEnable(GL_CULL_FACE);
        gl.glCullFace(r->cull == GpuCull::Front ? GL_FRONT : GL_BACK);
    }
    // y is mirrored on the way to GL, which mirrors the winding too.
    gl.glFrontFace(r->frontCounterClockwise ? GL_CW : GL_CCW);
    if (r->scissorEnable) {
        gl.glEnable(GL_SCISSOR_TEST);
        // An inverted rectangle becomes an empty one, since GL refuses negative sizes and would
        // keep the previous scissor.
        gl.glScissor(m_scissor.left, m_scissor.top, std::max(m_scissor.right - m_scissor.left, 0),
                     std::max(m_scissor.bottom - m_scissor.top, 0));
    } else {
        gl.glDisable(GL_SCISSOR_TEST);
    }
    gl.glViewport(GLint(std::lround(m_viewport.x)), GLint(std::lround(m_viewport.y)),
                  GLsizei(std::max(0L, std::lround(m_viewport.width))),
                  GLsizei(std::max(0L, std::lround(m_viewport.height))));
    // The vertex programs move depth from 0 .. 1 to -1 .. 1, and GL's viewport step moves it back
    // into this range. A depth of 0.25 becomes -0.5 and, with the range 0 .. 1, is stored as 0.25.
    gl.glDepthRangef(m_viewport.minDepth, m_viewport.maxDepth);

    // Textures: one stage for the built-in pipelines, all of them for a game program.
    const uint32_t stages = gameProgram ? kGpuTextureStages : 1;
    for (uint32_t stage = 0; stage < stages; ++stage) {
        const GlTexture* t = m_textures.Get(m_textureStage[stage]);
        // This is also true when the stage is empty and there is no depth target, as both are
        // kGpuNone. That does no harm, because t is null then and the black texel is bound either
        // way.
        bool isTarget = m_textureStage[stage] == m_depth;
        for (uint32_t i = 0; i < m_colourCount; ++i)
            isTarget = isTarget || m_colour[i] == m_textureStage[stage];
        // A texture being drawn into reads as transparent black.
        gl.glActiveTexture(GL_TEXTURE0 + stage);
        gl.glBindTexture(GL_TEXTURE_2D, t && !isTarget ? t->name : m_black);
        const auto* s = m_samplers.Get(m_samplerStage[stage]);
        gl.glBindSampler(stage, s ? s->second : m_defaultSampler);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    m_stateDirty = false;
}

// Checks the draw, then brings GL up to date in order: targets, fixed state, program, uniforms,
// vertex data. Returns false without drawing when there is no device, buffer, stride or usable
// target, or when the vertices would run past the end of the buffer.
bool GlDevice::Draw(const GpuDraw& draw)
{
    if (!m_hasDevice) return false;
    GlBuffer* b = m_buffers.Get(draw.buffer);
    const GpuVertexLayout& l = draw.layout;
    if (b == nullptr || l.stride == 0) return false;
    // Worked out in 64 bits, so that a huge vertex count cannot wrap round to a small size and
    // pass the check below.
    const uint64_t bytes = uint64_t(draw.vertexCount) * l.stride;
    if (uint64_t(draw.byteOffset) + bytes > b->shadow.size()) return false;
    if (draw.vertexCount == 0) return true;
    GlProgram* game = draw.sourceProgram != kGpuNone ? m_programs.Get(draw.sourceProgram) : nullptr;
    if (!BindTargets()) return false;
    // The stage count depends on the program kind; a change of kind re-applies the textures.
    const bool wasGame =
        m_programInUse != 0 && m_programInUse != m_builtins[0] && m_programInUse != m_builtins[1];
    if (m_stateDirty || wasGame != (game != nullptr)) ApplyState(game != nullptr);

    // Fog needs both switches, the one of the vertex stage and the one of the pixel stage. The
    // slower program is chosen only if fog or the alpha test is on; otherwise the PLAIN one runs.
    const bool fog = m_pixel.fogEnable != 0 && m_switches.fogEnable != 0;
    const int variant = m_pixel.alphaTestEnable != 0 || fog ? 0 : 1;
    const std::vector<GLint>& loc = m_locs[variant];
    const GLuint program = game ? game->name : m_builtins[variant];
    if (program != m_programInUse) {
        gl.glUseProgram(program);
        // Uniform values belong to a program, and one dirty flag serves both variants. The variant
        // coming into use may have missed changes sent to the other, so everything is sent again.
        if (!game) m_constantsDirty = true;
        m_programInUse = program;
    }
    if (game) {
        if (game->dirty) UploadProgram(*game);
    } else {
        if (m_constantsDirty) {
            gl.glUniformMatrix4fv(loc[0], 1, GL_FALSE, m_matrices.world);
            gl.glUniformMatrix4fv(loc[1], 1, GL_FALSE, m_matrices.worldView);
            gl.glUniformMatrix4fv(loc[2], 1, GL_FALSE, m_matrices.worldViewProjection);
            gl.glUniform1i(loc[4], fog ? 1 : 0);
            const float range[2] = {m_switches.fogStart, m_switches.fogScale};
            gl.glUniform2fv(loc[5], 1, range);
            gl.glUniform4fv(loc[6], 1, m_lights.ambient);
            // Each light is split into two vec4 arrays for the shader. The copies take 16 bytes
            // from x and 16 from red, so the four floats starting at each of these members must
            // lie side by side in that order.
            float dirPos[8][4], dirCol[8][4], ptPos[8][4], ptCol[8][4];
            for (int i = 0; i < 8; ++i) {
                std::memcpy(dirPos[i], &m_lights.directional[i].x, 16);
                std::memcpy(dirCol[i], &m_lights.directional[i].red, 16);
                std::memcpy(ptPos[i], &m_lights.point[i].x, 16);
                std::memcpy(ptCol[i], &m_lights.point[i].red, 16);
            }
            gl.glUniform4fv(loc[7], 8, &dirPos[0][0]);
            gl.glUniform4fv(loc[8], 8, &dirCol[0][0]);
            gl.glUniform4fv(loc[9], 8, &ptPos[0][0]);
            gl.glUniform4fv(loc[10], 8, &ptCol[0][0]);
            gl.glUniform1i(loc[11], 0);
            const float fogColour[3] = {std::clamp(m_pixel.fogRed, 0.0f, 1.0f), std::clamp(m_pixel.fogGreen, 0.0f, 1.0f),
                                        std::clamp(m_pixel.fogBlue, 0.0f, 1.0f)};
            gl.glUniform3fv(loc[13], 1, fogColour);
            // The reference becomes the highest 8-bit alpha that is dropped. With 0.5 it is
            // floor(127.5) = 127, so 128 passes; with 1.0 it is 255 and nothing passes. Negative
            // references end at -1, which drops nothing, as does a test that is off or a reference
            // that is not a number.
            float ref = -1.0f;
            if (m_pixel.alphaTestEnable != 0 && !std::isnan(m_pixel.alphaReference))
                ref = std::floor(std::clamp(m_pixel.alphaReference * 255.0f, -1.0f, 255.0f));
            gl.glUniform1f(loc[14], ref);
            m_constantsDirty = false;
        }
        // These two depend on the draw's own program kind and not on the constant blocks, so they
        // are sent for every built-in draw, outside the dirty check. The same holds for the nudge
        // below.
        gl.glUniform1i(loc[3], draw.program == GpuProgram::Lit3D && m_switches.lightingEnable != 0 ? 1 : 0);
        gl.glUniform1i(loc[12], draw.program != GpuProgram::Colour ? 1 : 0);
        // Lines and points lying exactly on pixel edges or corners: the device's own tie rules,
        // seen through the mirrored y, pick other pixels than the software device does. A
        // thirty-second of a pixel moves them off the tie to the pixels it lights: lines right
        // and down, points left and up.
        const bool line = draw.topology == GpuTopology::LineList || draw.topology == GpuTopology::LineStrip;
        // Clip space is 2 units wide, so for a viewport of 640 the offset is 0.0625 / 640, and 640
        // / 2 pixels to a unit make that 1/32 pixel. The shader multiplies it by w, so it stays
        // the same after the perspective divide. Triangles get 0.
        const float side = line ? 1.0f : draw.topology == GpuTopology::PointList ? -1.0f : 0.0f;
        const float nudge[2] = {side * kNudge / std::max(m_viewport.width, 1.0f),
                                side * kNudge / std::max(m_viewport.height, 1.0f)};
        gl.glUniform2fv(loc[15], 1, nudge);
    }

    gl.glBindBuffer(GL_ARRAY_BUFFER, b->name);
    // Only the bytes that this draw reads are sent, which keeps a small draw from a large mapped
    // buffer cheap. It relies on the range check above.
    if (b->mapped)
        gl.glBufferSubData(GL_ARRAY_BUFFER, GLintptr(draw.byteOffset), GLsizeiptr(bytes),
                           b->shadow.data() + draw.byteOffset);
    auto attribute = [&](GLuint index, int32_t offset, GLint size, GLenum type, GLboolean normalise,
                         const float fallback[4]) {
        // A negative offset means that the layout lacks this attribute. The array must then be
        // turned off, or GL would go on using the pointer of an earlier draw; the constant takes
        // its place. A missing colour is white, which leaves texture colours unchanged.
        if (offset < 0) {
            gl.glDisableVertexAttribArray(index);
            gl.glVertexAttrib4f(index, fallback[0], fallback[1], fallback[2], fallback[3]);
            return;
        }
        gl.glEnableVertexAttribArray(index);
        // With a buffer bound, GL takes the pointer as a byte offset into it. The draw's start is
        // included here, so glDrawArrays begins at vertex 0. The pointer also remembers the buffer
        // bound at this moment, so glBindBuffer must come first.
        gl.glVertexAttribPointer(index, size, type, normalise, GLsizei(l.stride),
                                 reinterpret_cast<const void*>(uintptr_t(draw.byteOffset) + uintptr_t(offset)));
    };
    static const float kWhite[4] = {1, 1, 1, 1}, kZero[4] = {0, 0, 0, 1};
    attribute(0, l.position, l.positionComponents, GL_FLOAT, GL_FALSE, kZero);
    attribute(1, l.colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, kWhite);
    attribute(2, l.texcoord, 2, GL_FLOAT, GL_FALSE, kZero);
    attribute(3, l.normal, 3, GL_FLOAT, GL_FALSE, kZero);
    GLenum mode = GL_TRIANGLES;
    switch (draw.topology) {
    case GpuTopology::PointList: mode = GL_POINTS; break;
    case GpuTopology::LineList: mode = GL_LINES; break;
    case GpuTopology::LineStrip: mode = GL_LINE_STRIP; break;
    case GpuTopology::TriangleList: mode = GL_TRIANGLES; break;
    case GpuTopology::TriangleStrip: mode = GL_TRIANGLE_STRIP; break;
    }
    gl.glDrawArrays(mode, 0, GLsizei(draw.vertexCount));
    return true;
}

// Read only by MakeGlGpu, so changing it has no effect on a device that already exists.
bool s_hardwareDisabled = false;

}  // namespace

// The names are searched for anywhere in the string, since drivers add details such as the vector
// width around them. The comparison is case-sensitive, and an empty string counts as hardware.
bool Gpu_IsSoftwareRenderer(const std::string& renderer)
{
    for (const char* name : kSoftwareRenderers)
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

void Gpu_DisableHardware(bool disabled) { s_hardwareDisabled = disabled; }

std::unique_ptr<IGpuDevice> MakeGlGpu(bool acceptSoftwareRasteriser, std::string& reason)
{
    if (s_hardwareDisabled) {
        reason = "OpenGL is not available";
        return nullptr;
    }
    std::unique_ptr<GlContext> context;
    // With a host window the context is made for it and Present can show frames; without one it is
    // made offscreen and the device serves drawing and read-back only. A failure is passed on as
    // null.
    if (Window_Host().NativeHandle() != nullptr)
        context = GlContext_CreateForWindow(reason);
    else
        context = GlContext_CreateOffscreen(reason);
    if (!context) return nullptr;
    // The device owns the context from here on, so the early returns below destroy both together.
    auto device = std::make_unique<GlDevice>(std::move(context));
    if (!device->Start(reason)) return nullptr;
    // The renderer's name is known only after Start has read it from GL, so a software rasteriser
    // is turned away after the device has been set up completely.
    if (!acceptSoftwareRasteriser && Gpu_IsSoftwareRenderer(device->Describe())) {
        reason = "the OpenGL renderer is a software rasteriser (" + device->Describe() + ")";
        return nullptr;
    }
    return device;
}

}  // namespace host
