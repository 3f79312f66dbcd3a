#include "Graphics_API/TexturesM.h"

#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Resource.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/PNG_Main.h"
#include "Graphics_API/StateManagerM.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Platform/Thread.h"
#include "Runner/Runner_Form.h"
#include "Support/Support_FileM.h"

#include "host/os/System.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

TexturesState Textures_State;

namespace {

constexpr const char* kModule = "Files/Graphics_API/TexturesM";
constexpr uint32_t kRawTag = 0x20574152u;  // "RAW "
constexpr int32_t kLargestTexture = 16384;

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsRaw(const uint8_t* data, size_t size) { return data != nullptr && size >= 16 && ReadU32(data) == kRawTag; }

bool IsPng(const uint8_t* data, size_t size)
{
    return data != nullptr && size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
}

int32_t BytesPerPixel(int32_t format)
{
    switch (format) {
    case TEXFMT_RGBA8:
    case TEXFMT_R32F:
        return 4;
    case TEXFMT_R16F:
    case TEXFMT_B5G6R5:
        return 2;
    default:
        return 1;
    }
}

bool DeviceFormat(int32_t format, host::GpuFormat& out)
{
    if (format == TEXFMT_RGBA8) {
        out = host::GpuFormat::RGBA8;
        return true;
    }
    if (format == TEXFMT_B5G6R5) {
        out = host::GpuFormat::B5G6R5;
        return true;
    }
    return false;  // no device format on this device
}

// The pixels a "RAW " image holds, or null when its data are shorter than its header says.
const uint8_t* RawPixels(const uint8_t* data, size_t size, int32_t& width, int32_t& height, int32_t& format)
{
    width = int32_t(ReadU32(data + 4));
    height = int32_t(ReadU32(data + 8));
    format = ReadU32(data + 12) == 1 ? TEXFMT_B5G6R5 : TEXFMT_RGBA8;
    if (width <= 0 || height <= 0) return nullptr;
    const uint64_t need = 16 + uint64_t(width) * uint64_t(height) * uint64_t(BytesPerPixel(format));
    return need <= size ? data + 16 : nullptr;
}

// Each pixel of the next level is the channel-wise mean of its 2 x 2 block (or pair
// along a one-pixel side).
std::vector<uint32_t> HalveLevel(const std::vector<uint32_t>& src, int32_t w, int32_t h, int32_t& nw, int32_t& nh)
{
    nw = std::max(w / 2, 1);
    nh = std::max(h / 2, 1);
    std::vector<uint32_t> out(size_t(nw) * size_t(nh));
    for (int32_t y = 0; y < nh; ++y) {
        for (int32_t x = 0; x < nw; ++x) {
            uint32_t a, b, c, d;
            if (w == 1 || h == 1) {
                const int32_t i0 = w == 1 ? (2 * y) * w : 2 * x;
                const int32_t i1 = w == 1 ? std::min(2 * y + 1, h - 1) * w : std::min(2 * x + 1, w - 1);
                a = src[size_t(i0)];
                b = src[size_t(i1)];
                uint32_t v = 0;
                for (int s = 0; s < 32; s += 8)
                    v |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) >> 1) << s;
                out[size_t(y) * size_t(nw) + size_t(x)] = v;
                continue;
            }
            a = src[size_t(2 * y) * size_t(w) + size_t(2 * x)];
            b = src[size_t(2 * y) * size_t(w) + size_t(2 * x + 1)];
            c = src[size_t(2 * y + 1) * size_t(w) + size_t(2 * x)];
            d = src[size_t(2 * y + 1) * size_t(w) + size_t(2 * x + 1)];
            uint32_t v = 0;
            for (int s = 0; s < 32; s += 8)
                v |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF) + ((c >> s) & 0xFF) + ((d >> s) & 0xFF)) >> 2) << s;
            out[size_t(y) * size_t(nw) + size_t(x)] = v;
        }
    }
    return out;
}

bool HasMips(const DeviceTexture* t) { return t->resources && (t->resources->flags & DTR_HAS_MIPS); }
bool MayMip(const DeviceTexture* t) { return t->resources && (t->resources->flags & DTR_MAY_MIP); }

void RemoveFromTargets(DeviceTexture* t)
{
    for (RenderTargetLevel& level : Textures_State.targets) {
        for (DeviceTexture*& c : level.colour) {
            if (c == t) c = nullptr;
        }
        if (level.depth == t) level.depth = nullptr;
    }
}

void UnbindFromStages(DeviceTexture* t)
{
    for (int32_t stage = 0; stage < kTextureStages; ++stage) {
        if (Textures_State.stage[stage] == t) Graphics_BindStageTexture(stage, nullptr, true);
    }
}

void FreeRecord(DeviceTexture*& t)
{
    if (t != nullptr) DeviceTexture_Free(t);
    t = nullptr;
}

}  // namespace

DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, int32_t mipCap, uint32_t flags, int32_t format)
{
    DeviceTexture* t = new DeviceTexture();
    t->format = format;
    t->mipCap = mipCap;
    if (flags & DTC_RENDER_TARGET) {
        t->width = std::max(width, 0);
        t->height = std::max(height, 0);
        t->mipCap = 0;
        if (flags & DTC_DEPTH) t->flags |= DT_DEPTH_WANTED;
    } else if (width > 0 && height > 0) {
        t->width = DeviceTexture_RoundSize(width);
        t->height = DeviceTexture_RoundSize(height);
        t->pixels.assign(size_t(t->width) * size_t(t->height), 0u);
    }
    if (flags & DTC_MIPMAP) t->flags |= DT_MIPMAP;
    if (flags & DTC_FRAME_TARGET) t->flags |= DT_FRAME_TARGET;
    t->next = Textures_State.head;
    Textures_State.head = t;
    return t;
}

int32_t DeviceTexture_RoundSize(int32_t size)
{
    int32_t n = 1;
    while (n < size && n < Textures_State.maxTextureSize)
        n <<= 1;
    return n;
}

DeviceTexture* DeviceTexture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height, TextureInfo* info)
{
    DeviceTexture* t = DeviceTexture_Create(width, height, 0, 0, TEXFMT_RGBA8);
    DeviceTexture_Upload(t, width, height, pixels);
    if (info != nullptr) *info = TextureInfo{t->width, t->height, 32, TEXFMT_RGBA8};
    return t;
}

bool DeviceTexture_ReadImageSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height)
{
    return IsPng(data, size) && PNG_GetSize(data, size, &width, &height) && width > 0 && height > 0;
}

DeviceTexture* DeviceTexture_CreateFromImage(const uint8_t* data, size_t size, TextureInfo* info, bool scalable)
{
    int32_t width = 0, height = 0, format = TEXFMT_RGBA8;
    if (IsRaw(data, size)) {
        RawPixels(data, size, width, height, format);
    } else if (IsPng(data, size)) {
        if (!DeviceTexture_ReadImageSize(data, size, width, height)) g_pDebugConsole->Output("an error occured\n");
    } else {
        return nullptr;
    }
    DeviceTexture* t = new DeviceTexture();
    t->format = format;
    t->width = width;
    t->height = height;
    t->source = data;
    t->sourceSize = size;
    if (!scalable) t->flags |= DT_PNG_UNSCALED;
    t->next = Textures_State.head;
    Textures_State.head = t;
    if (info != nullptr) *info = TextureInfo{width, height, format == TEXFMT_B5G6R5 ? 16 : 32, format};
    return t;
}

void BuiltinImage_InitTable(const uint8_t* table, size_t size)
{
    Textures_State.builtinTable = table;
    Textures_State.builtinTableSize = size;
}

bool BuiltinImage_Contains(const void* address)
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    const TexturesState& s = Textures_State;
    return s.builtinTable != nullptr && p >= s.builtinTable && p < s.builtinTable + s.builtinTableSize;
}

DeviceTexture* DeviceTexture_CreateBuiltin(int32_t n)
{
    const TexturesState& s = Textures_State;
    if (s.builtinTable == nullptr || s.builtinTableSize < 4 || n < 0) return nullptr;
    const uint32_t count = ReadU32(s.builtinTable);
    if (uint32_t(n) >= count || 4 + 8 * (uint64_t(n) + 1) > s.builtinTableSize) return nullptr;
    const uint32_t bytes = ReadU32(s.builtinTable + 4 + 8 * n);
    const uint32_t offset = ReadU32(s.builtinTable + 8 + 8 * n);
    if (uint64_t(offset) + bytes > s.builtinTableSize) return nullptr;
    return DeviceTexture_CreateFromImage(s.builtinTable + offset, bytes, nullptr, true);
}

bool DeviceTexture_Upload(DeviceTexture* t, int32_t w, int32_t h, const uint32_t* pixels)
{
    if (t == nullptr || pixels == nullptr) return true;
    const int32_t W = t->width, H = t->height;
    if (W == 0 || H == 0 || w <= 0 || h <= 0) return true;
    if (t->format != TEXFMT_B5G6R5) {
        if (t->pixels.size() != size_t(W) * size_t(H)) t->pixels.assign(size_t(W) * size_t(H), 0u);
        const int32_t rows = std::min(H, h), cols = std::min(W, w);
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(&t->pixels[size_t(y) * size_t(W)], pixels + size_t(y) * size_t(w), size_t(cols) * 4);
        // Repeating the last column and row keeps filtering from pulling in the zero padding.
        if (w < W) {
            for (int32_t y = 0; y < rows; ++y)
                t->pixels[size_t(y) * size_t(W) + size_t(w)] = pixels[size_t(y) * size_t(w) + size_t(w - 1)];
        }
        if (h < H) {
            std::memcpy(&t->pixels[size_t(h) * size_t(W)], pixels + size_t(h - 1) * size_t(w), size_t(cols) * 4);
        }
        if (w < W && h < H)
            t->pixels[size_t(h) * size_t(W) + size_t(w)] = pixels[size_t(h - 1) * size_t(w) + size_t(w - 1)];
    }
    const host::GpuHandle handle = DeviceTexture_Handle(t);
    if (handle != host::kGpuNone && !t->pixels.empty())
        host::Gpu_Device().UpdateTexture(handle, 0, nullptr, t->pixels.data(), uint32_t(W) * 4);
    return true;
}

