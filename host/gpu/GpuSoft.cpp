// The software device's objects, bindings, clears, copies and read-back.
#include "host/gpu/GpuSoft.h"

#include "host/os/System.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// Blocks from this size on are mapped rather than taken from the C heap.
constexpr size_t kGpuMappedBlock = 128 * 1024;
// From this size on (a texture page, a render target) in large pages, made
// present at once: one fault per 2 MiB instead of one per 4 KiB, which the
// decoder or the first clear would otherwise take.
constexpr size_t kGpuLargeBlock = kOsLargePageSize / 2;

// Mapped blocks given back are kept, up to this many bytes, for the next block
// of the same size: a page the process has once written costs nothing to write
// again, while a fresh one costs a fault (on a virtual machine, many times the
// cost of filling the page). Render targets, texture pages and the vertex buffer
// come back in the same sizes whenever a game or a room starts again.
constexpr size_t kGpuKeptBytes = size_t(32) << 20;

struct KeptBlocks
{
    struct Block
    {
        void* p;
        size_t bytes;
        size_t resident;  // pages held when it was given back
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    size_t bytes = 0;
};

// Never destroyed: textures of objects that outlive every other static give
// their blocks back too; what is kept at the end goes with the process.
KeptBlocks& Kept()
{
    static KeptBlocks* kept = new KeptBlocks();
    return *kept;
}

size_t PageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Which pages of a mapped block are held in memory; false when that cannot be told.
bool ResidentPages(void* p, size_t bytes, std::vector<unsigned char>& resident)
{
    resident.assign((bytes + PageSize() - 1) / PageSize(), 0);
    return mincore(p, bytes, resident.data()) == 0;
}

// A kept block reads as zero again, as a fresh one does: the pages it holds are
// cleared, and those it does not hold (never written, or swapped out) are
// dropped, so that they come back zero-filled.
void ClearKeptBlock(void* p, size_t bytes)
{
    const size_t page = PageSize();
    std::vector<unsigned char> resident;
    auto* base = static_cast<unsigned char*>(p);
    if (!ResidentPages(p, bytes, resident)) {
        std::memset(p, 0, bytes);
        return;
    }
    const size_t pages = resident.size();
    size_t i = 0;
    while (i < pages) {
        const bool held = (resident[i] & 1) != 0;
        size_t j = i + 1;
        while (j < pages && ((resident[j] & 1) != 0) == held)
            ++j;
        const size_t from = i * page, to = std::min(j * page, bytes);
        if (held)
            std::memset(base + from, 0, to - from);
        else
            madvise(base + from, to - from, MADV_DONTNEED);
        i = j;
    }
}

}  // namespace

// Set around the making of texture storage that a pending clear will fill
// before anything reads it: a kept block is then handed back as it is, and
// t_keptLeftDirty says so, rather than being zeroed here only to be filled
// again by that clear.
thread_local bool t_keptMayStayDirty = false;
thread_local bool t_keptLeftDirty = false;

void* GpuZeroedAlloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const size_t bytes = count * size;
    if (bytes < kGpuMappedBlock) return std::calloc(count, size);
    void* kept = nullptr;
    {
        // Of the blocks of this size, the one holding the most pages: blocks are
        // made in much the same order every time, and the first ones made (the
        // back buffer, the frame target) are the ones drawn into at once.
        KeptBlocks& k = Kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        auto best = k.blocks.end();
        for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it) {
            if (it->bytes == bytes && (best == k.blocks.end() || it->resident > best->resident)) best = it;
        }
        if (best != k.blocks.end()) {
            kept = best->p;
            k.bytes -= bytes;
            k.blocks.erase(best);
        }
    }
    if (kept != nullptr) {
        if (t_keptMayStayDirty) {
            t_keptLeftDirty = true;
            return kept;
        }
        ClearKeptBlock(kept, bytes);
        return kept;
    }
    if (bytes >= kGpuLargeBlock) return Os_MapLargeBlock(bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void GpuZeroedFree(void* p, size_t count, size_t size)
{
    if (p == nullptr) return;
    const size_t bytes = count * size;
    if (bytes < kGpuMappedBlock) {
        std::free(p);
        return;
    }
    std::vector<unsigned char> pages;
    size_t resident = 0;
    if (ResidentPages(p, bytes, pages)) {
        for (unsigned char held : pages)
            resident += held & 1;
    }
    {
        KeptBlocks& k = Kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.bytes + bytes <= kGpuKeptBytes) {
            k.blocks.push_back({p, bytes, resident});
            k.bytes += bytes;
            return;
        }
    }
    if (bytes >= kGpuLargeBlock)
        Os_UnmapLargeBlock(p, bytes);
    else
        munmap(p, bytes);
}

namespace {

int32_t FullChain(int32_t width, int32_t height)
{
    int32_t levels = 1;
    int32_t size = std::max(width, height);
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

uint32_t BytesPerPixel(GpuFormat format) { return format == GpuFormat::B5G6R5 ? 2 : 4; }

// B5G6R5 to RGBA8 with unorm rounding.
uint32_t Expand565(uint16_t p)
{
    uint32_t b = p & 31, g = (p >> 5) & 63, r = p >> 11;
    r = (r * 255 + 15) / 31;
    g = (g * 255 + 31) / 63;
    b = (b * 255 + 15) / 31;
    return r | (g << 8) | (b << 16) | 0xFF000000u;
}

uint8_t UnitToByte(float v)
{
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lrint(v * 255.0f));
}

// Sets n pixels to value, sixteen bytes a store where the processor has them.
void FillPixels(uint32_t* p, size_t n, uint32_t value)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int32_t>(value));
    for (; i + 16 <= n; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 8), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 12), v);
    }
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
#endif
    for (; i < n; ++i)
        p[i] = value;
}

// Cuts a rectangle (whole area when null) to width x height; false when nothing is left.
bool CutRect(const GpuRect* rect, int32_t width, int32_t height, GpuRect& out)
{
    out = rect ? *rect : GpuRect{0, 0, width, height};
    out.left = std::max(out.left, 0);
    out.top = std::max(out.top, 0);
    out.right = std::min(out.right, width);
    out.bottom = std::min(out.bottom, height);
    return out.left < out.right && out.top < out.bottom;
}

}  // namespace

SoftDevice::SoftDevice() = default;
SoftDevice::~SoftDevice() = default;

bool SoftDevice::CreateDevice()
{
    DestroyDevice();
    m_hasDevice = true;
    m_removed = GpuResult::Ok;
    ++m_generation;
    return true;
}

void SoftDevice::DestroyDevice()
{
    m_tradeSource = kGpuNone;
    m_tradedCopies.clear();
    // Every object goes: the work not done yet is not wanted.
    for (PendingWork& work : m_pending)
        if (work.queue) Recycle(std::move(work.queue));
    m_pending.clear();
    m_pendingPrims = m_pendingDraws = 0;
    GpuQueue_Drop(*m_queue);
    m_frameVaries = false;
    m_shownWhole = false;
    m_textures.Clear();
    m_buffers.Clear();
    m_blends.Clear();
    m_depthStencils.Clear();
    m_rasterizers.Clear();
    m_samplers.Clear();
    m_backBuffer = kGpuNone;
    ResetBindings();
    m_hasDevice = false;
}

void SoftDevice::LoseDevice(GpuResult reason)
{
    if (!m_hasDevice) return;
    DestroyDevice();
    m_removed = reason == GpuResult::Ok ? GpuResult::DeviceRemoved : reason;
}

void SoftDevice::ResetBindings()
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
}

// --- Swap chain ---

bool SoftDevice::CreateSwapChain(int32_t width, int32_t height)
{
    if (!m_hasDevice) return false;
    GpuTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.bind = kGpuBindShaderResource | kGpuBindRenderTarget;
    GpuHandle buffer = CreateTexture(desc);
    if (buffer == kGpuNone) return false;
    if (m_backBuffer != kGpuNone) Release(m_backBuffer);
    m_backBuffer = buffer;
    // The new back buffer holds no frame to draw the next one onto.
    m_shownEntries.Clear();
    m_shownWhole = false;
    return true;
}

bool SoftDevice::ResizeSwapChain(int32_t width, int32_t height) { return CreateSwapChain(width, height); }

