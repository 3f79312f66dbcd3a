// The device on a real display: presented frames go to the SDL window of
// host/window. The frame is drawn on the CPU already, so on a machine with no
// graphics hardware it is copied straight into the window's own surface (shared
// memory on X11); a renderer there would be a software GL emulation, many times
// the cost. Where the hardware is, a streaming texture of a renderer scales it.
#include "host/gpu/GpuBackends.h"
#include "host/gpu/GpuSoft.h"
#include "host/window/Window.h"

#include "host/sdl/Sdl.h"

#include <cstring>
#include <dirent.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// True when the machine has a GPU render node for a hardware renderer to use.
bool HasRenderNode()
{
    DIR* dir = opendir("/dev/dri");
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
    closedir(dir);
    return found;
}

class SdlGpu final : public SoftDevice
{
public:
    ~SdlGpu() override { Forget(true); }

    bool IsNull() const override { return false; }

    bool GetDisplayMode(GpuDisplayMode& mode) const override
    {
        auto* window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
        SDL_DisplayMode sdl;
        if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &sdl) != 0) return false;
        mode.width = sdl.w;
        mode.height = sdl.h;
        mode.refreshRate = sdl.refresh_rate;
        mode.bitsPerPixel = SDL_BITSPERPIXEL(sdl.format) > 16 ? 32 : 16;
        return true;
    }

protected:
    bool FrameLost() override
    {
        auto* window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        return window != m_window || SDL_GetWindowID(window) != m_windowId ||
               Window_Host().RepaintCount() != m_repaints;
    }

    bool ShowFrame(const uint32_t* pixels, int32_t width, int32_t height, uint32_t syncInterval) override
    {
        // A whole frame is written whole: rectangles put before it count for nothing.
        m_put = false;
        auto* window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        if (window == nullptr) return false;
        // The window may have been made again since the last frame; its renderer went with it.
        if (window != m_window || SDL_GetWindowID(window) != m_windowId) Forget(false);
        m_repaints = Window_Host().RepaintCount();
        bool shown = false;
        if (m_useSurface && ShowOnSurface(window, pixels, width, height, shown)) return shown;
        if (m_renderer == nullptr) {
            m_window = window;
            m_windowId = SDL_GetWindowID(window);
            m_renderer = SDL_GetRenderer(window);
            if (m_renderer == nullptr) m_renderer = SDL_CreateRenderer(window, -1, 0);
            if (m_renderer == nullptr) return false;
        }
        if (m_texture == nullptr || m_width != width || m_height != height) {
            if (m_texture) SDL_DestroyTexture(m_texture);
            m_texture =
                SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, width, height);
            m_width = width;
            m_height = height;
            if (m_texture == nullptr) return false;
        }
        SDL_RenderSetVSync(m_renderer, syncInterval > 0 ? 1 : 0);
        if (SDL_UpdateTexture(m_texture, nullptr, pixels, width * 4) != 0) return false;
        SDL_RenderClear(m_renderer);
        const bool copied = SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr) == 0;
        SDL_RenderPresent(m_renderer);
        return copied;
    }

    bool ShowRects(const uint32_t* pixels, int32_t width, int32_t height, const std::vector<GpuRect>& rects,
                   uint32_t syncInterval) override
    {
        auto* window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        // Only a window surface that still holds the last frame, whole, takes a part.
        SDL_Surface* target = window != nullptr && window == m_window && SDL_GetWindowID(window) == m_windowId &&
                                      m_surfaceHoldsFrame
                                  ? SDL_GetWindowSurface(window)
                                  : nullptr;
        const bool put = m_put;
        m_put = false;
        if (target == nullptr || target != m_surface || target->w != width || target->h != height ||
            rects.empty() || (put ? target != m_putTarget : !SwizzleOnto(target, pixels, rects)))
            return ShowFrame(pixels, width, height, syncInterval);
#if defined(__SSE2__)
        if (put) _mm_sfence();
#endif
        m_repaints = Window_Host().RepaintCount();
        std::vector<SDL_Rect> list;
        list.reserve(rects.size());
        for (const GpuRect& r : rects)
            list.push_back(SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top});
        const bool shown = SDL_UpdateWindowSurfaceRects(window, list.data(), static_cast<int>(list.size())) == 0;
        m_surfaceHoldsFrame = shown;
        return shown;
    }

    bool TakesRects(int32_t width, int32_t height) override
    {
        auto* window = static_cast<SDL_Window*>(Window_Host().NativeHandle());
        SDL_Surface* target = window != nullptr && window == m_window && SDL_GetWindowID(window) == m_windowId &&
                                      m_surfaceHoldsFrame
                                  ? SDL_GetWindowSurface(window)
                                  : nullptr;
        m_put = target != nullptr && target == m_surface && target->w == width && target->h == height &&
                !SDL_MUSTLOCK(target) && Swizzles(target);
        m_putTarget = m_put ? target : nullptr;
        return m_put;
    }

    void PutRect(const uint32_t* pixels, int32_t width, const GpuRect& r) override
    {
        if (!m_put || width != m_putTarget->w) return;
        for (int y = r.top; y < r.bottom; ++y)
            SwizzleRow(pixels + static_cast<size_t>(y) * static_cast<size_t>(width),
                       reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(m_putTarget->pixels) +
                                                   static_cast<size_t>(y) * static_cast<size_t>(m_putTarget->pitch)),
                       r.left, r.right);
    }