bool DeviceTexture_UpdateRegion(DeviceTexture* t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (t == nullptr || t->pixels.empty()) return false;
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    const int32_t right = std::min(x + width, t->width), bottom = std::min(y + height, t->height);
    const host::GpuHandle handle = DeviceTexture_Handle(t);
    if (right <= left || bottom <= top || handle == host::kGpuNone) return true;
    const host::GpuRect rect{left, top, right, bottom};
    host::Gpu_Device().UpdateTexture(handle, 0, &rect, &t->pixels[size_t(top) * size_t(t->width) + size_t(left)],
                                     uint32_t(t->width) * 4);
    return true;
}

namespace {

// The size check every texture made from image data passes; false (after the
// message) for a side beyond what a texture may have.
bool SizeAllowed(const DeviceTexture* t, int32_t width, int32_t height)
{
    if (width <= kLargestTexture && height <= kLargestTexture) return true;
    char text[256];
    std::snprintf(text, sizeof text,
                  "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                  "maximum allowable dimension (%d)\n",
                  t->width, t->height, kLargestTexture);
    Support_ShowMessageBox(text);
    return false;
}

// The device objects of a texture, finished once they hold the pixels.
void FinishResources(DeviceTexture* t, DeviceTextureResources* r)
{
    r->generation = host::Gpu_Device().Generation();
    t->resources = r;
    const bool wasResident = (t->flags & DT_MADE) != 0;
    t->flags |= DT_MADE;
    if (!wasResident && Texture_GetDebugLevel() != 0) Texture_ReportUnpacked(t);
}

struct PngRowsTarget
{
    DeviceTexture* t;
    host::IGpuDevice* gpu;
    DeviceTextureResources* r = nullptr;
    int32_t width = 0;
};

bool PngRowsBegin(void* user, int32_t width, int32_t height)
{
    auto& target = *static_cast<PngRowsTarget*>(user);
    if (!SizeAllowed(target.t, width, height) || width <= 0 || height <= 0) return false;
    host::GpuTextureDesc desc;
    desc.format = host::GpuFormat::RGBA8;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.bind = host::kGpuBindShaderResource;
    auto* r = new DeviceTextureResources();
    r->flags |= DTR_MAY_MIP;
    r->desc = desc;
    r->texture = target.gpu->CreateTexture(desc);
    if (r->texture == host::kGpuNone) {
        Display_CheckHResult(kHResultFail, "GR_D3D_Device->CreateTexture2D", kModule, __LINE__);
        delete r;
        return false;
    }
    target.r = r;
    target.width = width;
    return true;
}

void PngRowsPut(void* user, const uint8_t* pixels, int32_t firstRow, int32_t rowCount)
{
    auto& target = *static_cast<PngRowsTarget*>(user);
    const host::GpuRect rect{0, firstRow, target.width, firstRow + rowCount};
    target.gpu->UpdateTexture(target.r->texture, 0, &rect, pixels, uint32_t(target.width) * 4);
}

// A PNG texture at full size and without mip levels: the device texture is made
// from the image's header and filled as the rows are decoded. An image that
// turns out damaged part way leaves no device texture behind, as one that
// cannot be decoded at all does not make one.
void SetupFromPngRows(DeviceTexture* t, host::IGpuDevice& gpu)
{
    PngRowsTarget target{t, &gpu};
    const PNG_RowSink sink{&target, PngRowsBegin, PngRowsPut};
    const bool decoded = PNG_DecodeRowsToRGBA(t->source, t->sourceSize, sink);
    if (target.r == nullptr) return;
    if (!decoded) {
        gpu.Release(target.r->texture);
        delete target.r;
        return;
    }
    FinishResources(t, target.r);
}

// The page made from pixels decoded ahead, as SetupFromPngRows would make it.
void SetupFromTexels(DeviceTexture* t, host::IGpuDevice& gpu, host::GpuTexels&& texels)
{
    if (!SizeAllowed(t, texels.width, texels.height)) return;
    host::GpuTextureDesc desc;
    desc.format = host::GpuFormat::RGBA8;
    desc.width = texels.width;
    desc.height = texels.height;
    desc.mipLevels = 1;
    desc.bind = host::kGpuBindShaderResource;
    auto* r = new DeviceTextureResources();
    r->flags |= DTR_MAY_MIP;
    r->desc = desc;
    r->texture = gpu.CreateTextureFrom(desc, std::move(texels));
    if (r->texture == host::kGpuNone) {
        Display_CheckHResult(kHResultFail, "GR_D3D_Device->CreateTexture2D", kModule, __LINE__);
        delete r;
        return;
    }
    FinishResources(t, r);
}

}  // namespace

// --- Decoding ahead ---

struct DeviceTextureDecode
{
    enum class State : uint8_t
    {
        Queued,
        UnderWay,
        Done,
        Failed
    };
    DeviceTexture* texture = nullptr;
    const uint8_t* data = nullptr;  // the texture's source, which stays while the decode lasts
    size_t size = 0;
    State state = State::Queued;
    // Its first use found the decode stalled and decodes the image itself; the
    // worker drops what it made.
    bool abandoned = false;
    std::atomic<uint32_t> rowsDone{0};
    host::GpuTexels texels;
};

