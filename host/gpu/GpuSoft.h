// The software device shared by both backends (internal to host/gpu): object
// tables, bindings and the drawing entry points. The backends differ only in
// what ShowFrame does with a presented frame.
#pragma once

#include "host/gpu/Gpu.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace host {

enum class GpuKind : uint8_t
{
    Texture = 1,
    Buffer,
    Blend,
    DepthStencil,
    Rasterizer,
    Sampler
};

struct GpuLevel
{
    int32_t width = 0;
    int32_t height = 0;
    size_t offset = 0;  // first pixel in the texture's arrays
};


struct GpuTexture
{
    GpuTextureDesc desc;
    std::vector<GpuLevel> levels;
    GpuZeroedVector<uint32_t> rgba;    // RGBA8 pixels (B5G6R5 textures: their expanded form); D24S8: depth
    GpuZeroedVector<uint16_t> packed;  // B5G6R5 pixels as stored
    GpuZeroedVector<uint8_t> stencil;  // D24S8 only
    // A clear of the whole first level that is not written yet: every one of its
    // pixels reads as clearValue. Written out before anything else touches rgba,
    // so a target cleared again before it is drawn into is never filled twice.
    bool clearPending = false;
    uint32_t clearValue = 0;
    // While a clear is pending, the rows above this one are written already (an
    // image uploaded in bands from the top): the clear covers the rest alone.
    int32_t clearFromRow = 0;
    // Whether the first level has been written whole (see GpuTexture_BeforeWholeWrite).
    bool writtenWhole = false;
    // The same for a whole D24S8 target's stencil bytes (its depth is clearPending).
    bool stencilClearPending = false;
    uint8_t stencilClearValue = 0;
};

// Writes out a texture's pending clears; null is allowed.
void GpuTexture_Settle(GpuTexture* texture);
// Called before the first level is written whole (its clear written out, or
// a draw that covers every pixel): the first time, the pages of its block are
// made present in one call, where the writing would take a fault for each
// page the block did not hold yet (on a virtual machine, several times what
// the call costs for it). Null is allowed.
void GpuTexture_BeforeWholeWrite(GpuTexture* texture);

struct GpuBuffer
{
    GpuZeroedVector<uint8_t> bytes;
};

// A table of objects of one kind; handles carry kind, a slot generation and the index.
template <typename T, GpuKind K> class GpuPool
{
public:
    GpuHandle Add(T&& object)
    {
        uint32_t index;
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = static_cast<uint32_t>(m_slots.size());
            if (index >= (1u << 20)) return kGpuNone;
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[index];
        slot.object = std::move(object);
        slot.live = true;
        return (static_cast<uint32_t>(K) << 28) | (static_cast<uint32_t>(slot.generation) << 20) | index;
    }
    T* Get(GpuHandle handle)
    {
        if ((handle >> 28) != static_cast<uint32_t>(K)) return nullptr;
        uint32_t index = handle & 0xFFFFF;
        if (index >= m_slots.size()) return nullptr;
        Slot& slot = m_slots[index];
        if (!slot.live || slot.generation != ((handle >> 20) & 0xFF)) return nullptr;
        return &slot.object;
    }
    const T* Get(GpuHandle handle) const { return const_cast<GpuPool*>(this)->Get(handle); }
    // The handle of a live object of the pool, kGpuNone when it holds no such object.
    GpuHandle HandleOf(const T* object) const
    {
        for (uint32_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].live && &m_slots[i].object == object)
                return (static_cast<uint32_t>(K) << 28) | (static_cast<uint32_t>(m_slots[i].generation) << 20) | i;
        return kGpuNone;
    }
    bool Remove(GpuHandle handle)
    {
        if (Get(handle) == nullptr) return false;
        uint32_t index = handle & 0xFFFFF;
        Slot& slot = m_slots[index];
        slot.object = T{};
        slot.live = false;
        slot.generation = static_cast<uint8_t>(slot.generation + 1);
        m_free.push_back(index);
        return true;
    }
    // Calls f with every live object.
    template <typename F> void ForEach(F&& f)
    {
        for (Slot& slot : m_slots)
            if (slot.live) f(slot.object);
    }
    void Clear()
    {
        for (uint32_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].live) Remove((static_cast<uint32_t>(K) << 28) | (m_slots[i].generation << 20) | i);
    }

private:
    struct Slot
    {
        T object{};
        uint8_t generation = 0;
        bool live = false;
    };
    // A deque: objects stay where they are as the table grows, so that queued draws
    // may point at textures made after them.
    std::deque<Slot> m_slots;
    std::vector<uint32_t> m_free;
};

