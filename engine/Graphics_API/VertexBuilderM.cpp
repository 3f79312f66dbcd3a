/*
 * Collects vertices in one CPU-side batch and draws them through a ring of device buffers.
 * VertexBuilder_Reserve either extends the pending batch or flushes it and starts another;
 * VertexBuilder_Flush copies the batch into a ring buffer and draws it. Whatever changes how
 * vertices are drawn, such as a matrix or a direct draw from a device buffer, flushes first so
 * that earlier vertices keep their old settings. Batch, ring, matrices and statistics share
 * VertexBuilder_State. The ring is used only between VertexBuilder_CreateDefaults and
 * VertexBuilder_ReleaseAll, and VertexBuilder_EndFrame makes its buffers available again.
 */
#include "Graphics_API/VertexBuilderM.h"

#include "Debug/Console.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/ShaderM.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/TexturesM.h"
#include "Graphics_API/VertexFormatM.h"

#include <algorithm>
#include <bit>
#include <cstring>

VertexBuilderState VertexBuilder_State;

namespace {

constexpr const char* kModule = "Files/Graphics_API/VertexBuilderM";

// In these kinds each vertex connects to the ones before it, so two of them put into one batch
// would be joined by stray primitives.
bool StripOrFan(int32_t kind) { return kind == PR_LINESTRIP || kind == PR_TRIANGLESTRIP || kind == PR_TRIANGLEFAN; }

// 100 gives 128, 128 stays 128, and 0 gives 1.
uint32_t NextPowerOfTwo(uint64_t n) { return uint32_t(std::bit_ceil(std::max<uint64_t>(n, 1))); }

// The ring buffer that takes `bytes` more of the batch, and the offset to write at.
DeviceVertexBuffer* ChooseBuffer(uint32_t bytes, uint32_t stride, int32_t format)
{
    VertexBuilderState& s = VertexBuilder_State;
    const uint32_t generation = host::Gpu_Device().Generation();
    if (s.current >= 0 && size_t(s.current) < s.ring.size()) {
        DeviceVertexBuffer& cur = s.ring[size_t(s.current)];
        // Rounds up to a multiple of this batch's stride, as the batch before may have had another
        // one: offset 100 with stride 24 becomes 120.
        const uint32_t rounded = (cur.writeOffset + stride - 1) / stride * stride;
        // A buffer from an older device generation is not used, even if it has room.
        if (cur.generation == generation && uint64_t(rounded) + bytes <= cur.capacity) {
            cur.writeOffset = rounded;
            return &cur;
        }
        const size_t n = s.ring.size();
        // Starts after the current buffer and comes to the current one last.
        for (size_t k = 1; k <= n; ++k) {
            const size_t i = (size_t(s.current) + k) % n;
            DeviceVertexBuffer& b = s.ring[i];
            // A buffer written in this frame is passed over, because draws already given to the
            // device may still read it.
            if (b.generation == generation && b.capacity >= bytes && b.frame < s.frame) {
                b.writeOffset = 0;
                s.current = int32_t(i);
                return &b;
            }
        }
    }
    // Every buffer was written this frame. A frame drawing far more than usual
    // (a text of a million characters) would otherwise add buffers until it
    // ends and keep them all: past a few megabytes the device finishes what it
    // was given, which frees every buffer for the rest of the frame.
    if (s.ring.size() >= kRingMostBuffers) {
        host::Gpu_Device().Finish();
        // Dating the buffers one frame back makes the search above accept them again for later
        // batches of this frame.
        for (DeviceVertexBuffer& b : s.ring)
            if (b.frame == s.frame) b.frame = s.frame - 1;
        const size_t n = s.ring.size();
        for (size_t k = 1; k <= n; ++k) {
            const size_t i = (size_t(std::max(s.current, 0)) + k) % n;
            DeviceVertexBuffer& b = s.ring[i];
            // No frame test is needed after Finish. If each buffer is too small or of an old
            // generation, a new one is still added below.
            if (b.generation == generation && b.capacity >= bytes) {
                b.writeOffset = 0;
                s.current = int32_t(i);
                return &b;
            }
        }
    }
    DeviceVertexBuffer b;
    // bytes is a whole number of strides, so the division never makes the buffer too small for the
    // batch.
    if (!b.Create(format, std::max(bytes, kRingBufferBytes) / stride, 2)) return nullptr;
    s.ring.push_back(b);
    s.current = int32_t(s.ring.size() - 1);
    // The pointer holds only until the ring grows again; VertexBuilder_Flush uses it at once.
    return &s.ring.back();
}

// worldView is false when only the projection changed, since the product of world and view is then
// still right. The full product is built from it, so the order of the two steps matters.
void RecomputeProducts(bool worldView)
{
    Matrix44* m = VertexBuilder_State.matrices;
    if (worldView) Matrix_Multiply(m[kMatrixWorldView], m[kMatrixWorld], m[kMatrixView]);
    Matrix_Multiply(m[kMatrixWorldViewProjection], m[kMatrixWorldView], m[kMatrixProjection]);
    StateManager_MarkDirty(SM_DIRTY_MATRICES);
    Graphics_InvalidateCullRect();
    // A user shader reads the matrices from its own uniforms.
    Shader_WriteMatrices();
}

}  // namespace