GpuResult SoftDevice::Present(uint32_t syncInterval)
{
    if (!m_hasDevice) return m_removed == GpuResult::Ok ? GpuResult::InvalidCall : m_removed;
    GpuTexture* back = m_textures.Get(m_backBuffer);
    if (back == nullptr) return GpuResult::InvalidCall;
    // A frame nobody sees is drawn only when something reads its pixels (or never,
    // when the next frame hides it first).
    if (!Shows()) return GpuResult::Ok;
    CloseQueue();
    const bool whole = !m_frameVaries && PendingMakesWholeFrame();
    const bool same = whole && m_shownWhole && m_frameRecord == m_shownRecord;
    m_frameVaries = false;
    std::vector<std::vector<GpuRect>> damage;
    bool partly = false;
    if (same) {
        // The window shows this frame already, and the textures hold what it makes.
        m_frameRecord.clear();
        m_frameEntries.Clear();
        for (PendingWork& work : m_pending)
            if (work.queue) Recycle(std::move(work.queue));
        m_pending.clear();
        m_pendingPrims = m_pendingDraws = 0;
        if (!FrameLost()) return GpuResult::Ok;
        m_shownWhole = false;
    } else {
        m_frameEntries.described = whole && DescribeFrame(back);
        partly = m_frameEntries.described && m_shownWhole && m_shownEntries.described &&
                 m_shownEntries.stages == m_frameEntries.stages && !back->clearPending && !FrameLost() &&
                 FindDamage(damage);
        if (partly) DrawDamage(back, damage);
        m_shownRecord.swap(m_frameRecord);
        m_frameRecord.clear();
        std::swap(m_shownEntries, m_frameEntries);
        m_frameEntries.Clear();
        // The last draw, one unchanged copy of the frame target onto the whole back
        // buffer, is made by trading pixels (see RunQueue).
        DoPending();
    }
    GpuTexture_Settle(back);
    const bool shown =
        partly ? ShowRects(back->rgba.data(), back->desc.width, back->desc.height, damage.back(), syncInterval)
               : ShowFrame(back->rgba.data(), back->desc.width, back->desc.height, syncInterval);
    // A frame that did not reach the window is shown again next time.
    m_shownWhole = (same || whole) && shown;
    return GpuResult::Ok;
}

namespace {

constexpr size_t kDescribedPrims = 32768;

}  // namespace