namespace {

// Decoded pages wait for their first use; this bounds the memory they hold.
constexpr size_t kDecodeAheadBudget = size_t(64) << 20;
// Workers: two pages decode side by side while the game starts (the first
// room's pages are ready sooner; more threads only take the processor from the
// main thread on a busy machine).
constexpr size_t kDecodeAheadThreads = 2;

// A first use waits for a decode under way while it moves on, looking at it
// once in this long; a decode that has not finished a row in a window has lost
// its processor (on a busy machine a worker below normal priority may wait many
// milliseconds for it), and one that crawls would finish later than the image
// decoded where it is needed: the first use then decodes the image itself
// rather than wait for it.
constexpr std::chrono::microseconds kStalledDecode{250};

struct DecodeAheadState
{
    std::mutex mutex;
    std::condition_variable changed;  // a decode has finished
    std::deque<DeviceTextureDecode*> queue;
    // Decodes under way whose texture no longer waits for them; their worker
    // frees them.
    std::vector<DeviceTextureDecode*> abandoned;
    std::vector<std::unique_ptr<CThread>> workers;
    // Workers finish the decode in hand and leave.
    bool stopping = false;
    std::chrono::microseconds stallWindow = kStalledDecode;
    // The most pixels a decode has been seen to finish in one window: about
    // what the first use would decode in one itself.
    uint64_t fastestPixelsInWindow = 0;

    ~DecodeAheadState() { DeviceTexture_StopDecodingAhead(); }
};
DecodeAheadState s_decodeAhead;

// The decode may ask for a few bytes past the pixels to work in; they are
// dropped once it is done (DecodeAheadWorker).
uint8_t* PlaceTexels(void* user, int32_t width, int32_t height, size_t bytes)
{
    if (width <= 0 || height <= 0 || width > kLargestTexture || height > kLargestTexture) return nullptr;
    auto& texels = *static_cast<host::GpuTexels*>(user);
    const size_t pixels = size_t(width) * size_t(height);
    try {
        texels.pixels.resize(std::max(pixels, (bytes + sizeof(uint32_t) - 1) / sizeof(uint32_t)));
    }
    catch (const std::bad_alloc&) {
        return nullptr;
    }
    texels.width = width;
    texels.height = height;
    // Every row is about to be written: the pages come in one call rather than
    // a fault each as the decoder reaches them.
    host::Os_PresentForWriting(texels.pixels.data(), texels.pixels.size() * sizeof(uint32_t));
    return reinterpret_cast<uint8_t*>(texels.pixels.data());
}

int DecodeAheadWorker(CThread*)
{
    DecodeAheadState& s = s_decodeAhead;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping && !s.queue.empty()) {
        DeviceTextureDecode* job = s.queue.front();
        s.queue.pop_front();
        job->state = DeviceTextureDecode::State::UnderWay;
        lock.unlock();
        host::GpuTexels texels;
        const bool decoded = PNG_DecodeQuietlyInto(job->data, job->size, &texels, PlaceTexels, &job->rowsDone);
        if (decoded) texels.pixels.resize(size_t(texels.width) * size_t(texels.height));
        lock.lock();
        if (job->abandoned) {
            s.abandoned.erase(std::find(s.abandoned.begin(), s.abandoned.end(), job));
            delete job;
        } else {
            job->texels = std::move(texels);
            job->state = decoded ? DeviceTextureDecode::State::Done : DeviceTextureDecode::State::Failed;
        }
        s.changed.notify_all();
    }
    return 0;
}

// Ends the texture's decode ahead: one not begun is dropped, one under way
// waited for. True, with its pixels, when it decoded. A first use (mayLeave)
// leaves a stalled decode to its worker and decodes the image itself; freeing
// the texture waits for every decode that reads its source, left ones too.
bool TakeDecodedAhead(DeviceTexture* t, host::GpuTexels& out, bool mayLeave)
{
    DecodeAheadState& s = s_decodeAhead;
    DeviceTextureDecode* job = t->decodeAhead;
    if (job == nullptr) {
        if (!mayLeave) {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.changed.wait(lock, [&] {
                return std::none_of(s.abandoned.begin(), s.abandoned.end(),
                                    [t](const DeviceTextureDecode* a) { return a->texture == t; });
            });
        }
        return false;
    }
    std::unique_ptr<DeviceTextureDecode> owned;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (job->state == DeviceTextureDecode::State::Queued)
            s.queue.erase(std::find(s.queue.begin(), s.queue.end(), job));
        const auto finished = [job] { return job->state != DeviceTextureDecode::State::UnderWay; };
        if (mayLeave) {
            const uint32_t width = uint32_t(std::max(t->width, 0)), height = uint32_t(std::max(t->height, 0));
            uint32_t rows = job->rowsDone.load(std::memory_order_relaxed);
            while (!s.changed.wait_for(lock, s.stallWindow, finished)) {
                const uint32_t now = job->rowsDone.load(std::memory_order_relaxed);
                const uint32_t moved = now - rows;
                s.fastestPixelsInWindow = std::max(s.fastestPixelsInWindow, uint64_t(moved) * width);
                // An interlaced image counts its rows once a pass: past the
                // height it is taken as nearly done.
                const uint32_t left = now < height ? height - now : 0;
                if (!DeviceTexture_DecodeWorthAwaiting(left, width, height, moved, s.fastestPixelsInWindow)) {
                    job->abandoned = true;
                    s.abandoned.push_back(job);
                    t->decodeAhead = nullptr;
                    return false;
                }
                rows = now;
            }
        } else {
            s.changed.wait(lock, finished);
        }
        t->decodeAhead = nullptr;
        owned.reset(job);
    }
    if (owned->state != DeviceTextureDecode::State::Done) return false;
    out = std::move(owned->texels);
    return true;
}