// Device vertex buffers

bool DeviceVertexBuffer::Create(int32_t formatValue, uint32_t vertexCount, uint32_t createFlags)
{
    const uint32_t st = VertexBuilder_Stride(formatValue);
    // Multiplied in 64 bits, so that an oversized request is seen and refused instead of wrapping
    // to a small number.
    const uint64_t bytes = uint64_t(vertexCount) * st;
    // The old buffer goes before the checks, so after a failure the object holds no buffer at all.
    Release();
    if (!Display_HasDevice() || bytes == 0 || bytes > 0x7FFFFFFFu) return false;
    host::IGpuDevice& gpu = host::Gpu_Device();
    buffer = gpu.CreateBuffer(uint32_t(bytes));
    if (buffer == host::kGpuNone) {
        Display_CheckHResult(kHResultFail, "GR_D3D_Device->CreateBuffer", kModule, __LINE__);
        return false;
    }
    flags = createFlags;
    // Remembered so that Release and ChooseBuffer can tell whether the handle belongs to the
    // present device.
    generation = gpu.Generation();
    format = formatValue;
    stride = st;
    writeOffset = 0;
    capacity = uint32_t(bytes);
    frame = 0;
    ++VertexBuilder_State.stats.buffersCreated;
    return true;
}

void DeviceVertexBuffer::Upload(const void* data, uint32_t bytes)
{
    if (buffer == host::kGpuNone || data == nullptr) return;
    // Writes from the start of the buffer and cuts off what would not fit.
    host::Gpu_Device().UpdateBuffer(buffer, 0, data, std::min(bytes, capacity));
}

void DeviceVertexBuffer::Release()
{
    // A handle from an earlier generation is only forgotten, because the present device may use
    // the same number for something else.
    if (buffer != host::kGpuNone && Display_HasDevice() && generation == host::Gpu_Device().Generation())
        host::Gpu_Device().Release(buffer);
    buffer = host::kGpuNone;
}

// The batch

uint32_t VertexBuilder_Stride(int32_t format)
{
    // Without the game bit the format value is itself the stride in bytes: 24 means 24. Results
    // are at least 1, because callers divide by the stride.
    if (!(format & VF_GAME_BIT)) return format > 0 ? uint32_t(format) : 1;
    const int32_t stride = VertexFormat_Stride(format);
    if (stride <= 0) {
        g_pDebugConsole->Output("Invalid vertex format: 0x%x\n", unsigned(format));
        return 1;
    }
    return uint32_t(stride);
}