private:
    static bool Swizzles(const SDL_Surface* target)
    {
        const Uint32 format = target->format->format;
        return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    }

    // Copies the frame into the window's surface, scaled to it when the sizes differ;
    // false when the window has no surface (the renderer is used from then on). Shown
    // tells whether the frame reached the window.
    bool ShowOnSurface(SDL_Window* window, const uint32_t* pixels, int32_t width, int32_t height, bool& shown)
    {
        if (m_window == nullptr) {
            m_window = window;
            m_windowId = SDL_GetWindowID(window);
            // The window system's own frame buffer, not one emulated through a renderer.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
        SDL_Surface* target = SDL_GetWindowSurface(window);
        m_surfaceHoldsFrame = false;
        const std::vector<GpuRect> all{GpuRect{0, 0, width, height}};
        if (target != nullptr && target->w == width && target->h == height && SwizzleOnto(target, pixels, all)) {
            shown = SDL_UpdateWindowSurface(window) == 0;
            m_surface = target;
            m_surfaceHoldsFrame = shown;
            return true;
        }
        SDL_Surface* frame = target ? SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height,
                                                                         32, width * 4, SDL_PIXELFORMAT_ABGR8888)
                                    : nullptr;
        if (frame == nullptr) {
            m_useSurface = false;
            return false;
        }
        // The frame replaces what the window showed; its alpha is not blended.
        SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
        const bool same = target->w == width && target->h == height;
        const int rc = same ? SDL_BlitSurface(frame, nullptr, target, nullptr)
                            : SDL_BlitScaled(frame, nullptr, target, nullptr);
        SDL_FreeSurface(frame);
        // A frame that does not reach the window (one hidden, say) is dropped; the next
        // one tries again.
        shown = rc == 0 && SDL_UpdateWindowSurface(window) == 0;
        return true;
    }

    // The frame's rectangles written straight into a window surface of the same
    // size whose pixels are 32-bit words with red and blue swapped (X11's usual
    // XRGB/ARGB8888): one pass the compiler vectorises, instead of SDL's
    // general format conversion. False for any other surface format.
    static bool SwizzleOnto(SDL_Surface* target, const uint32_t* pixels, const std::vector<GpuRect>& rects)
    {
        if (!Swizzles(target)) return false;
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
        const int width = target->w;
        for (const GpuRect& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                SwizzleRow(pixels + static_cast<size_t>(y) * static_cast<size_t>(width),
                           reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->pixels) +
                                                       static_cast<size_t>(y) * static_cast<size_t>(target->pitch)),
                           r.left, r.right);
#if defined(__SSE2__)
        _mm_sfence();
#endif
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        return true;
    }

    static constexpr int kStreamedRun = 512;  // pixels

    // Pixels [x, end) of one row.
    static void SwizzleRow(const uint32_t* in, uint32_t* out, int x, int end)
    {
#if defined(__SSE2__)
        // Four pixels a step (the compiler leaves the loop below as it is: it cannot
        // tell the frame and the surface apart), stored past the caches where the
        // surface's rows allow: the display reads them from memory, and a store
        // through the cache would first read every line of the surface.
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
        auto swap = [&](const __m128i p) {
            return _mm_or_si128(_mm_and_si128(p, keep), _mm_or_si128(_mm_slli_epi32(_mm_and_si128(p, low), 16),
                                                                      _mm_and_si128(_mm_srli_epi32(p, 16), low)));
        };
        for (; x < end && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0; ++x) {
            const uint32_t p = in[x];
            out[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        }
        auto store = [&](int at) {
            _mm_store_si128(reinterpret_cast<__m128i*>(out + at),
                            swap(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))));
        };
        auto stream = [&](int at) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + at),
                             swap(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))));
        };
        if (end - x >= kStreamedRun) {
            for (; x + 4 <= end; x += 4)
                stream(x);
        } else {
            // A short run streams only the cache lines it fills whole (a damaged tile's row
            // is half a line): a streamed store that fills part of a line costs a trip to
            // memory, where one through the cache reads the line first.
            for (; x + 4 <= end && (reinterpret_cast<uintptr_t>(out + x) & 63) != 0; x += 4)
                store(x);
            for (; x + 16 <= end; x += 16) {
                stream(x);
                stream(x + 4);
                stream(x + 8);
                stream(x + 12);
            }
            for (; x + 4 <= end; x += 4)
                store(x);
        }
#endif
        for (; x < end; ++x) {
            const uint32_t p = in[x];  // bytes R, G, B, A in memory
            out[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        }
    }

    // Drops the presentation objects; they are destroyed only while their window still
    // exists and has them (the window may already be gone at exit).
    void Forget(bool destroy)
    {
        SDL_Window* window = m_windowId != 0 ? SDL_GetWindowFromID(m_windowId) : nullptr;
        bool ours = destroy && m_renderer && window == m_window && SDL_GetRenderer(window) == m_renderer;
        if (ours) {
            if (m_texture) SDL_DestroyTexture(m_texture);
            SDL_DestroyRenderer(m_renderer);
        }
        m_texture = nullptr;
        m_renderer = nullptr;
        m_surface = nullptr;
        m_surfaceHoldsFrame = false;
        m_put = false;
        m_putTarget = nullptr;
        m_window = nullptr;
        m_windowId = 0;
    }

    bool m_useSurface = !HasRenderNode();
    SDL_Surface* m_surface = nullptr;  // the window surface the last frame was shown on
    bool m_surfaceHoldsFrame = false;  // and holds it whole
    // The changed rectangles of the frame being drawn are written into this surface as
    // they are drawn (TakesRects said so).
    bool m_put = false;
    SDL_Surface* m_putTarget = nullptr;
    SDL_Window* m_window = nullptr;
    Uint32 m_windowId = 0;
    uint32_t m_repaints = 0;  // the window's repaint count when a frame was last shown
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace

std::unique_ptr<IGpuDevice> MakeSdlGpu()
{
    if (Window_Host().NativeHandle() == nullptr) return nullptr;
    return std::make_unique<SdlGpu>();
}

}  // namespace host