bool SoftDevice::DescribeFrame(const GpuTexture* back)
{
    FrameEntries& f = m_frameEntries;
    f.entries.clear();
    f.bytes.clear();
    f.stages.clear();
    if (m_pending.empty()) return false;
    PendingWork& last = m_pending.back();
    if (last.kind != PendingWork::Kind::Draws || !last.whole || last.texture != back) return false;
    GpuTexture* surface = GpuQueue_WholeCopyOnto(*last.queue, back);
    if (surface == nullptr || surface == back) return false;
    const GpuHandle surfaceHandle = m_textures.HandleOf(surface);
    if (surfaceHandle == kGpuNone) return false;
    // Any trade under way is of the frame target and the back buffer.
    for (GpuHandle handle : m_tradedCopies)
        if (handle != surfaceHandle) return false;
    if (m_tradeSource != kGpuNone && m_tradeSource != m_backBuffer) return false;
    auto like = [&](const GpuTexture* t) {
        return t->desc.format == GpuFormat::RGBA8 && t->levels.size() == 1 &&
               t->rgba.size() >= static_cast<size_t>(t->desc.width) * static_cast<size_t>(t->desc.height) &&
               (t != surface || (t->rgba.size() == back->rgba.size() && t->desc.width == back->desc.width &&
                                 t->desc.height == back->desc.height));
    };
    auto isStage = [&](const GpuTexture* t) { return std::find(f.stages.begin(), f.stages.end(), t) != f.stages.end(); };
    // Each target in turn, each drawn once: a stage's target other than the last holds
    // the last frame's pixels where the damage leaves them, drawn in the same place.
    auto enter = [&](GpuTexture* t) {
        if (!f.stages.empty() && f.stages.back() == t) return true;
        if (isStage(t) || t == back || !like(t)) return false;
        if (t != surface) {
            const GpuHandle handle = m_textures.HandleOf(t);
            if (handle == kGpuNone || handle == m_tradeSource || t->clearPending ||
                std::find(m_tradedCopies.begin(), m_tradedCopies.end(), handle) != m_tradedCopies.end())
                return false;
        }
        f.stages.push_back(t);
        return true;
    };
    for (size_t i = 0; i + 1 < m_pending.size(); ++i) {
        PendingWork& work = m_pending[i];
        if (work.kind == PendingWork::Kind::ClearDepth) {
            // Done as it is: no draw of the frame tests it (it would be drawn into).
            if (!work.whole) return false;
            continue;
        }
        if (work.kind == PendingWork::Kind::Clear) {
            if (!enter(work.texture)) return false;
            GpuPrimEntry entry;
            entry.at = static_cast<uint32_t>(f.bytes.size());
            entry.box = work.rect;
            auto put = [&](const void* p, size_t n) {
                f.bytes.insert(f.bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
            };
            f.bytes.push_back(0xFF);  // no primitive's first byte
            put(&work.handle, sizeof work.handle);
            put(work.rgba, sizeof work.rgba);
            put(&work.rect, sizeof work.rect);
            entry.size = static_cast<uint32_t>(f.bytes.size() - entry.at);
            entry.stage = static_cast<uint32_t>(f.stages.size() - 1);
            f.entries.push_back(entry);
            continue;
        }
        const auto& written = GpuQueue_Written(*work.queue);
        if (written.size() != 1 || !enter(const_cast<GpuTexture*>(written[0]))) return false;
        // An earlier target is read texel by texel in place: its damage reaches the
        // pixels that read it.
        for (const GpuTexture* t : GpuQueue_Read(*work.queue))
            if (t == back || t == written[0] || (isStage(t) && !GpuQueue_ReadsInPlace(*work.queue, t)))
                return false;
        const size_t first = f.entries.size();
        if (!GpuQueue_Describe(*work.queue, f.entries, f.bytes)) return false;
        // A frame of very many primitives is drawn whole: its list would take more
        // memory than drawing it saves time.
        if (f.entries.size() > kDescribedPrims) return false;
        for (size_t k = first; k < f.entries.size(); ++k)
            f.entries[k].stage = static_cast<uint32_t>(f.stages.size() - 1);
    }
    if (f.stages.empty() || f.stages.back() != surface) return false;
    // What a stage reads is never a later one.
    for (size_t i = 0; i + 1 < m_pending.size(); ++i) {
        const PendingWork& work = m_pending[i];
        if (work.kind != PendingWork::Kind::Draws) continue;
        const auto& written = GpuQueue_Written(*work.queue);
        const auto at = std::find(f.stages.begin(), f.stages.end(), written[0]);
        for (const GpuTexture* t : GpuQueue_Read(*work.queue)) {
            const auto read = std::find(f.stages.begin(), f.stages.end(), t);
            if (read != f.stages.end() && read >= at) return false;
        }
    }
    return true;
}

bool SoftDevice::FindDamage(std::vector<std::vector<GpuRect>>& damage)
{
    const FrameEntries& was = m_shownEntries;
    const FrameEntries& now = m_frameEntries;
    // Draws compared once for each pair of them met in turn.
    uint32_t lastWas = kGpuNoTag, lastNow = kGpuNoTag;
    bool lastSame = false;
    auto sameDraw = [&](uint32_t a, uint32_t b) {
        if (a == kGpuNoTag || b == kGpuNoTag) return a == b;
        if (a == lastWas && b == lastNow) return lastSame;
        const auto [wa, wb] = was.draws[a];
        const auto [na, nb] = now.draws[b];
        lastWas = a;
        lastNow = b;
        lastSame = wb - wa == nb - na && std::memcmp(m_shownRecord.data() + wa, m_frameRecord.data() + na, wb - wa) == 0;
        return lastSame;
    };
    auto same = [&](size_t i, size_t j) {
        const GpuPrimEntry& a = was.entries[i];
        const GpuPrimEntry& b = now.entries[j];
        return a.stage == b.stage && a.size == b.size &&
               std::memcmp(was.bytes.data() + a.at, now.bytes.data() + b.at, a.size) == 0 && sameDraw(a.tag, b.tag);
    };
    // The damage is gathered on a grid of tiles of each target, of 8 pixels: finer, the
    // rectangles grow too many; coarser, the room surface's damage, reaching the frame
    // enlarged and widened by a pixel or two, takes whole tiles more on every side.
    constexpr int32_t kTile = 8;
    struct Grid
    {
        int32_t width, height, columns, rows;
        std::vector<uint8_t> tiles;
    };
    std::vector<Grid> grids;
    for (const GpuTexture* t : now.stages) {
        Grid g{t->desc.width, t->desc.height, (t->desc.width + kTile - 1) / kTile, (t->desc.height + kTile - 1) / kTile,
               {}};
        g.tiles.assign(static_cast<size_t>(g.columns) * static_cast<size_t>(g.rows), 0);
        grids.push_back(std::move(g));
    }
    auto markIn = [&](Grid& g, const GpuRect& box) {
        if (box.left >= box.right || box.top >= box.bottom) return;
        const int32_t x0 = std::clamp(box.left, 0, g.width) / kTile;
        const int32_t x1 = (std::clamp(box.right, 0, g.width) + kTile - 1) / kTile;
        const int32_t y0 = std::clamp(box.top, 0, g.height) / kTile;
        const int32_t y1 = (std::clamp(box.bottom, 0, g.height) + kTile - 1) / kTile;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                g.tiles[static_cast<size_t>(y) * static_cast<size_t>(g.columns) + static_cast<size_t>(x)] = 1;
    };
    // What each target's changed primitives may touch, then what reads that.
    std::vector<std::vector<GpuRect>> boxes(now.stages.size());
    auto mark = [&](const GpuPrimEntry& e) {
        if (e.box.left < e.box.right && e.box.top < e.box.bottom) boxes[e.stage].push_back(e.box);
    };
    // An order-keeping match, greedy: an entry without its equal a few places on in the
    // other list is taken as changed. Every pixel outside the damage then sees the same
    // primitives, in the same order, in both frames.
    constexpr size_t kLookAhead = 8;
    size_t i = 0, j = 0;
    const size_t n = was.entries.size(), m = now.entries.size();
    while (i < n && j < m) {
        if (same(i, j)) {
            ++i;
            ++j;
            continue;
        }
        size_t skip = 0;
        bool inNow = false, inWas = false;
        for (size_t k = 1; k <= kLookAhead && !inNow && !inWas; ++k) {
            if (j + k < m && same(i, j + k)) {
                inNow = true;
                skip = k;
            } else if (i + k < n && same(i + k, j)) {
                inWas = true;
                skip = k;
            }
        }
        if (inNow) {
            for (size_t k = 0; k < skip; ++k)
                mark(now.entries[j + k]);
            j += skip;
        } else if (inWas) {
            for (size_t k = 0; k < skip; ++k)
                mark(was.entries[i + k]);
            i += skip;
        } else {
            mark(was.entries[i++]);
            mark(now.entries[j++]);
        }
    }
    for (; i < n; ++i)
        mark(was.entries[i]);
    for (; j < m; ++j)
        mark(now.entries[j]);
    // Runs of marked tiles along each row of them, a run carried down while the row
    // below has the same one: disjoint rectangles.
    auto gather = [&](const Grid& g, std::vector<GpuRect>& out, size_t& marked) {
        out.clear();
        marked = 0;
        std::vector<size_t> open, next;  // rectangles ending on the row above
        for (int32_t y = 0; y < g.rows; ++y) {
            next.clear();
            const uint8_t* row = &g.tiles[static_cast<size_t>(y) * static_cast<size_t>(g.columns)];
            for (int32_t x = 0; x < g.columns;) {
                if (!row[x]) {
                    ++x;
                    continue;
                }
                int32_t end = x;
                while (end < g.columns && row[end])
                    ++end;
                marked += static_cast<size_t>(end - x);
                const GpuRect run{x * kTile, y * kTile, std::min(end * kTile, g.width),
                                  std::min((y + 1) * kTile, g.height)};
                bool carried = false;
                for (size_t r : open) {
                    if (out[r].left == run.left && out[r].right == run.right) {
                        out[r].bottom = run.bottom;
                        next.push_back(r);
                        carried = true;
                        break;
                    }
                }
                if (!carried) {
                    next.push_back(out.size());
                    out.push_back(run);
                }
                x = end;
            }
            open.swap(next);
        }
    };
    // In turn, each target's damage reaches the later targets' pixels that read it.
    damage.assign(now.stages.size(), {});
    for (size_t s = 0; s < now.stages.size(); ++s) {
        for (const GpuRect& box : boxes[s])
            markIn(grids[s], box);
        size_t marked = 0;
        gather(grids[s], damage[s], marked);
        // Drawn whole, a frame mostly changed costs less than drawn in pieces.
        if (marked * 2 > grids[s].tiles.size() || damage[s].size() > 64) return false;
        if (boxes[s].empty()) continue;
        for (size_t w = 0; w + 1 < m_pending.size(); ++w) {
            const PendingWork& work = m_pending[w];
            if (work.kind != PendingWork::Kind::Draws) continue;
            const auto& read = GpuQueue_Read(*work.queue);
            if (std::find(read.begin(), read.end(), now.stages[s]) == read.end()) continue;
            const auto at = std::find(now.stages.begin(), now.stages.end(), GpuQueue_Written(*work.queue)[0]);
            std::vector<GpuRect>& into = boxes[static_cast<size_t>(at - now.stages.begin())];
            for (const GpuRect& box : boxes[s])
                GpuQueue_ReachOf(*work.queue, now.stages[s], box, into);
        }
    }
    return true;
}

void SoftDevice::DrawDamage(GpuTexture* back, const std::vector<std::vector<GpuRect>>& damages)
{
    const std::vector<GpuTexture*>& stages = m_frameEntries.stages;
    GpuTexture* surface = stages.back();
    const GpuHandle surfaceHandle = m_textures.HandleOf(surface);
    // The last target's work lands on the back buffer, which holds its last pixels.
    auto onto = [&](GpuTexture* t) { return t == surface ? back : t; };
    auto damageOf = [&](const GpuTexture* t) -> const std::vector<GpuRect>& {
        return damages[static_cast<size_t>(std::find(stages.begin(), stages.end(), t) - stages.begin())];
    };
    // Does work i within the rectangles of its target.
    auto within = [&](size_t i, const std::vector<GpuRect>& damage) {
        PendingWork& work = m_pending[i];
        if (work.kind == PendingWork::Kind::Clear) {
            // A clear that the next draw hides, pixel for pixel, is not written.
            const PendingWork& next = m_pending[i + 1];
            if (next.kind == PendingWork::Kind::Draws && GpuQueue_HidesWholeTarget(*next.queue) == work.texture)
                return;
            GpuTexture* into = onto(work.texture);
            const size_t width = static_cast<size_t>(into->desc.width);
            const uint32_t value = UnitToByte(work.rgba[0]) | (UnitToByte(work.rgba[1]) << 8) |
                                   (UnitToByte(work.rgba[2]) << 16) |
                                   (static_cast<uint32_t>(UnitToByte(work.rgba[3])) << 24);
            for (const GpuRect& r : damage) {
                const int32_t left = std::max(r.left, work.rect.left), right = std::min(r.right, work.rect.right);
                const int32_t top = std::max(r.top, work.rect.top), bottom = std::min(r.bottom, work.rect.bottom);
                if (left >= right) continue;
                for (int32_t y = top; y < bottom; ++y)
                    FillPixels(&into->rgba[static_cast<size_t>(y) * width + static_cast<size_t>(left)],
                               static_cast<size_t>(right - left), value);
            }
        } else if (work.kind == PendingWork::Kind::Draws) {
            const GpuTexture* target = GpuQueue_Written(*work.queue)[0];
            GpuQueue_RunWithin(*work.queue, onto(const_cast<GpuTexture*>(target)), damage);
        }
    };
    auto targetOf = [&](const PendingWork& work) -> const GpuTexture* {
        return work.kind == PendingWork::Kind::Draws ? GpuQueue_Written(*work.queue)[0] : work.texture;
    };
    auto lands = [&](const PendingWork& work) {
        return work.kind != PendingWork::Kind::ClearDepth && targetOf(work) == surface;
    };
    // Where the display takes the rectangles as they are drawn, the last target's work
    // is done one rectangle at a time, each handed over while its pixels are at hand.
    const bool put = TakesRects(back->desc.width, back->desc.height);
    for (size_t i = 0; i + 1 < m_pending.size(); ++i) {
        PendingWork& work = m_pending[i];
        if (work.kind == PendingWork::Kind::ClearDepth) {
            ClearDepthNow(work.texture, work.clearDepth, work.depth, work.clearStencil, work.stencil, work.rect,
                          !work.hasRect);
            continue;
        }
        if (put && lands(work)) continue;
        within(i, damageOf(targetOf(work)));
    }
    if (put) {
        // The stages come in turn: the last one's work follows all the others'.
        std::vector<GpuRect> one(1);
        for (const GpuRect& r : damageOf(surface)) {
            one[0] = r;
            for (size_t i = 0; i + 1 < m_pending.size(); ++i)
                if (lands(m_pending[i])) within(i, one);
            PutRect(back->rgba.data(), back->desc.width, r);
        }
    }
    for (PendingWork& work : m_pending)
        if (work.queue) Recycle(std::move(work.queue));
    m_pending.clear();
    m_pendingPrims = m_pendingDraws = 0;
    // The frame target's pixels are those of the back buffer now.
    m_tradeSource = m_backBuffer;
    m_tradedCopies.assign(1, surfaceHandle);
    surface->clearPending = false;
    surface->clearFromRow = 0;
}

// A copy of all of one texture onto all of another, the only draw queued, is made by
// trading their pixels: `to` takes those of `from`, and from's own pixels are then
// to's, until something uses either (ResolveTrade) or a clear of all of `from` hides
// them. A chain of such copies (the room's surface onto the frame target, the frame
// target onto the back buffer) moves one set of pixels along and copies nothing.
bool SoftDevice::TradeCopy(GpuTexture* from, GpuTexture* to)
{
    if (from->desc.format != GpuFormat::RGBA8 || to->desc.format != GpuFormat::RGBA8 || from->levels.size() != 1 ||
        to->levels.size() != 1 || from->rgba.size() != to->rgba.size())
        return false;
    const GpuHandle fromHandle = m_textures.HandleOf(from), toHandle = m_textures.HandleOf(to);
    if (fromHandle == kGpuNone || toHandle == kGpuNone) return false;
    if (m_tradeSource != kGpuNone && m_tradeSource != fromHandle) ResolveTrade();
    // The copy hides all of to's pixels, its own ones from an earlier trade too.
    DropTradedCopy(toHandle);
    if (!GpuQueue_DropHiddenBy(*m_queue, to)) return false;
    GpuTexture_Settle(from);
    from->rgba.swap(to->rgba);
    to->clearPending = false;
    to->clearFromRow = 0;
    m_tradeSource = toHandle;
    m_tradedCopies.push_back(fromHandle);
    return true;
}

void SoftDevice::ResolveTrade()
{
    if (m_tradeSource == kGpuNone) return;
    const GpuTexture* source = m_textures.Get(m_tradeSource);
    for (GpuHandle handle : m_tradedCopies) {
        GpuTexture* copy = m_textures.Get(handle);
        if (source != nullptr && copy != nullptr && copy->rgba.size() == source->rgba.size()) {
            std::copy(source->rgba.begin(), source->rgba.end(), copy->rgba.begin());
            copy->clearPending = false;
            copy->clearFromRow = 0;
        }
    }
    m_tradeSource = kGpuNone;
    m_tradedCopies.clear();
}

void SoftDevice::ResolveTradeOf(GpuHandle handle)
{
    if (m_tradeSource == kGpuNone) return;
    if (handle == m_tradeSource ||
        std::find(m_tradedCopies.begin(), m_tradedCopies.end(), handle) != m_tradedCopies.end())
        ResolveTrade();
}

bool SoftDevice::DropTradedCopy(GpuHandle handle)
{
    auto at = std::find(m_tradedCopies.begin(), m_tradedCopies.end(), handle);
    if (at == m_tradedCopies.end()) return false;
    m_tradedCopies.erase(at);
    if (m_tradedCopies.empty()) m_tradeSource = kGpuNone;
    return true;
}

// --- Textures ---

namespace {

bool ValidTextureDesc(const GpuTextureDesc& desc)
{
    if (desc.width < 1 || desc.height < 1 || desc.width > kGpuMaxTextureSize || desc.height > kGpuMaxTextureSize)
        return false;
    if (desc.mipLevels < 1 || desc.mipLevels > FullChain(desc.width, desc.height)) return false;
    const uint32_t known = kGpuBindShaderResource | kGpuBindRenderTarget | kGpuBindDepthStencil;
    if (desc.bind == 0 || (desc.bind & ~known) != 0) return false;
    switch (desc.format) {
    case GpuFormat::RGBA8:
        return (desc.bind & kGpuBindDepthStencil) == 0;
    case GpuFormat::B5G6R5:
        return desc.bind == kGpuBindShaderResource;
    case GpuFormat::D24S8:
        return desc.bind == kGpuBindDepthStencil && desc.mipLevels == 1;
    default:
        return false;
    }
}

}  // namespace

GpuHandle SoftDevice::CreateTexture(const GpuTextureDesc& desc)
{
    if (!m_hasDevice || !ValidTextureDesc(desc)) return kGpuNone;
    GpuTexture texture;
    texture.desc = desc;
    size_t total = 0;
    int32_t w = desc.width, h = desc.height;
    for (int32_t i = 0; i < desc.mipLevels; ++i) {
        texture.levels.push_back(GpuLevel{w, h, total});
        total += static_cast<size_t>(w) * static_cast<size_t>(h);
        w = std::max(w >> 1, 1);
        h = std::max(h >> 1, 1);
    }
    if (desc.format == GpuFormat::B5G6R5) {
        texture.packed.resize(total);
        texture.rgba.assign(total, 0xFF000000u);
    } else if (desc.mipLevels == 1) {
        // A recycled block left as it was reads as zero all the same: the
        // pending clear fills it before anything reads or draws into it, and a
        // target's first clear replaces that fill rather than following it.
        t_keptMayStayDirty = true;
        t_keptLeftDirty = false;
        try {
            texture.rgba.resize(total);
        }
        catch (...) {
            t_keptMayStayDirty = false;
            throw;
        }
        t_keptMayStayDirty = false;
        if (t_keptLeftDirty) {
            texture.clearPending = true;
            texture.clearValue = 0;
        }
    } else {
        texture.rgba.resize(total);
    }
    if (desc.format == GpuFormat::D24S8) texture.stencil.resize(total);
    return m_textures.Add(std::move(texture));
}

GpuHandle SoftDevice::CreateTextureFrom(const GpuTextureDesc& desc, GpuTexels&& texels)
{
    GpuTexels taken = std::move(texels);
    if (!m_hasDevice || !ValidTextureDesc(desc) || desc.mipLevels != 1 || desc.format != GpuFormat::RGBA8 ||
        desc.width != taken.width || desc.height != taken.height ||
        taken.pixels.size() != static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height))
        return kGpuNone;
    // The texels become the texture's own: nothing is copied, and the pages they
    // lie in were touched where they were written, not here.
    GpuTexture texture;
    texture.desc = desc;
    texture.levels.push_back(GpuLevel{desc.width, desc.height, 0});
    texture.rgba = std::move(taken.pixels);
    return m_textures.Add(std::move(texture));
}