void JoinDecodeAheadWorkers()
{
    for (std::unique_ptr<CThread>& worker : s_decodeAhead.workers)
        worker->WaitForExit();
    s_decodeAhead.workers.clear();
}

}  // namespace

void DeviceTexture_DecodeAhead(const std::vector<DeviceTexture*>& first)
{
    if (!Display_HasDevice()) return;
    DecodeAheadState& s = s_decodeAhead;
    // Workers of an earlier start have left once their queue ran dry.
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.queue.empty()) return;
    }
    JoinDecodeAheadWorkers();
    std::vector<DeviceTexture*> pages;
    for (DeviceTexture* t = Textures_State.head; t != nullptr; t = t->next)
        pages.push_back(t);
    std::reverse(pages.begin(), pages.end());  // the list holds the newest first
    DeviceTexture_DecodeOrder(pages, first);
    size_t budget = kDecodeAheadBudget;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = false;
    for (DeviceTexture* t : pages) {
        // Only what would decode at full size and without mip levels made here.
        const int32_t scale = (t->flags & DT_PNG_UNSCALED) ? 1 : Textures_State.textureScale;
        if (t->decodeAhead != nullptr || t->resources != nullptr || !IsPng(t->source, t->sourceSize) || scale >= 2 ||
            t->width <= 0 || t->height <= 0)
            continue;
        const size_t bytes = size_t(t->width) * size_t(t->height) * 4;
        if (bytes > budget) continue;  // a smaller one after it may still fit
        budget -= bytes;
        auto* job = new DeviceTextureDecode();
        job->texture = t;
        job->data = t->source;
        job->size = t->sourceSize;
        t->decodeAhead = job;
        s.queue.push_back(job);
    }
    const size_t threads = std::min(s.queue.size(), kDecodeAheadThreads);
    for (size_t i = 0; i < threads; ++i) {
        auto worker = std::make_unique<CThread>();
        if (!worker->Start(DecodeAheadWorker, nullptr, "DecodeAhead", 0)) break;
        s.workers.push_back(std::move(worker));
    }
    // Without a worker the pages decode at first use, as they would anyway.
    if (s.workers.empty()) {
        for (DeviceTextureDecode* job : s.queue) {
            job->texture->decodeAhead = nullptr;
            delete job;
        }
        s.queue.clear();
    }
}

void DeviceTexture_DecodeOrder(std::vector<DeviceTexture*>& pages, const std::vector<DeviceTexture*>& first)
{
    const auto pixels = [](const DeviceTexture* t) { return int64_t(t->width) * int64_t(t->height); };
    std::stable_sort(pages.begin(), pages.end(),
                     [&pixels](const DeviceTexture* a, const DeviceTexture* b) { return pixels(a) < pixels(b); });
    // The textures asked for first lead, once each; one not among the pages is passed over.
    auto lead = pages.begin();
    for (DeviceTexture* t : first) {
        const auto at = std::find(lead, pages.end(), t);
        if (at == pages.end()) continue;
        std::rotate(lead, at, at + 1);
        ++lead;
    }
}

void DeviceTexture_SetDecodeStallWindow(std::chrono::microseconds window)
{
    std::lock_guard<std::mutex> lock(s_decodeAhead.mutex);
    s_decodeAhead.stallWindow = window;
    // Paces seen over windows of another length say nothing of this one.
    s_decodeAhead.fastestPixelsInWindow = 0;
}

bool DeviceTexture_DecodeWorthAwaiting(uint32_t rowsLeft, uint32_t width, uint32_t height, uint32_t rowsInWindow,
                                       uint64_t fastestPixelsInWindow)
{
    if (rowsInWindow == 0) return false;
    // Windows the decode needs, rowsLeft / rowsInWindow, against those the
    // whole image needs here, width x height / fastest; multiplied out.
    const double waiting = double(rowsLeft) * double(fastestPixelsInWindow);
    const double decoding = double(width) * double(height) * double(rowsInWindow);
    return waiting <= decoding;
}

void DeviceTexture_StopDecodingAhead()
{
    DecodeAheadState& s = s_decodeAhead;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    JoinDecodeAheadWorkers();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queue.clear();
    for (DeviceTexture* t = Textures_State.head; t != nullptr; t = t->next) {
        delete t->decodeAhead;
        t->decodeAhead = nullptr;
    }
    s.stopping = false;
}