// Returns room for count vertices that the caller must fill before the next reserve or flush. The
// pointer leads into the CPU array, which may move when it grows.
void* VertexBuilder_Reserve(int32_t kind, DeviceTexture* texture, int32_t format, int32_t count)
{
    VertexBuilderState& s = VertexBuilder_State;
    if (count < 0) return nullptr;
    ++s.stats.requests;
    // Pending state changes also end the batch: its vertices were meant for the old state and have
    // to be drawn before the new one is applied.
    const bool extend = kind == s.kind && texture == s.texture && format == s.format && !CGPUState::AnyDirty() &&
                        !s.noAppend && int64_t(s.count) + count <= s.capacity;
    int64_t needed;
    if (extend) {
        needed = (int64_t(s.count) + count) * s.stride;
    } else {
        // Both are read before the flush, which sets the count to 0.
        const int32_t remembered = s.count;
        const int32_t oldCapacity = s.capacity;
        VertexBuilder_Flush();
        s.kind = kind;
        s.texture = texture;
        s.format = format;
        s.stride = VertexBuilder_Stride(format);
        s.noAppend = StripOrFan(kind);
        // A batch that ran full makes the next one big enough for itself and the request.
        const int64_t total = int64_t(remembered) + count;
        // With 900 vertices pending, a capacity of 1000 and 200 more wanted, room is made for 1100
        // if the batch limit allows it. Otherwise only the new request is counted.
        const int64_t allowance = total > oldCapacity && total <= kMaxBatchVertices ? remembered : 0;
        s.count = 0;
        // The same bytes hold a different number of vertices when the stride has changed.
        s.capacity = int32_t(s.cpu.size() / s.stride);
        needed = (allowance + count) * int64_t(s.stride);
    }
    // An extended batch does not get here, as it was already found to fit the capacity.
    if (needed > int64_t(s.cpu.size())) {
        s.cpu.resize(NextPowerOfTwo(uint64_t(needed)));
        s.capacity = int32_t(s.cpu.size() / s.stride);
    }
    void* at = s.cpu.data() + size_t(s.stride) * size_t(s.count);
    s.count += count;
    return at;
}

// Gives back the last count vertices of the batch, for a caller that reserved more than it filled.
// Giving back too many leaves an empty batch.
void VertexBuilder_Unreserve(int32_t count)
{
    VertexBuilderState& s = VertexBuilder_State;
    if (s.kind < 0 || count <= 0) return;
    s.count = std::max(s.count - count, 0);
}

bool VertexBuilder_Copy(int32_t kind, DeviceTexture* texture, int32_t format, const void* vertices, int32_t count)
{
    if (vertices == nullptr || count <= 0) return false;
    void* at = VertexBuilder_Reserve(kind, texture, format, count);
    if (at == nullptr) return false;
    // The stride is read after the reserve, which sets it for this format.
    std::memcpy(at, vertices, size_t(count) * VertexBuilder_State.stride);
    return true;
}