bool SoftDevice::GetTextureDesc(GpuHandle handle, GpuTextureDesc& desc) const
{
    const GpuTexture* texture = m_textures.Get(handle);
    if (texture == nullptr) return false;
    desc = texture->desc;
    return true;
}

bool SoftDevice::UpdateTexture(GpuHandle handle, uint32_t mip, const GpuRect* region, const void* pixels,
                               uint32_t rowPitch)
{
    GpuTexture* texture = m_textures.Get(handle);
    if (texture == nullptr || pixels == nullptr || mip >= texture->levels.size()) return false;
    if (texture->desc.format == GpuFormat::D24S8) return false;
    if (Pending(texture)) Finish();
    m_frameVaries = true;
    ResolveTradeOf(handle);
    const GpuLevel& level = texture->levels[mip];
    GpuRect want = region ? *region : GpuRect{0, 0, level.width, level.height};
    GpuRect cut;
    if (!CutRect(&want, level.width, level.height, cut)) return true;
    const uint32_t bpp = BytesPerPixel(texture->desc.format);
    if (rowPitch < static_cast<uint32_t>(want.right - want.left) * bpp) return false;
    // A pending clear of the first level is never seen where this update writes
    // whole rows from the first row it still covers on: all of the level at once,
    // or an image band by band from the top.
    if (mip == 0 && texture->clearPending && cut.left == 0 && cut.right == level.width &&
        cut.top <= texture->clearFromRow && cut.bottom > texture->clearFromRow) {
        texture->clearFromRow = cut.bottom;
        if (cut.bottom >= level.height) {
            texture->clearPending = false;
            texture->clearFromRow = 0;
        }
    }
    if (!(mip == 0 && texture->clearPending && cut.bottom <= texture->clearFromRow)) GpuTexture_Settle(texture);
    const auto* src = static_cast<const uint8_t*>(pixels);
    for (int32_t y = cut.top; y < cut.bottom; ++y) {
        const uint8_t* row =
            src + static_cast<size_t>(y - want.top) * rowPitch + static_cast<size_t>(cut.left - want.left) * bpp;
        size_t at = level.offset + static_cast<size_t>(y) * level.width + cut.left;
        size_t count = static_cast<size_t>(cut.right - cut.left);
        if (texture->desc.format == GpuFormat::RGBA8) {
            std::memcpy(&texture->rgba[at], row, count * 4);
        } else {
            std::memcpy(&texture->packed[at], row, count * 2);
            for (size_t i = 0; i < count; ++i)
                texture->rgba[at + i] = Expand565(texture->packed[at + i]);
        }
    }
    return true;
}