// Everything a draw reads, gathered once per draw.
struct GpuPipelineState
{
    GpuBlendDesc blend;
    float blendFactor[4] = {0, 0, 0, 0};
    GpuDepthStencilDesc depthStencil;
    uint32_t stencilRef = 0;
    GpuRasterizerDesc rasterizer;
    GpuSamplerDesc sampler;         // stage 0's
    GpuTexture* texture = nullptr;  // stage 0's, null when none (reads transparent black)
    GpuTexture* colour[kGpuMaxRenderTargets] = {};
    uint32_t colourCount = 0;
    GpuTexture* depth = nullptr;
    GpuViewport viewport;
    GpuRect scissor;
    GpuMatrixConstants matrices{};
    GpuSwitchConstants switches{};
    GpuLightConstants lights{};
    GpuPixelConstants pixel{};
};

// The queue of draws between the vertex stage and the rasteriser (GpuRaster.cpp).
struct GpuQueue;
struct GpuQueueDeleter
{
    void operator()(GpuQueue* q) const;
};
using GpuQueuePtr = std::unique_ptr<GpuQueue, GpuQueueDeleter>;
GpuQueuePtr GpuQueue_Create();
// A queued draw's tag when its device gave it none.
constexpr uint32_t kGpuNoTag = 0xFFFFFFFFu;
// Queues a draw with a copy of its state and of its vertices; its vertex stage runs when
// the queue is run (or looked into by GpuQueue_WholeCopyOnto), never for a draw dropped first.
// The tag is the device's name for the draw (GpuQueue_Describe).
void GpuQueue_Record(GpuQueue& q, const GpuPipelineState& state, const GpuDraw& draw, const uint8_t* vertices,
                     uint32_t tag = kGpuNoTag);
// One primitive of a queue as it will be rasterised: the tag of its draw, its own
// bytes after the vertex stage (bytes[at, at + size)) and the pixels it may write.
struct GpuPrimEntry
{
    uint32_t tag = kGpuNoTag;
    uint32_t at = 0, size = 0;
    GpuRect box;
    uint32_t stage = 0;  // which of the device's targets it draws into
};
// Runs the vertex stage and appends an entry for every primitive, in the order they
// are drawn. Two primitives of draws whose states are the same, with the same bytes,
// write the same pixels. False when a draw has no tag.
bool GpuQueue_Describe(GpuQueue& q, std::vector<GpuPrimEntry>& out, std::vector<uint8_t>& bytes);
// Whether every queued draw that reads texture is made of rectangles that sample its
// first level at one point per pixel, the column by x alone and the row by y alone,
// clamped: then GpuQueue_ReachOf tells which pixels read given texels.
bool GpuQueue_ReadsInPlace(GpuQueue& q, const GpuTexture* texture);
// The pixels of the queued draws' target that may read texels of texture within
// `texels` (GpuQueue_ReadsInPlace holds), as boxes appended to out.
void GpuQueue_ReachOf(GpuQueue& q, const GpuTexture* texture, const GpuRect& texels, std::vector<GpuRect>& out);
// Rasterises the queued draws onto `into` (of the size and format of their colour
// target, which is left alone) within the disjoint `areas` only, keeping them queued:
// every pixel of the areas comes out as drawing all of them onto it would make it.
void GpuQueue_RunWithin(GpuQueue& q, GpuTexture* into, const std::vector<GpuRect>& areas);
// Runs the vertex stage of the draws queued since it last ran.
void GpuQueue_RunVertexStage(GpuQueue& q);
// Rasterises everything queued, on several threads when it pays, and empties the queue.
void GpuQueue_Run(GpuQueue& q);
// Forgets the queued draws, true, when a clear of the whole of target would
// hide all they do: each draws into target alone, with no depth-stencil
// target, and none reads it. False, keeping them, otherwise.
bool GpuQueue_DropHiddenBy(GpuQueue& q, const GpuTexture* target);
size_t GpuQueue_Size(const GpuQueue& q);
// Whether the queue holds as much as it should before it is drawn: bounds the memory a
// long run of draws holds (each keeps a copy of its state).
constexpr size_t kGpuQueuePrims = 65536, kGpuQueueDraws = 4096;
bool GpuQueue_Full(const GpuQueue& q);
// Whether a draw with this state reads what a queued draw draws into, or draws into what
// one reads: the queue must be drawn first, as its bands are drawn side by side, each
// draw after draw, and one band's draw may read pixels of another's.
bool GpuQueue_MustRunBefore(const GpuQueue& q, const GpuPipelineState& state);
// The colour target of the queue's first draw when its first primitive writes every
// pixel of it with what does not depend on what was there (a clear before it is hidden);
// null otherwise.
GpuTexture* GpuQueue_HidesWholeTarget(GpuQueue& q);
// The colour target of the queue's one draw; null when it holds another number of
// draws, or one with other targets.
GpuTexture* GpuQueue_OnlyTarget(const GpuQueue& q);
// Whether a queued draw draws into texture or reads it.
bool GpuQueue_Uses(const GpuQueue& q, const GpuTexture* texture);
// The texture whose first level the queue's one draw copies, pixel for pixel and
// unchanged, onto the whole of target (the same size); null when the queue holds
// anything else.
GpuTexture* GpuQueue_WholeCopyOnto(GpuQueue& q, const GpuTexture* target);
// Whether a queued draw draws into texture or reads it (by the queue's lists of targets
// and textures read).
bool GpuQueue_Touches(const GpuQueue& q, const GpuTexture* texture);
// The textures the queued draws draw into (colour and depth-stencil targets), and those they read.
const std::vector<const GpuTexture*>& GpuQueue_Written(const GpuQueue& q);
const std::vector<const GpuTexture*>& GpuQueue_Read(const GpuQueue& q);
size_t GpuQueue_Draws(const GpuQueue& q);
// Forgets every queued draw.
void GpuQueue_Drop(GpuQueue& q);
// Exchanges the queued draws of two queues (each keeps its own rasteriser threads).
void GpuQueue_SwapDraws(GpuQueue& a, GpuQueue& b);
// Counts the primitives handed to the rasteriser (tests tell work done from work dropped).
uint64_t GpuQueue_Rasterised();
// At most this many threads rasterise (4 unless set; the benchmark compares).
void GpuQueue_SetMaxThreads(int threads);
// Threads are woken only when the queued primitives cover about this many pixels (tests
// set 0 to have every run drawn in bands).
constexpr uint64_t kGpuThreadPixels = 1u << 20;
void GpuQueue_SetThreadPixels(uint64_t pixels);