void VertexBuilder_Flush()
{
    VertexBuilderState& s = VertexBuilder_State;
    // With no batch pending, the state changes still have to reach the device.
    if (s.kind < 0) {
        CGPUState::Flush();
        return;
    }
    const int32_t kind = s.kind;
    int32_t drawKind = kind, drawCount = s.count;
    // The device topologies have no fan. A fan of 5 vertices has 3 triangles and becomes a list of
    // 9 vertices; fewer than 3 vertices draw nothing.
    if (kind == PR_TRIANGLEFAN) {
        drawKind = PR_TRIANGLELIST;
        drawCount = s.count >= 3 ? (s.count - 2) * 3 : 0;
    }
    const uint32_t bytes = s.stride * uint32_t(drawCount);
    DeviceVertexBuffer* buffer = nullptr;
    // Without a device, or before VertexBuilder_CreateDefaults, the batch is dropped and only the
    // reset below takes place.
    if (drawCount > 0 && Display_HasDevice() && s.ready) buffer = ChooseBuffer(bytes, s.stride, s.format);
    if (buffer != nullptr) {
        uint8_t* base = static_cast<uint8_t*>(host::Gpu_Device().MapBuffer(buffer->buffer));
        // Marks the buffer as in use, so ChooseBuffer does not rewind it during this frame.
        buffer->frame = s.frame;
        if (base != nullptr) {
            uint8_t* to = base + buffer->writeOffset;
            if (kind == PR_TRIANGLEFAN) {
                // Fans become lists: (0, i, i + 1) for each triangle.
                const size_t st = s.stride;
                // Vertices 0 to 4 give (0, 1, 2), (0, 2, 3) and (0, 3, 4). Vertices i and i + 1
                // lie next to each other, so one copy of two strides takes both.
                for (int32_t i = 1; i + 1 < s.count; ++i) {
                    std::memcpy(to, s.cpu.data(), st);
                    std::memcpy(to + st, s.cpu.data() + st * size_t(i), st * 2);
                    to += st * 3;
                }
            } else {
                std::memcpy(to, s.cpu.data(), bytes);
            }
            Graphics_SetStageTexture(0, s.texture);
            VertexBuilder_Draw(drawKind, drawCount, buffer->writeOffset, s.format, buffer->buffer);
        }
        buffer->writeOffset += bytes;
        ++s.stats.drawCalls;
        ++s.stats.totalDrawCalls;
        s.stats.verticesFrame += drawCount;
        s.stats.largestBatch = std::max<int64_t>(s.stats.largestBatch, drawCount);
    }
    s.kind = -1;
    s.count = 0;
    s.noAppend = true;
    // Comes after the draw, so the batch is drawn under the state it was collected for.
    CGPUState::Flush();
}

int32_t VertexBuilder_GetMaxBatchVertices() { return kMaxBatchVertices; }
uint32_t VertexBuilder_GetRingBufferBytes() { return kRingBufferBytes; }

void VertexBuilder_Draw(int32_t kind, int32_t count, uint32_t byteOffset, int32_t format, host::GpuHandle buffer)
{
    host::GpuDraw draw;
    bool layout = true;
    switch (format) {
    case VF_COLOUR:
        draw.layout = host::kGpuLayout16;
        draw.program = host::GpuProgram::Colour;
        break;
    case VF_TEXTURED:
        draw.layout = host::kGpuLayout24;
        draw.program = host::GpuProgram::Textured;
        break;
    case VF_3D:
        draw.layout = host::kGpuLayout36;
        draw.program = StateManager_State.lightingEnable ? host::GpuProgram::Lit3D : host::GpuProgram::Unlit3D;
        break;
    default:
        // A game format is drawn by the built-in pipeline its elements fit:
        // lit or unlit 3D with a normal and texture coordinates, textured with
        // texture coordinates, else plain colour.
        layout = (format & VF_GAME_BIT) != 0 && VertexFormat_Layout(format, draw.layout) && draw.layout.position >= 0;
        if (!layout) break;
        if (draw.layout.normal >= 0 && draw.layout.texcoord >= 0)
            draw.program = StateManager_State.lightingEnable ? host::GpuProgram::Lit3D : host::GpuProgram::Unlit3D;
        else
            draw.program = draw.layout.texcoord >= 0 ? host::GpuProgram::Textured : host::GpuProgram::Colour;
        break;
    }
    if (!layout) {
        g_pDebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    // Kinds outside this range, fans among them, would be drawn as points, so a fan must be turned
    // into a list before it gets here.
    draw.topology =
        kind >= PR_POINTLIST && kind <= PR_TRIANGLESTRIP ? host::GpuTopology(kind) : host::GpuTopology::PointList;
    draw.buffer = buffer;
    draw.byteOffset = byteOffset;
    draw.vertexCount = uint32_t(std::max(count, 0));
    // A game shader compiled by the device draws in place of the built-in pipeline.
    if (DeviceShader* sh = DeviceShader_Get(Shader_State.current); sh != nullptr && sh->sourceProgram != 0) {
        DeviceShader_ApplyConstantBuffers(sh);
        draw.sourceProgram = sh->sourceProgram;
    }
    StateManager_Apply(true);
    host::Gpu_Device().Draw(draw);
}

void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, uint32_t byteOffset, int32_t format, DeviceTexture* texture,
                              DeviceVertexBuffer* buffer)
{
    if (buffer == nullptr) return;
    // Keeps the drawing order. It must come before the texture is set, since the flush binds the
    // batch's own texture to the same stage.
    VertexBuilder_Flush();
    Graphics_SetStageTexture(0, texture);
    if (buffer->buffer == host::kGpuNone || !Display_HasDevice()) return;
    VertexBuilder_Draw(kind, count, byteOffset, format, buffer->buffer);
}