bool SoftDevice::CopyTexture(GpuHandle dstHandle, int32_t dstX, int32_t dstY, GpuHandle srcHandle,
                             const GpuRect* srcRect)
{
    GpuTexture* dst = m_textures.Get(dstHandle);
    GpuTexture* src = m_textures.Get(srcHandle);
    if (dst == nullptr || src == nullptr || dst->desc.format != src->desc.format) return false;
    if (Pending(dst) || Pending(src)) Finish();
    m_frameVaries = true;
    ResolveTradeOf(dstHandle);
    ResolveTradeOf(srcHandle);
    GpuTexture_Settle(src);
    GpuTexture_Settle(dst);
    GpuRect from;
    if (!CutRect(srcRect, src->desc.width, src->desc.height, from)) return true;
    // Cut the destination too, moving the source rectangle with it.
    int32_t x0 = dstX + (from.left - (srcRect ? srcRect->left : 0));
    int32_t y0 = dstY + (from.top - (srcRect ? srcRect->top : 0));
    int32_t w = from.right - from.left, h = from.bottom - from.top;
    if (x0 < 0) {
        from.left -= x0;
        w += x0;
        x0 = 0;
    }
    if (y0 < 0) {
        from.top -= y0;
        h += y0;
        y0 = 0;
    }
    w = std::min(w, dst->desc.width - x0);
    h = std::min(h, dst->desc.height - y0);
    if (w <= 0 || h <= 0) return true;
    const size_t sw = static_cast<size_t>(src->desc.width), dw = static_cast<size_t>(dst->desc.width);
    // Rows are copied through a temporary so that a texture may be copied onto itself.
    std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
    std::vector<uint16_t> packedRows(dst->packed.empty() ? 0 : rows.size());
    std::vector<uint8_t> stencilRows(dst->stencil.empty() ? 0 : rows.size());
    for (int32_t y = 0; y < h; ++y) {
        size_t s = (from.top + y) * sw + from.left, t = static_cast<size_t>(y) * w;
        std::copy_n(&src->rgba[s], w, &rows[t]);
        if (!packedRows.empty()) std::copy_n(&src->packed[s], w, &packedRows[t]);
        if (!stencilRows.empty()) std::copy_n(&src->stencil[s], w, &stencilRows[t]);
    }
    for (int32_t y = 0; y < h; ++y) {
        size_t d = (y0 + y) * dw + x0, t = static_cast<size_t>(y) * w;
        std::copy_n(&rows[t], w, &dst->rgba[d]);
        if (!packedRows.empty()) std::copy_n(&packedRows[t], w, &dst->packed[d]);
        if (!stencilRows.empty()) std::copy_n(&stencilRows[t], w, &dst->stencil[d]);
    }
    return true;
}

bool SoftDevice::ReadTexture(GpuHandle handle, uint32_t mip, const GpuRect& region, void* pixels, uint32_t rowPitch)
{
    GpuTexture* texture = m_textures.Get(handle);
    if (texture == nullptr || pixels == nullptr || mip >= texture->levels.size()) return false;
    if (texture->desc.format == GpuFormat::D24S8) return false;
    const GpuLevel& level = texture->levels[mip];
    if (region.left < 0 || region.top < 0 || region.right > level.width || region.bottom > level.height ||
        region.left >= region.right || region.top >= region.bottom)
        return false;
    const uint32_t bpp = BytesPerPixel(texture->desc.format);
    const size_t count = static_cast<size_t>(region.right - region.left);
    if (rowPitch < count * bpp) return false;
    if (Pending(texture)) Finish();
    ResolveTradeOf(handle);
    GpuTexture_Settle(texture);
    auto* out = static_cast<uint8_t*>(pixels);
    for (int32_t y = region.top; y < region.bottom; ++y) {
        size_t at = level.offset + static_cast<size_t>(y) * level.width + region.left;
        uint8_t* row = out + static_cast<size_t>(y - region.top) * rowPitch;
        if (bpp == 4)
            std::memcpy(row, &texture->rgba[at], count * 4);
        else
            std::memcpy(row, &texture->packed[at], count * 2);
    }
    return true;
}

// --- Buffers ---

GpuHandle SoftDevice::CreateBuffer(uint32_t byteSize)
{
    if (!m_hasDevice || byteSize == 0) return kGpuNone;
    GpuBuffer buffer;
    buffer.bytes.resize(byteSize);
    return m_buffers.Add(std::move(buffer));
}

uint32_t SoftDevice::BufferSize(GpuHandle handle) const
{
    const GpuBuffer* buffer = m_buffers.Get(handle);
    return buffer ? static_cast<uint32_t>(buffer->bytes.size()) : 0;
}

bool SoftDevice::UpdateBuffer(GpuHandle handle, uint32_t offset, const void* data, uint32_t bytes)
{
    GpuBuffer* buffer = m_buffers.Get(handle);
    if (buffer == nullptr || (data == nullptr && bytes != 0)) return false;
    if (offset > buffer->bytes.size() || bytes > buffer->bytes.size() - offset) return false;
    // Queued draws are not drawn first: their vertices went through the vertex stage
    // when they were queued, and nothing queued reads a buffer again. A batch of draws
    // thus reaches the rasteriser as a whole frame at once, not draw by draw.
    if (bytes != 0) std::memcpy(buffer->bytes.data() + offset, data, bytes);
    return true;
}

void* SoftDevice::MapBuffer(GpuHandle handle)
{
    GpuBuffer* buffer = m_buffers.Get(handle);
    if (buffer == nullptr) return nullptr;
    // Nothing queued reads the buffer (see UpdateBuffer).
    return buffer->bytes.data();
}

// --- State objects ---

GpuHandle SoftDevice::CreateBlendState(const GpuBlendDesc& desc)
{
    return m_hasDevice ? m_blends.Add(GpuBlendDesc(desc)) : kGpuNone;
}

GpuHandle SoftDevice::CreateDepthStencilState(const GpuDepthStencilDesc& desc)
{
    return m_hasDevice ? m_depthStencils.Add(GpuDepthStencilDesc(desc)) : kGpuNone;
}

GpuHandle SoftDevice::CreateRasterizerState(const GpuRasterizerDesc& desc)
{
    return m_hasDevice ? m_rasterizers.Add(GpuRasterizerDesc(desc)) : kGpuNone;
}

GpuHandle SoftDevice::CreateSamplerState(const GpuSamplerDesc& desc)
{
    return m_hasDevice ? m_samplers.Add(GpuSamplerDesc(desc)) : kGpuNone;
}