class SoftDevice : public IGpuDevice
{
public:
    SoftDevice();
    ~SoftDevice() override;

    bool CreateDevice() override;
    void DestroyDevice() override;
    bool HasDevice() const override { return m_hasDevice; }
    uint32_t Generation() const override { return m_generation; }
    GpuResult RemovedReason() const override { return m_removed; }
    void LoseDevice(GpuResult reason) override;
    uint32_t FeatureLevel() const override { return 0xB000; }
    uint32_t MultisampleCounts() const override { return 0; }

    bool CreateSwapChain(int32_t width, int32_t height) override;
    bool ResizeSwapChain(int32_t width, int32_t height) override;
    GpuHandle BackBuffer() const override { return m_backBuffer; }
    GpuResult Present(uint32_t syncInterval) override;
    bool WaitForVerticalBlank() override { return false; }

    GpuHandle CreateTexture(const GpuTextureDesc& desc) override;
    GpuHandle CreateTextureFrom(const GpuTextureDesc& desc, GpuTexels&& texels) override;
    bool GetTextureDesc(GpuHandle texture, GpuTextureDesc& desc) const override;
    bool UpdateTexture(GpuHandle texture, uint32_t mip, const GpuRect* region, const void* pixels,
                       uint32_t rowPitch) override;
    bool CopyTexture(GpuHandle dst, int32_t dstX, int32_t dstY, GpuHandle src, const GpuRect* srcRect) override;
    bool ReadTexture(GpuHandle texture, uint32_t mip, const GpuRect& region, void* pixels, uint32_t rowPitch) override;

    GpuHandle CreateBuffer(uint32_t byteSize) override;
    uint32_t BufferSize(GpuHandle buffer) const override;
    bool UpdateBuffer(GpuHandle buffer, uint32_t offset, const void* data, uint32_t bytes) override;
    void* MapBuffer(GpuHandle buffer) override;

    GpuHandle CreateBlendState(const GpuBlendDesc& desc) override;
    GpuHandle CreateDepthStencilState(const GpuDepthStencilDesc& desc) override;
    GpuHandle CreateRasterizerState(const GpuRasterizerDesc& desc) override;
    GpuHandle CreateSamplerState(const GpuSamplerDesc& desc) override;
    GpuHandle CreateShader(const void*, size_t) override { return kGpuNone; }
    void Release(GpuHandle object) override;