void SetupD3DTexture(DeviceTexture* t, int32_t mipSetting)
{
    if (t == nullptr || !Display_HasDevice()) return;
    host::IGpuDevice& gpu = host::Gpu_Device();

    // 1. The pixels.
    int32_t width = t->width, height = t->height, format = t->format;
    const uint8_t* raw = nullptr;
    // Decoded pixels go to the device straight from the decoder's block.
    std::unique_ptr<uint8_t, void (*)(uint8_t*)> decoded(nullptr, PNG_FreeDecoded);
    bool renderTarget = false;
    bool damaged = false;
    if (IsRaw(t->source, t->sourceSize)) {
        raw = RawPixels(t->source, t->sourceSize, width, height, format);
        damaged = raw == nullptr;
    } else if (IsPng(t->source, t->sourceSize)) {
        const int32_t scale = (t->flags & DT_PNG_UNSCALED) ? 1 : Textures_State.textureScale;
        const bool mips = mipSetting == 1 || (mipSetting == 2 && (t->flags & DT_MIPMAP));
        // An image at full size without CPU-made mip levels goes to the device
        // as it is decoded, a band of rows at a time: no copy of the whole page.
        host::GpuTexels texels;
        const bool ready = TakeDecodedAhead(t, texels, true);
        if (scale < 2 && !mips) {
            if (ready)
                SetupFromTexels(t, gpu, std::move(texels));
            else
                SetupFromPngRows(t, gpu);
            return;
        }
        int32_t w = -1, h = -1;
        decoded.reset(PNG_DecodeToRGBA(t->source, t->sourceSize, &w, &h, scale));
        if (decoded == nullptr || w <= 0 || h <= 0) return;
        width = w;
        height = h;
        format = TEXFMT_RGBA8;
    } else if (t->pixels.empty()) {
        renderTarget = true;
    }

    // 2. The size.
    if (!SizeAllowed(t, width, height)) return;
    // Image data shorter than their header says are never read past their end.
    if (damaged) {
        g_pDebugConsole->Output("Image data of %d x %d are shorter than their size says\n", width, height);
        return;
    }
    if (width <= 0 || height <= 0) return;

    // 3. The format.
    host::GpuTextureDesc desc;
    if (!DeviceFormat(format, desc.format)) return;
    const int32_t bpp = BytesPerPixel(format);
    DeviceTextureResources* r = new DeviceTextureResources();
    if (!renderTarget && bpp == 4) r->flags |= DTR_MAY_MIP;

    // 4. Mip levels.
    int32_t levels = 1;
    if ((r->flags & DTR_MAY_MIP) && (mipSetting == 1 || (mipSetting == 2 && (t->flags & DT_MIPMAP)))) {
        for (int32_t m = std::max(width, height); m > 1; m >>= 1)
            ++levels;
        if (t->mipCap > 0) levels = std::min(levels, t->mipCap + 1);
    }

    // 5, 6. The description; this device has no multisampling.
    desc.width = width;
    desc.height = height;
    desc.mipLevels = levels;
    desc.bind = host::kGpuBindShaderResource | (renderTarget ? host::kGpuBindRenderTarget : 0u);
    r->desc = desc;
    r->texture = gpu.CreateTexture(desc);
    if (r->texture == host::kGpuNone) {
        Display_CheckHResult(kHResultFail, "GR_D3D_Device->CreateTexture2D", kModule, __LINE__);
        delete r;
        return;
    }

    // 7. The pixels and the CPU-made mip levels.
    if (!renderTarget) {
        const void* first = raw != nullptr       ? static_cast<const void*>(raw)
                            : decoded != nullptr ? static_cast<const void*>(decoded.get())
                                                 : static_cast<const void*>(t->pixels.data());
        gpu.UpdateTexture(r->texture, 0, nullptr, first, uint32_t(width * bpp));
        if (levels > 1) {
            std::vector<uint32_t> level(static_cast<const uint32_t*>(first),
                                        static_cast<const uint32_t*>(first) + size_t(width) * size_t(height));
            int32_t w = width, h = height;
            for (int32_t m = 1; m < levels && (w > 1 || h > 1); ++m) {
                int32_t nw, nh;
                level = HalveLevel(level, w, h, nw, nh);
                w = nw;
                h = nh;
                gpu.UpdateTexture(r->texture, uint32_t(m), nullptr, level.data(), uint32_t(w) * 4);
            }
            r->flags |= DTR_HAS_MIPS;
        }
    }

    // 9. A depth buffer for render targets that want one.
    if (renderTarget && (t->flags & DT_DEPTH_WANTED) == DT_DEPTH_WANTED) {
        host::GpuTextureDesc d;
        d.width = width;
        d.height = height;
        d.format = host::GpuFormat::D24S8;
        d.bind = host::kGpuBindDepthStencil;
        r->depth = gpu.CreateTexture(d);
        if (r->depth == host::kGpuNone)
            Display_CheckHResult(kHResultFail, "GR_D3D_Device->CreateDepthStencilView", kModule, __LINE__);
    }

    // 10, 11.
    FinishResources(t, r);
}

void DeviceTexture_Prepare(DeviceTexture* t, bool, int32_t mipSetting)
{
    if (t == nullptr || !Display_HasDevice()) return;
    bool remake = t->resources == nullptr || t->resources->generation != host::Gpu_Device().Generation();
    if (!remake) {
        const bool marked = (t->flags & DT_MIPMAP) != 0;
        switch (mipSetting) {
        case 0:
            remake = HasMips(t);
            break;
        case 1:
            remake = MayMip(t) && !HasMips(t);
            break;
        case 2:
            remake = (marked && MayMip(t) && !HasMips(t)) || (!marked && HasMips(t));
            break;
        default:
            break;
        }
    }
    if (remake) {
        DeviceTexture_Release(t);
        SetupD3DTexture(t, mipSetting);
    }
    // No multisampled targets on this device, so nothing is ever left to resolve.
}

void DeviceTexture_Prefetch(DeviceTexture* t)
{
    DeviceTexture_Prepare(t, true, int32_t(CGPUState::GetSamplerState(0, SS_MIPENABLE)));
}