void SoftDevice::Release(GpuHandle object)
{
    if (object == kGpuNone) return;
    // Pending work that uses a texture is done before it goes; nothing pending holds
    // any other kind of object (a draw keeps copies of its states, and its vertices
    // went through the vertex stage when it was handed over).
    if (const GpuTexture* texture = m_textures.Get(object)) {
        if (Pending(texture)) Finish();
        // Its handle may name another texture later.
        m_frameVaries = true;
    }
    if (!DropTradedCopy(object)) ResolveTradeOf(object);
    if (object == m_backBuffer) m_backBuffer = kGpuNone;
    m_textures.Remove(object) || m_buffers.Remove(object) || m_blends.Remove(object) ||
        m_depthStencils.Remove(object) || m_rasterizers.Remove(object) || m_samplers.Remove(object);
}

// --- Bindings ---

void SoftDevice::SetBlendState(GpuHandle state, const float blendFactor[4])
{
    m_blend = state;
    for (int i = 0; i < 4; ++i)
        m_blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
}

void SoftDevice::SetDepthStencilState(GpuHandle state, uint32_t stencilRef)
{
    m_depthStencil = state;
    m_stencilRef = stencilRef;
}

void SoftDevice::SetRasterizerState(GpuHandle state) { m_rasterizer = state; }

void SoftDevice::SetSamplerState(uint32_t stage, GpuHandle state)
{
    if (stage < kGpuTextureStages) m_samplerStage[stage] = state;
}

void SoftDevice::SetTexture(uint32_t stage, GpuHandle texture)
{
    if (stage < kGpuTextureStages) m_textureStage[stage] = texture;
}

bool SoftDevice::SetRenderTargets(const GpuHandle* colour, uint32_t count, GpuHandle depth)
{
    if (count > kGpuMaxRenderTargets || (count > 0 && colour == nullptr)) return false;
    int32_t width = -1, height = -1;
    auto sameSize = [&](const GpuTexture* t) {
        if (width < 0) {
            width = t->desc.width;
            height = t->desc.height;
            return true;
        }
        return t->desc.width == width && t->desc.height == height;
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (colour[i] == kGpuNone) continue;
        const GpuTexture* t = m_textures.Get(colour[i]);
        if (t == nullptr || !(t->desc.bind & kGpuBindRenderTarget) || !sameSize(t)) return false;
    }
    if (depth != kGpuNone) {
        const GpuTexture* t = m_textures.Get(depth);
        if (t == nullptr || !(t->desc.bind & kGpuBindDepthStencil) || !sameSize(t)) return false;
    }
    std::fill(std::begin(m_colour), std::end(m_colour), kGpuNone);
    for (uint32_t i = 0; i < count; ++i)
        m_colour[i] = colour[i];
    m_colourCount = count;
    m_depth = depth;
    return true;
}

void SoftDevice::SetViewport(const GpuViewport& viewport) { m_viewport = viewport; }

void SoftDevice::SetScissor(const GpuRect& rect) { m_scissor = rect; }

void SoftDevice::SetConstants(GpuConstantSlot slot, const void* data, size_t bytes)
{
    if (data == nullptr) return;
    void* to = nullptr;
    size_t size = 0;
    switch (slot) {
    case GpuConstantSlot::Matrices:
        to = &m_matrices;
        size = sizeof(m_matrices);
        break;
    case GpuConstantSlot::Switches:
        to = &m_switches;
        size = sizeof(m_switches);
        break;
    case GpuConstantSlot::Lights:
        to = &m_lights;
        size = sizeof(m_lights);
        break;
    case GpuConstantSlot::PixelFog:
        to = &m_pixel;
        size = sizeof(m_pixel);
        break;
    default:
        return;
    }
    std::memcpy(to, data, std::min(bytes, size));
}

// --- Drawing ---

void SoftDevice::ClearRenderTarget(GpuHandle handle, const float rgba[4], const GpuRect* rect)
{
    GpuTexture* target = m_textures.Get(handle);
    if (target == nullptr || rgba == nullptr || !(target->desc.bind & kGpuBindRenderTarget)) return;
    GpuRect cut;
    if (!CutRect(rect, target->desc.width, target->desc.height, cut)) return;
    const bool whole =
        cut.left == 0 && cut.top == 0 && cut.right == target->desc.width && cut.bottom == target->desc.height;
    // Pending work that the clear would hide entirely need not be done.
    CloseQueue();
    if (whole) ForgetHiddenBy(target);
    if (Shows()) {
        // The frame's record holds its clears (which stay pending until it is shown).
        Note(uint8_t{1});
        Note(handle);
        Note(cut);
        NoteBytes(rgba, 4 * sizeof(float));
    } else if (!Pending(target)) {
        ClearNow(target, handle, rgba, cut, whole);
        return;
    }
    CloseQueue();
    PendingWork& work = m_pending.emplace_back();
    work.kind = PendingWork::Kind::Clear;
    work.handle = handle;
    work.texture = target;
    work.whole = whole;
    work.rect = cut;
    std::copy(rgba, rgba + 4, work.rgba);
}

void SoftDevice::ClearNow(GpuTexture* target, GpuHandle handle, const float rgba[4], const GpuRect& cut, bool whole)
{
    // A traded copy's own pixels: a clear of all of it hides them.
    if (!whole || !DropTradedCopy(handle)) ResolveTradeOf(handle);
    uint32_t value = UnitToByte(rgba[0]) | (UnitToByte(rgba[1]) << 8) | (UnitToByte(rgba[2]) << 16) |
                     (static_cast<uint32_t>(UnitToByte(rgba[3])) << 24);
    if (whole) {
        // The whole target: written when it is next drawn into, read or shown.
        // A new target's first clear then costs nothing, and a target cleared
        // again before anything used it is filled once.
        target->clearPending = true;
        target->clearValue = value;
        target->clearFromRow = 0;
        return;
    }
    GpuTexture_Settle(target);
    const size_t width = static_cast<size_t>(target->desc.width);
    if (cut.left == 0 && cut.right == target->desc.width) {
        // Whole rows lie end to end: one run.
        FillPixels(&target->rgba[static_cast<size_t>(cut.top) * width],
                   static_cast<size_t>(cut.bottom - cut.top) * width, value);
        return;
    }
    for (int32_t y = cut.top; y < cut.bottom; ++y)
        FillPixels(&target->rgba[static_cast<size_t>(y) * width + cut.left], static_cast<size_t>(cut.right - cut.left),
                   value);
}

void SoftDevice::ClearDepthStencil(GpuHandle handle, bool clearDepth, float depth, bool clearStencil, uint8_t stencil,
                                   const GpuRect* rect)
{
    GpuTexture* target = m_textures.Get(handle);
    if (target == nullptr || target->desc.format != GpuFormat::D24S8) return;
    GpuRect cut;
    if (!CutRect(rect, target->desc.width, target->desc.height, cut)) return;
    const bool whole =
        cut.left == 0 && cut.top == 0 && cut.right == target->desc.width && cut.bottom == target->desc.height;
    CloseQueue();
    if (whole && clearDepth && clearStencil) ForgetHiddenBy(target);
    if (Shows()) {
        Note(uint8_t{2});
        Note(handle);
        Note(cut);
        Note(uint8_t(clearDepth | (clearStencil << 1)));
        Note(depth);
        Note(stencil);
    } else if (!Pending(target)) {
        ClearDepthNow(target, clearDepth, depth, clearStencil, stencil, cut, whole);
        return;
    }
    CloseQueue();
    PendingWork& work = m_pending.emplace_back();
    work.kind = PendingWork::Kind::ClearDepth;
    work.handle = handle;
    work.texture = target;
    work.whole = whole && clearDepth && clearStencil;
    work.rect = cut;
    work.hasRect = !whole;
    work.clearDepth = clearDepth;
    work.clearStencil = clearStencil;
    work.depth = depth;
    work.stencil = stencil;
}