    void SetBlendState(GpuHandle state, const float blendFactor[4]) override;
    void SetDepthStencilState(GpuHandle state, uint32_t stencilRef) override;
    void SetRasterizerState(GpuHandle state) override;
    void SetSamplerState(uint32_t stage, GpuHandle state) override;
    void SetTexture(uint32_t stage, GpuHandle texture) override;
    bool SetRenderTargets(const GpuHandle* colour, uint32_t count, GpuHandle depth) override;
    void SetViewport(const GpuViewport& viewport) override;
    void SetScissor(const GpuRect& rect) override;
    void SetConstants(GpuConstantSlot slot, const void* data, size_t bytes) override;

    void ClearRenderTarget(GpuHandle target, const float rgba[4], const GpuRect* rect) override;
    void ClearDepthStencil(GpuHandle target, bool clearDepth, float depth, bool clearStencil, uint8_t stencil,
                           const GpuRect* rect) override;
    bool Draw(const GpuDraw& draw) override;
    void Finish() override;

protected:
    // Shows a finished frame of RGBA8 pixels; the null backend does nothing. False when
    // the frame did not reach the display.
    virtual bool ShowFrame(const uint32_t* pixels, int32_t width, int32_t height, uint32_t syncInterval) = 0;
    // Whether the display lost the frame shown last (a window exposed or resized): it
    // is shown again even when the next frame draws the same.
    virtual bool FrameLost() { return false; }
    // Shows a frame that differs from the one shown last only within the rectangles
    // (disjoint, within the frame): a display that still holds the last frame need take
    // only those. The default shows it whole.
    virtual bool ShowRects(const uint32_t* pixels, int32_t width, int32_t height, const std::vector<GpuRect>& rects,
                           uint32_t syncInterval)
    {
        (void)rects;
        return ShowFrame(pixels, width, height, syncInterval);
    }
    // Whether the display takes the rectangles of the next frame shown in part one by one
    // as they are drawn (PutRect), where it holds the last frame: the rectangles' pixels
    // are then written while they are at hand, and ShowRects shows what was put. The
    // default does not.
    virtual bool TakesRects(int32_t width, int32_t height)
    {
        (void)width;
        (void)height;
        return false;
    }
    // One rectangle of the frame, drawn (pixels are the back buffer's, of the given width).
    virtual void PutRect(const uint32_t* pixels, int32_t width, const GpuRect& rect)
    {
        (void)pixels;
        (void)width;
        (void)rect;
    }

private:
    // Work handed to the device and not done yet, in order: batches of queued draws and
    // clears of textures such work uses. It is done when pixels it makes are wanted (a
    // read-back, a copy, a frame shown) and dropped when what it makes is hidden before
    // anyone looks (a clear of all of the textures it draws into).
    struct PendingWork
    {
        enum class Kind : uint8_t
        {
            Draws,
            Clear,
            ClearDepth
        } kind = Kind::Draws;
        GpuQueuePtr queue;  // Draws
        GpuHandle handle = kGpuNone;
        GpuTexture* texture = nullptr;  // what a clear fills
        bool whole = false;             // a clear of all of it
        bool hasRect = false;
        GpuRect rect;
        float rgba[4] = {};
        bool clearDepth = false, clearStencil = false;
        float depth = 0.0f;
        uint8_t stencil = 0;
    };
    // The current queue's draws become pending work.
    void CloseQueue();
    // Whether pending work or the current queue draws into texture or reads it.
    bool Pending(const GpuTexture* texture) const;
    // Does the pending work in order; draws in the current queue stay there.
    void DoPending();
    // Rasterises the current queue now.
    void RunQueue();
    // Drops the pending work whose every result an overwrite of all of texture, about
    // to be handed over, would hide.
    void ForgetHiddenBy(GpuTexture* texture);
    void Recycle(GpuQueuePtr queue);
    GpuQueuePtr SpareQueue();
    void ClearNow(GpuTexture* target, GpuHandle handle, const float rgba[4], const GpuRect& cut, bool whole);
    void ClearDepthNow(GpuTexture* target, bool clearDepth, float depth, bool clearStencil, uint8_t stencil,
                       const GpuRect& cut, bool whole);
    void ResetBindings();
    // A frame shown in a window that draws what the last one shown drew, from the same
    // textures, is not drawn nor shown again: each draw and clear handed over adds to
    // the frame's record (what it is given, bound objects by handle), and anything
    // whose effect the record does not hold (a texture's pixels written or copied, an
    // object released, work done before the frame is presented) marks it as varying.
    // Notes a draw; answers where its state's part of the record ends (its vertices follow).
    size_t NoteDraw(const GpuDraw& draw, const GpuPipelineState& state, const uint8_t* vertices);
    void NoteBytes(const void* data, size_t bytes);
    template <typename T> void Note(const T& value) { NoteBytes(&value, sizeof value); }
    // Whether the pending work makes all of every texture it draws into from the
    // textures it reads alone: each is cleared or copied onto whole before anything
    // else draws into it or reads it.
    bool PendingMakesWholeFrame() const;
    // A frame shown in a window that differs from the last one shown in a few places is
    // drawn there alone: when it is made, as the renderer makes one, of clears and draws
    // onto frame-sized targets one after another (the room's surface, then the frame
    // target that it is drawn onto pixel for pixel), then the last one copied whole onto
    // the back buffer. DescribeFrame lists the pending work's primitives and clears in
    // order (false when the frame is not of that form); FindDamage matches them with the
    // last frame's, in order, and answers the rectangles that any primitive left without
    // its equal may touch (false when they cover most of the frame); DrawDamage does the
    // pending work within them alone: onto each target, which holds the last frame's
    // pixels, and for the last one onto the back buffer, which holds them; the last
    // target then holds, as its own, the back buffer's pixels (a trade, see TradeCopy).
    struct FrameEntries
    {
        std::vector<GpuPrimEntry> entries;  // tags index draws
        std::vector<uint8_t> bytes;
        std::vector<std::pair<uint32_t, uint32_t>> draws;  // each draw's state in its record
        std::vector<GpuTexture*> stages;                    // the targets in turn; the last is copied
        bool described = false;
        void Clear()
        {
            entries.clear();
            bytes.clear();
            draws.clear();
            stages.clear();
            described = false;
        }
    };
    bool DescribeFrame(const GpuTexture* back);
    bool FindDamage(std::vector<std::vector<GpuRect>>& damage);  // each target's, in turn
    void DrawDamage(GpuTexture* back, const std::vector<std::vector<GpuRect>>& damage);
    // Whether frames are shown (the record is kept only then).
    bool Shows() const { return !IsNull(); }
    bool GatherState(GpuPipelineState& state);
    // Whole unchanged copies that traded pixels instead (see TradeCopy): the textures of
    // m_tradedCopies hold, as their own, the pixels of m_tradeSource, written into them
    // by ResolveTrade when any of these textures is used before a clear of all of a
    // copy hides its pixels.
    bool TradeCopy(GpuTexture* from, GpuTexture* to);
    void ResolveTrade();
    // ResolveTrade when handle is a texture of the pending trade.
    void ResolveTradeOf(GpuHandle handle);
    // Drops a copy from the pending trade, whose own pixels are not wanted any more;
    // false when it is not one.
    bool DropTradedCopy(GpuHandle handle);