void DeviceTexture_Release(DeviceTexture* t)
{
    if (t == nullptr || t->resources == nullptr) return;
    DeviceTextureResources* r = t->resources;
    // Objects of an older device went with it.
    if (Display_HasDevice() && r->generation == host::Gpu_Device().Generation()) {
        host::IGpuDevice& gpu = host::Gpu_Device();
        if (r->texture != host::kGpuNone) gpu.Release(r->texture);
        if (r->depth != host::kGpuNone) gpu.Release(r->depth);
    }
    delete r;
    t->resources = nullptr;
}

void DeviceTexture_Flush(DeviceTexture* t)
{
    if (t == nullptr) return;
    VertexBuilder_ForgetTexture(t);
    RemoveFromTargets(t);
    // A stage still naming the texture would skip binding it again once it is remade.
    for (DeviceTexture*& s : Textures_State.stage) {
        if (s == t) s = nullptr;
    }
    const bool wasResident = (t->flags & DT_MADE) != 0;
    DeviceTexture_Release(t);
    t->flags &= ~DT_MADE;
    if (wasResident && Texture_GetDebugLevel() != 0) Texture_ReportFlushed(t);
}

void DeviceTexture_Free(DeviceTexture* t)
{
    if (t == nullptr) return;
    TexturesState& s = Textures_State;
    VertexBuilder_ForgetTexture(t);
    if (!(t->flags & DT_FRAME_TARGET)) {
        for (int32_t i = 0; i <= s.level; ++i) {
            for (DeviceTexture* c : s.targets[i].colour) {
                if (c == t) {
                    Error_ReportRuntime(
                        "Cannot free this surface - call surface_reset_target before calling surface_free\n", false);
                    return;
                }
            }
        }
    }
    RemoveFromTargets(t);
    UnbindFromStages(t);
    DeviceTexture_Release(t);
    // A decode of the source still under way ends before the source may go.
    host::GpuTexels unused;
    TakeDecodedAhead(t, unused, false);
    // Whose the source is was settled when the texture was made: asked now, the
    // game data may be another image than the one a borrowed source lies in.
    if (t->source != nullptr && (t->flags & DT_OWNS_SOURCE)) delete[] t->source;
    for (DeviceTexture** p = &s.head; *p != nullptr; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            break;
        }
    }
    if (s.white == t) s.white = nullptr;
    if (s.frameTarget == t) s.frameTarget = nullptr;
    delete t;
}

void DeviceTexture_PreloadHook(DeviceTexture*) {}

host::GpuHandle DeviceTexture_Handle(const DeviceTexture* t)
{
    if (t == nullptr || t->resources == nullptr || !Display_HasDevice() ||
        t->resources->generation != host::Gpu_Device().Generation())
        return host::kGpuNone;
    return t->resources->texture;
}

void DeviceTexture_FlushAll()
{
    for (DeviceTexture* t = Textures_State.head; t != nullptr; t = t->next)
        DeviceTexture_Flush(t);
}

void DeviceTexture_FlushRebuildable()
{
    for (DeviceTexture* t = Textures_State.head; t != nullptr; t = t->next) {
        if (!t->pixels.empty() || t->source != nullptr) DeviceTexture_Flush(t);
    }
}

// Stages