// The built-in pipelines are part of the device here; what remains is to start
// from an empty ring.
void VertexBuilder_CreateDefaults()
{
    VertexBuilder_ReleaseAll();
    // Set after the release, which clears it.
    VertexBuilder_State.ready = true;
}

void VertexBuilder_ReleaseAll()
{
    VertexBuilderState& s = VertexBuilder_State;
    for (DeviceVertexBuffer& b : s.ring)
        b.Release();
    s.ring.clear();
    // Sends ChooseBuffer straight to creating a new buffer. The pending batch is not touched here.
    s.current = -1;
    s.ready = false;
}

void VertexBuilder_EndFrame()
{
    VertexBuilderState& s = VertexBuilder_State;
    // All ring buffers now count as written in an earlier frame and can be filled from the start
    // again.
    ++s.frame;
    // Vertices still pending are thrown away, not drawn, so the last flush of a frame has to come
    // before this call.
    s.kind = -1;
    s.count = 0;
    s.stats.verticesMost = std::max(s.stats.verticesMost, s.stats.verticesFrame);
    s.stats.verticesFrame = 0;
    s.stats.drawCalls = 0;
}

int32_t VertexBuilder_InitHook() { return 0; }

// Called for a texture that goes away. The pending batch then no longer holds its pointer, and a
// new texture at the same address is not taken for the old one.
void VertexBuilder_ForgetTexture(DeviceTexture* texture)
{
    if (texture != nullptr && VertexBuilder_State.texture == texture) VertexBuilder_State.texture = nullptr;
}

int32_t Graphics_GetFogMode() { return 1; }

// Clears