    bool m_hasDevice = false;
    uint32_t m_generation = 0;
    GpuResult m_removed = GpuResult::Ok;
    GpuHandle m_backBuffer = kGpuNone;

    GpuPool<GpuTexture, GpuKind::Texture> m_textures;
    GpuPool<GpuBuffer, GpuKind::Buffer> m_buffers;
    GpuPool<GpuBlendDesc, GpuKind::Blend> m_blends;
    GpuPool<GpuDepthStencilDesc, GpuKind::DepthStencil> m_depthStencils;
    GpuPool<GpuRasterizerDesc, GpuKind::Rasterizer> m_rasterizers;
    GpuPool<GpuSamplerDesc, GpuKind::Sampler> m_samplers;

    // Bindings.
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

    GpuQueuePtr m_queue = GpuQueue_Create();
    std::vector<PendingWork> m_pending;
    size_t m_pendingPrims = 0, m_pendingDraws = 0;
    std::vector<GpuQueuePtr> m_spareQueues;
    std::vector<uint8_t> m_frameRecord, m_shownRecord;
    FrameEntries m_frameEntries, m_shownEntries;  // of the frame being drawn, and of the last one shown
    bool m_frameVaries = false;
    bool m_shownWhole = false;  // the last frame shown was a whole frame of its record
    GpuHandle m_tradeSource = kGpuNone;
    std::vector<GpuHandle> m_tradedCopies;
};

}  // namespace host