void Graphics_BindStageTexture(int32_t stage, DeviceTexture* t, bool force)
{
    TexturesState& s = Textures_State;
    if (stage < 0 || stage >= kTextureStages) return;
    if (!force) {
        if (s.stage[stage] == t) return;
        if (s.level >= 1 && t != nullptr) {
            const RenderTargetLevel& level = s.targets[s.level];
            if (level.depth == t) {
                g_pDebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (DeviceTexture* c : level.colour) {
                if (c == t) {
                    g_pDebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
            }
        }
    }
    if (!Display_HasDevice()) return;
    host::IGpuDevice& gpu = host::Gpu_Device();
    if (s.stage[stage] == nullptr && t != nullptr) StateManager_MarkDirty(SM_DIRTY_SAMPLER0 << stage);
    s.stage[stage] = t;
    if (t != nullptr) {
        DeviceTexture_Prepare(t, true, int32_t(CGPUState::GetAppliedSamplerState(stage, SS_MIPENABLE)));
        const host::GpuHandle h = DeviceTexture_Handle(t);
        if (h == host::kGpuNone) {
            DeviceTexture_Prepare(s.white, true, -1);
            gpu.SetTexture(uint32_t(stage), DeviceTexture_Handle(s.white));
            s.stage[stage] = nullptr;
        } else {
            gpu.SetTexture(uint32_t(stage), h);
        }
    } else {
        DeviceTexture_Prepare(s.white, true, -1);
        gpu.SetTexture(uint32_t(stage), DeviceTexture_Handle(s.white));
    }
}

void Graphics_SetStageTexture(int32_t stage, DeviceTexture* t) { Graphics_BindStageTexture(stage, t, false); }

DeviceTexture* Graphics_GetStageTexture(int32_t stage)
{
    return stage < 0 || stage >= kTextureStages ? nullptr : Textures_State.stage[stage];
}

void Graphics_ResetStageTextures()
{
    for (int32_t stage = 0; stage < kTextureStages; ++stage) {
        Textures_State.stage[stage] = nullptr;
        if (Display_HasDevice()) {
            DeviceTexture_Prepare(Textures_State.white, true, -1);
            host::Gpu_Device().SetTexture(uint32_t(stage), DeviceTexture_Handle(Textures_State.white));
        }
    }
}

// Render targets

bool Graphics_PushRenderTargets()
{
    TexturesState& s = Textures_State;
    if (s.level >= kRenderTargetLevels - 1) return false;
    s.targets[s.level + 1] = s.targets[s.level];
    ++s.level;
    return true;
}

bool Graphics_SetRenderTarget(int32_t slot, DeviceTexture* t)
{
    if (slot < 0 || slot >= kRenderTargetSlots) return false;
    VertexBuilder_Flush();
    RenderTargetLevel& level = Textures_State.targets[Textures_State.level];
    level.colour[slot] = t;
    if (slot == 0) level.depth = t;
    Graphics_ApplyRenderTargets();
    return true;
}

bool Graphics_PopRenderTargets()
{
    VertexBuilder_Flush();
    if (Textures_State.level > 0) --Textures_State.level;
    Graphics_ApplyRenderTargets();
    return true;
}

void Graphics_ApplyRenderTargets()
{
    if (!Display_HasDevice()) return;
    TexturesState& s = Textures_State;
    const RenderTargetLevel& level = s.targets[s.level];
    host::GpuHandle colour[kRenderTargetSlots] = {};
    uint32_t count = 0;
    for (int32_t i = 0; i < kRenderTargetSlots; ++i) {
        DeviceTexture* t = level.colour[i];
        if (t == nullptr) continue;
        DeviceTexture_Prepare(t, false, -1);
        colour[i] = DeviceTexture_Handle(t);
        if (colour[i] != host::kGpuNone) count = uint32_t(i) + 1;
        for (int32_t stage = 0; stage < kTextureStages; ++stage) {
            if (s.stage[stage] == t) Graphics_BindStageTexture(stage, nullptr, true);
        }
    }
    host::GpuHandle depth = host::kGpuNone;
    if (level.depth != nullptr) {
        DeviceTexture_Prepare(level.depth, false, -1);
        if (level.depth->resources != nullptr && DeviceTexture_Handle(level.depth) != host::kGpuNone)
            depth = level.depth->resources->depth;
    }
    if (count == 0 && depth == host::kGpuNone) {
        colour[0] = Display_BackBuffer();
        count = colour[0] != host::kGpuNone ? 1 : 0;
    }
    host::Gpu_Device().SetRenderTargets(colour, count, depth);
}

void Graphics_UnbindRenderTarget(DeviceTexture* t)
{
    TexturesState& s = Textures_State;
    for (int32_t i = 0; i <= s.level; ++i) {
        for (DeviceTexture*& c : s.targets[i].colour) {
            if (c == t) c = nullptr;
        }
        if (s.targets[i].depth == t) s.targets[i].depth = nullptr;
    }
}

// The white texture and the frame target

void Graphics_CreateWhiteTexture()
{
    const int32_t size = DeviceTexture_RoundSize(16);
    DeviceTexture* t = DeviceTexture_Create(size, size, 0, 0, TEXFMT_RGBA8);
    const std::vector<uint32_t> white(size_t(size) * size_t(size), 0xFFFFFFFFu);
    DeviceTexture_Upload(t, size, size, white.data());
    Textures_State.white = t;
}

void Graphics_CreateDefaultTextures()
{
    Graphics_FreeDefaultTextures();
    Graphics_CreateWhiteTexture();
    Graphics_CreateFrameTarget();
}

void Graphics_CreateFrameTarget()
{
    TexturesState& s = Textures_State;
    if (s.frameTarget != nullptr) {
        DeviceTexture* old = s.frameTarget;
        RemoveFromTargets(old);
        FreeRecord(old);
        s.frameTarget = nullptr;
    }
    const int32_t w = std::max(Display_GetWindowWidth(), 1), h = std::max(Display_GetWindowHeight(), 1);
    DeviceTexture* t = DeviceTexture_Create(w, h, 0, DTC_RENDER_TARGET | DTC_FRAME_TARGET, TEXFMT_RGBA8);
    SetupD3DTexture(t, 0);
    s.frameTarget = t;
}

void Graphics_FreeDefaultTextures()
{
    TexturesState& s = Textures_State;
    DeviceTexture* white = s.white;
    DeviceTexture* frame = s.frameTarget;
    s.white = nullptr;
    s.frameTarget = nullptr;
    FreeRecord(white);
    if (frame != nullptr) RemoveFromTargets(frame);
    FreeRecord(frame);
}

void Graphics_SetMaxTextureSize()
{
    const uint32_t level = Display_HasDevice() ? host::Gpu_Device().FeatureLevel() : 0;
    int32_t size = 2048;
    if (level == 0x9300)
        size = 4096;
    else if (level == 0xA000 || level == 0xA100)
        size = 8192;
    else if (level == 0xB000 || level == 0xB100)
        size = 16384;
    Textures_State.maxTextureSize = size;
}

int32_t Graphics_GetMaxTextureSize() { return Textures_State.maxTextureSize; }
DeviceTexture* Graphics_GetFrameTarget() { return Textures_State.frameTarget; }
DeviceTexture* Graphics_GetWhiteTexture() { return Textures_State.white; }