void SoftDevice::ClearDepthNow(GpuTexture* target, bool clearDepth, float depth, bool clearStencil, uint8_t stencil,
                               const GpuRect& cut, bool whole)
{
    float d = std::clamp(std::isnan(depth) ? 0.0f : depth, 0.0f, 1.0f);
    uint32_t value = static_cast<uint32_t>(std::lrint(static_cast<double>(d) * 16777215.0));
    if (whole) {
        // The whole target: written when a draw first tests or writes it, or it is read.
        // A 2D frame clears its depth every frame and never uses it.
        if (clearDepth) {
            target->clearPending = true;
            target->clearValue = value;
            target->clearFromRow = 0;
        }
        if (clearStencil) {
            target->stencilClearPending = true;
            target->stencilClearValue = stencil;
        }
        return;
    }
    GpuTexture_Settle(target);
    for (int32_t y = cut.top; y < cut.bottom; ++y) {
        size_t at = static_cast<size_t>(y) * target->desc.width;
        if (clearDepth) std::fill(&target->rgba[at + cut.left], &target->rgba[at + cut.right], value);
        if (clearStencil) std::fill(&target->stencil[at + cut.left], &target->stencil[at + cut.right], stencil);
    }
}

bool SoftDevice::GatherState(GpuPipelineState& state)
{
    if (const GpuBlendDesc* blend = m_blends.Get(m_blend)) state.blend = *blend;
    std::copy(std::begin(m_blendFactor), std::end(m_blendFactor), state.blendFactor);
    if (const GpuDepthStencilDesc* ds = m_depthStencils.Get(m_depthStencil)) state.depthStencil = *ds;
    state.stencilRef = m_stencilRef;
    if (const GpuRasterizerDesc* raster = m_rasterizers.Get(m_rasterizer)) state.rasterizer = *raster;
    if (const GpuSamplerDesc* sampler = m_samplers.Get(m_samplerStage[0])) state.sampler = *sampler;
    state.colourCount = 0;
    bool any = false;
    for (uint32_t i = 0; i < m_colourCount; ++i) {
        state.colour[i] = m_textures.Get(m_colour[i]);
        if (state.colour[i]) any = true;
    }
    state.colourCount = m_colourCount;
    state.depth = m_textures.Get(m_depth);
    if (!any && state.depth == nullptr) return false;
    state.texture = m_textures.Get(m_textureStage[0]);
    if (state.texture) {
        // A texture cannot be read while it is being drawn into.
        for (uint32_t i = 0; i < m_colourCount; ++i)
            if (state.colour[i] == state.texture) state.texture = nullptr;
        if (state.texture && !(state.texture->desc.bind & kGpuBindShaderResource)) state.texture = nullptr;
    }
    state.viewport = m_viewport;
    state.scissor = m_scissor;
    state.matrices = m_matrices;
    state.switches = m_switches;
    state.lights = m_lights;
    state.pixel = m_pixel;
    return true;
}

bool SoftDevice::Draw(const GpuDraw& draw)
{
    const GpuBuffer* buffer = m_buffers.Get(draw.buffer);
    if (buffer == nullptr || draw.layout.stride == 0) return false;
    const GpuVertexLayout& l = draw.layout;
    if (l.position < 0 || (l.positionComponents != 2 && l.positionComponents != 3)) return false;
    auto fits = [&](int32_t offset, uint32_t size) {
        return offset < 0 || static_cast<uint32_t>(offset) + size <= l.stride;
    };
    if (!fits(l.position, 4u * l.positionComponents) || !fits(l.colour, 4) || !fits(l.texcoord, 8) ||
        !fits(l.normal, 12))
        return false;
    const uint64_t size = buffer->bytes.size();
    const uint64_t need = static_cast<uint64_t>(draw.byteOffset) + static_cast<uint64_t>(draw.vertexCount) * l.stride;
    if (need > size) return false;
    if (draw.vertexCount == 0) return true;
    GpuPipelineState state;
    if (!GatherState(state)) return true;
    uint32_t tag = kGpuNoTag;
    if (Shows()) {
        const size_t begin = m_frameRecord.size();
        const size_t end = NoteDraw(draw, state, buffer->bytes.data() + draw.byteOffset);
        tag = static_cast<uint32_t>(m_frameEntries.draws.size());
        m_frameEntries.draws.emplace_back(static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
    }
    // A draw that reads what a queued one draws into (or the other way about) comes
    // after it: the queue so far becomes pending work of its own.
    if (GpuQueue_MustRunBefore(*m_queue, state)) CloseQueue();
    GpuQueue_Record(*m_queue, state, draw, buffer->bytes.data() + draw.byteOffset, tag);
    if (GpuQueue_Full(*m_queue)) CloseQueue();
    return true;
}

void SoftDevice::Finish()
{
    if (!m_pending.empty() || GpuQueue_Draws(*m_queue) != 0) m_frameVaries = true;
    DoPending();
    RunQueue();
}

// --- Deferred work ---
//
// Draws and clears are handed over as they come and done only when their pixels are
// wanted: a read-back, a copy or update of a texture they use, a texture they use
// released, a frame shown in a window. Until then a clear of all of a texture (or a
// copy onto all of it) drops the pending work that only made pixels it hides, so a
// frame that nobody sees (a run without a window) costs a copy of its vertices and
// states, neither vertex stage nor rasteriser: the next frame hides it. What is done
// is always done in the order it was handed over, so every pixel read is the one
// drawing everything at once would have made.

namespace {

// Bounds the memory pending work holds (each queued draw keeps a copy of its state).
constexpr size_t kGpuPendingWork = 256;

}  // namespace

void SoftDevice::Recycle(GpuQueuePtr queue)
{
    GpuQueue_Drop(*queue);
    if (m_spareQueues.size() < 8) m_spareQueues.push_back(std::move(queue));
}

GpuQueuePtr SoftDevice::SpareQueue()
{
    if (m_spareQueues.empty()) return GpuQueue_Create();
    GpuQueuePtr queue = std::move(m_spareQueues.back());
    m_spareQueues.pop_back();
    return queue;
}

void SoftDevice::CloseQueue()
{
    if (GpuQueue_Draws(*m_queue) == 0) return;
    GpuQueuePtr queue = SpareQueue();
    GpuQueue_SwapDraws(*queue, *m_queue);
    // One copy of all of a texture onto all of another (the frame onto the back
    // buffer) hides what the target held, as a clear of all of it would.
    GpuTexture* target = GpuQueue_OnlyTarget(*queue);
    GpuTexture* covers = target != nullptr && GpuQueue_WholeCopyOnto(*queue, target) != nullptr ? target : nullptr;
    if (covers != nullptr) ForgetHiddenBy(covers);
    m_pendingPrims += GpuQueue_Size(*queue);
    m_pendingDraws += GpuQueue_Draws(*queue);
    PendingWork& work = m_pending.emplace_back();
    work.kind = PendingWork::Kind::Draws;
    work.queue = std::move(queue);
    work.texture = covers;
    work.whole = covers != nullptr;
    if (m_pending.size() >= kGpuPendingWork || m_pendingPrims >= 4 * kGpuQueuePrims ||
        m_pendingDraws >= 2 * kGpuQueueDraws) {
        m_frameVaries = true;
        DoPending();
    }
}

bool SoftDevice::Pending(const GpuTexture* texture) const
{
    if (texture == nullptr) return false;
    if (GpuQueue_Touches(*m_queue, texture)) return true;
    for (const PendingWork& work : m_pending) {
        if (work.kind == PendingWork::Kind::Draws ? GpuQueue_Touches(*work.queue, texture) : work.texture == texture)
            return true;
    }
    return false;
}

void SoftDevice::ForgetHiddenBy(GpuTexture* texture)
{
    if (m_pending.empty()) return;
    // Back from the newest work: `hidden` holds the textures whose pixels at that point
    // nobody will see, as they are overwritten whole later before anything reads them.
    std::vector<const GpuTexture*> hidden{texture};
    auto isHidden = [&](const GpuTexture* t) { return std::find(hidden.begin(), hidden.end(), t) != hidden.end(); };
    auto seen = [&](const GpuTexture* t) { hidden.erase(std::remove(hidden.begin(), hidden.end(), t), hidden.end()); };
    std::vector<bool> drop(m_pending.size(), false);
    for (size_t i = m_pending.size(); i-- > 0;) {
        PendingWork& work = m_pending[i];
        if (work.kind == PendingWork::Kind::Draws && work.whole) {
            // A whole copy: it draws into its target alone.
            if (isHidden(work.texture)) {
                drop[i] = true;
                continue;
            }
            hidden.push_back(work.texture);
            for (const GpuTexture* t : GpuQueue_Read(*work.queue))
                seen(t);
        } else if (work.kind == PendingWork::Kind::Draws) {
            const auto& written = GpuQueue_Written(*work.queue);
            if (!written.empty() && std::all_of(written.begin(), written.end(), isHidden)) {
                drop[i] = true;
                continue;
            }
            // What they draw onto and what they read is seen (blending reads the target).
            for (const GpuTexture* t : written)
                seen(t);
            for (const GpuTexture* t : GpuQueue_Read(*work.queue))
                seen(t);
        } else if (isHidden(work.texture)) {
            drop[i] = true;
        } else if (work.whole) {
            hidden.push_back(work.texture);
        }
        if (hidden.empty()) break;
    }
    size_t out = 0;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (drop[i]) {
            if (m_pending[i].queue) {
                m_pendingPrims -= std::min(m_pendingPrims, GpuQueue_Size(*m_pending[i].queue));
                m_pendingDraws -= std::min(m_pendingDraws, GpuQueue_Draws(*m_pending[i].queue));
                Recycle(std::move(m_pending[i].queue));
            }
            continue;
        }
        if (out != i) m_pending[out] = std::move(m_pending[i]);
        ++out;
    }
    m_pending.resize(out);
}