void Graphics_Clear(uint32_t colour, float depth, uint32_t, uint32_t flags)
{
    // Bit 1 of flags clears the colour and bit 2 the depth; with neither there is nothing to do.
    if (!Display_HasDevice() || flags == 0) return;
    host::IGpuDevice& gpu = host::Gpu_Device();
    const TexturesState& ts = Textures_State;
    const RenderTargetLevel& level = ts.targets[ts.level];

    // 1. The targets.
    std::vector<DeviceTexture*> targets;
    std::vector<host::GpuHandle> handles;
    int32_t width = 0, height = 0;
    for (DeviceTexture* t : level.colour) {
        if (t == nullptr) continue;
        DeviceTexture_Prepare(t, false, -1);
        const host::GpuHandle h = DeviceTexture_Handle(t);
        if (h == host::kGpuNone) continue;
        // The first usable target gives the size that the viewport is compared with.
        if (handles.empty()) {
            width = t->width;
            height = t->height;
        }
        targets.push_back(t);
        handles.push_back(h);
    }
    host::GpuHandle depthHandle = host::kGpuNone;
    // With no usable colour target the back buffer is cleared.
    if (handles.empty()) {
        handles.push_back(Display_BackBuffer());
        width = Display_State.backBufferWidth;
        height = Display_State.backBufferHeight;
    } else if (level.depth != nullptr && level.depth->resources != nullptr) {
        depthHandle = level.depth->resources->depth;
    }

    const DisplayViewport& vp = Display_State.viewport;
    if (vp.x == 0 && vp.y == 0 && vp.width == width && vp.height == height) {
        // 2. The whole target: the device's own clear.
        CGPUState::PushState();
        CGPUState::SetRenderState(RS_COLORWRITEENABLE, 15);
        if (flags & 1) {
            // The lowest byte is the first component: 0xFF0000FF gives 1, 0, 0, 1.
            const float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                                   float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 24) & 0xFF) / 255.0f};
            for (host::GpuHandle h : handles)
                gpu.ClearRenderTarget(h, rgba);
        }
        if ((flags & 2) && depthHandle != host::kGpuNone) gpu.ClearDepthStencil(depthHandle, true, 1.0f, true, 0);
        CGPUState::PopState();
    } else {
        // 3. Part of the target: a quad over the viewport.
        Matrix44 saved[3];
        Graphics_GetMatrix(kMatrixWorld, saved[0]);
        Graphics_GetMatrix(kMatrixView, saved[1]);
        Graphics_GetMatrix(kMatrixProjection, saved[2]);
        const Matrix44 identity;
        // With identity matrices the corners from -1 to 1 cover exactly the viewport. This call
        // also flushes vertices that wait for the old matrices.
        Graphics_SetMatrices(&identity, &identity, &identity);
        CGPUState::PushState();
        CGPUState::SetRenderState(RS_CULLMODE, 0);
        CGPUState::SetRenderState(RS_ALPHATESTENABLE, 0);
        CGPUState::SetRenderState(RS_ALPHABLENDENABLE, 0);
        // When only depth is asked for, the quad is still drawn but writes no colour.
        CGPUState::SetRenderState(RS_COLORWRITEENABLE, (flags & 1) ? 15 : 0);
        if (flags & 2) {
            CGPUState::SetRenderState(RS_ZENABLE, 1);
            CGPUState::SetRenderState(RS_ZFUNC, 8);
            CGPUState::SetRenderState(RS_ZWRITEENABLE, 1);
        } else {
            CGPUState::SetRenderState(RS_ZENABLE, 0);
        }
        // With two or more targets each gets its own quad. With one target or the back buffer, a
        // single pass goes to what is already bound.
        const size_t passes = std::max<size_t>(targets.size(), 1);
        for (size_t i = 0; i < passes; ++i) {
            const bool own = targets.size() > 1;
            if (own) {
                Graphics_PushRenderTargets();
                Graphics_SetRenderTarget(0, targets[i]);
            }
            VertexColour* v =
                static_cast<VertexColour*>(VertexBuilder_Reserve(PR_TRIANGLESTRIP, nullptr, VF_COLOUR, 4));
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int k = 0; k < 4; ++k)
                v[k] = VertexColour{corners[k][0], corners[k][1], depth, colour};
            // The quad has to be drawn before its target, the matrices and the states are put
            // back.
            VertexBuilder_Flush();
            if (own) Graphics_PopRenderTargets();
        }
        Graphics_SetMatrices(&saved[0], &saved[1], &saved[2]);
        CGPUState::PopState();
    }
    ++VertexBuilder_State.stats.clears;
}

// Matrices

void Graphics_GetMatrix(int32_t slot, Matrix44& out)
{
    // A slot outside the five leaves out unchanged.
    if (slot >= 0 && slot < 5) out = VertexBuilder_State.matrices[slot];
}

void Graphics_SetMatrix(int32_t slot, const Matrix44& m)
{
    // The products of matrices cannot be set, as they are always worked out from the other three.
    if (slot < 0 || slot > kMatrixWorld) return;
    // Vertices already in the batch belong to the old matrix.
    VertexBuilder_Flush();
    VertexBuilder_State.matrices[slot] = m;
    RecomputeProducts(slot != kMatrixProjection);
}

// A null matrix stays as it was. Setting several here costs one flush and one recomputation, where
// separate calls of Graphics_SetMatrix would repeat both.
void Graphics_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection)
{
    VertexBuilder_Flush();
    Matrix44* m = VertexBuilder_State.matrices;
    if (world != nullptr) m[kMatrixWorld] = *world;
    if (view != nullptr) m[kMatrixView] = *view;
    if (projection != nullptr) m[kMatrixProjection] = *projection;
    RecomputeProducts(world != nullptr || view != nullptr);
}