void SoftDevice::NoteBytes(const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_frameRecord.insert(m_frameRecord.end(), p, p + bytes);
}

size_t SoftDevice::NoteDraw(const GpuDraw& draw, const GpuPipelineState& state, const uint8_t* vertices)
{
    // Field by field: the structures' padding holds no defined bytes.
    Note(uint8_t{3});
    Note(draw.topology);
    Note(draw.program);
    Note(draw.sourceProgram);
    const GpuVertexLayout& l = draw.layout;
    Note(l.stride);
    Note(l.position);
    Note(l.colour);
    Note(l.texcoord);
    Note(l.normal);
    Note(l.positionComponents);
    // State objects by what they hold (the renderer makes them afresh as its states
    // change), textures by handle.
    static_assert(sizeof(GpuBlendDesc) == 8 && sizeof(GpuDepthStencilDesc) == 10 && sizeof(GpuRasterizerDesc) == 5,
                  "descriptions of one-byte fields, without padding");
    Note(state.blend);
    Note(m_blendFactor);
    Note(state.depthStencil);
    Note(m_stencilRef);
    Note(state.rasterizer);
    const GpuSamplerDesc& sampler = state.sampler;
    Note(sampler.minFilter);
    Note(sampler.magFilter);
    Note(sampler.mipFilter);
    Note(sampler.addressU);
    Note(sampler.addressV);
    Note(sampler.mipLodBias);
    Note(sampler.minLod);
    Note(sampler.maxLod);
    Note(sampler.maxAnisotropy);
    Note(sampler.borderColour);
    Note(m_textureStage[0]);
    Note(m_colourCount);
    Note(m_colour);
    Note(m_depth);
    Note(m_viewport);
    Note(m_scissor);
    Note(m_matrices);
    Note(m_switches);
    Note(m_lights);
    Note(m_pixel);
    const size_t stateEnd = m_frameRecord.size();
    Note(draw.vertexCount);
    NoteBytes(vertices, static_cast<size_t>(draw.vertexCount) * l.stride);
    return stateEnd;
}

bool SoftDevice::PendingMakesWholeFrame() const
{
    std::vector<const GpuTexture*> written, tested, fresh;
    auto in = [](const std::vector<const GpuTexture*>& list, const GpuTexture* t) {
        return std::find(list.begin(), list.end(), t) != list.end();
    };
    for (const PendingWork& work : m_pending) {
        if (work.kind == PendingWork::Kind::Draws) {
            for (const GpuTexture* t : GpuQueue_Written(*work.queue)) {
                written.push_back(t);
                tested.push_back(t);
            }
        } else {
            written.push_back(work.texture);
        }
    }
    // What a draw reads must be made earlier in the frame, or not at all in it.
    auto readsMade = [&](const GpuQueue& q) {
        for (const GpuTexture* t : GpuQueue_Read(q))
            if (in(written, t) && !in(fresh, t)) return false;
        return true;
    };
    for (const PendingWork& work : m_pending) {
        switch (work.kind) {
        case PendingWork::Kind::Clear:
            if (work.whole)
                fresh.push_back(work.texture);
            else if (!in(fresh, work.texture))
                return false;
            break;
        case PendingWork::Kind::ClearDepth:
            // A clear of all of a depth-stencil target's depth (or stencil) alone does the
            // same every time when no draw of the frame tests it.
            if (work.whole || (!work.hasRect && !in(tested, work.texture)))
                fresh.push_back(work.texture);
            else if (!in(fresh, work.texture))
                return false;
            break;
        case PendingWork::Kind::Draws:
            if (!readsMade(*work.queue)) return false;
            if (work.whole) {
                fresh.push_back(work.texture);
                break;
            }
            for (const GpuTexture* t : GpuQueue_Written(*work.queue))
                if (!in(fresh, t)) return false;
            break;
        }
    }
    return true;
}

void SoftDevice::DoPending()
{
    if (m_pending.empty()) return;
    std::vector<PendingWork> work;
    work.swap(m_pending);
    m_pendingPrims = m_pendingDraws = 0;
    // The current queue's draws come after all of it: they wait aside meanwhile.
    GpuQueuePtr current;
    if (GpuQueue_Draws(*m_queue) != 0) {
        current = SpareQueue();
        GpuQueue_SwapDraws(*current, *m_queue);
    }
    for (PendingWork& w : work) {
        switch (w.kind) {
        case PendingWork::Kind::Draws:
            GpuQueue_SwapDraws(*m_queue, *w.queue);
            RunQueue();
            Recycle(std::move(w.queue));
            break;
        case PendingWork::Kind::Clear:
            ClearNow(w.texture, w.handle, w.rgba, w.rect, w.whole);
            break;
        case PendingWork::Kind::ClearDepth:
            ClearDepthNow(w.texture, w.clearDepth, w.depth, w.clearStencil, w.stencil, w.rect, !w.hasRect);
            break;
        }
    }
    if (current) {
        GpuQueue_SwapDraws(*m_queue, *current);
        Recycle(std::move(current));
    }
    // Emptied lists keep their storage for the next time (m_pending is empty: nothing
    // done above hands over new work).
    work.clear();
    m_pending.swap(work);
}

void SoftDevice::RunQueue()
{
    if (GpuQueue_Size(*m_queue) == 0) return;
    if (GpuTexture* target = GpuQueue_OnlyTarget(*m_queue)) {
        GpuTexture* from = GpuQueue_WholeCopyOnto(*m_queue, target);
        if (from != nullptr && TradeCopy(from, target)) return;
    }
    // Queued draws that use a texture of a trade see their own pixels.
    if (m_tradeSource != kGpuNone) {
        bool used = GpuQueue_Uses(*m_queue, m_textures.Get(m_tradeSource));
        for (GpuHandle handle : m_tradedCopies)
            used = used || GpuQueue_Uses(*m_queue, m_textures.Get(handle));
        if (used) ResolveTrade();
    }
    GpuQueue_Run(*m_queue);
}

void GpuTexture_BeforeWholeWrite(GpuTexture* texture)
{
    if (texture == nullptr || texture->writtenWhole) return;
    texture->writtenWhole = true;
    const size_t pixels = static_cast<size_t>(texture->desc.width) * static_cast<size_t>(texture->desc.height);
    if (texture->rgba.size() >= pixels) Os_PresentForWriting(texture->rgba.data(), pixels * sizeof(uint32_t));
}

void GpuTexture_Settle(GpuTexture* texture)
{
    if (texture == nullptr) return;
    const size_t pixels = static_cast<size_t>(texture->desc.width) * static_cast<size_t>(texture->desc.height);
    if (texture->clearPending) {
        texture->clearPending = false;
        const size_t written = std::min(static_cast<size_t>(texture->clearFromRow) * texture->desc.width, pixels);
        texture->clearFromRow = 0;
        if (written == 0) GpuTexture_BeforeWholeWrite(texture);
        FillPixels(texture->rgba.data() + written, pixels - written, texture->clearValue);
    }
    if (texture->stencilClearPending) {
        texture->stencilClearPending = false;
        if (texture->stencil.size() >= pixels) std::fill_n(texture->stencil.data(), pixels, texture->stencilClearValue);
    }
}

}  // namespace host
