// The 10,000-sprite scene that the draw-path benchmarks share: 32 x 32 sprites
// a frame drawn through draw_sprite_ext (called through the gateway, as game
// code calls it) into a 640 x 360 frame, and SDL2's software renderer drawing
// the same scene. Three forms: an opaque sprite, a soft-edged alpha-blended one,
// and the opaque one turned and scaled.
#pragma once

#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Reader.h"
#include "Sprite/Sprite_Main.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "tools/datawin/DataWin_Texture.h"

#include "host/gpu/Gpu.h"
#include "host/window/Window.h"

#include <SDL.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace spritescene {

inline double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

inline double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline constexpr int kWidth = 640, kHeight = 360, kSprite = 32, kSprites = 10000;

enum class Scene
{
    Opaque,
    Blended,
    Turned
};
inline const char* const kSceneNames[] = {"opaque", "alpha-blended", "rotated/scaled"};

// Two 32 x 32 images side by side: an opaque one with a pattern, and a
// soft-edged disc fading out to the corners.
inline std::vector<uint32_t> PagePixels()
{
    std::vector<uint32_t> p(2 * kSprite * kSprite);
    for (int y = 0; y < kSprite; ++y) {
        for (int x = 0; x < kSprite; ++x) {
            const uint32_t r = 40 + x * 6, g = 60 + y * 5, b = ((x ^ y) & 4) ? 200 : 90;
            p[size_t(y) * 2 * kSprite + size_t(x)] = r | (g << 8) | (b << 16) | 0xFF000000u;
            const float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
            const uint32_t a = d >= 1.0f ? 0 : static_cast<uint32_t>(255 * (1.0f - d * d));
            p[size_t(y) * 2 * kSprite + size_t(kSprite + x)] = r | (g << 8) | (200u << 16) | (a << 24);
        }
    }
    return p;
}

struct Placement
{
    float x, y, scale, angle;
};

inline std::vector<Placement> Placements(Scene scene)
{
    std::vector<Placement> out;
    uint32_t seed = 12345;
    for (int i = 0; i < kSprites; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int x = static_cast<int>((seed >> 8) % (kWidth + kSprite)) - kSprite / 2;
        seed = seed * 1664525u + 1013904223u;
        const int y = static_cast<int>((seed >> 8) % (kHeight + kSprite)) - kSprite / 2;
        Placement p{float(x), float(y), 1.0f, 0.0f};
        if (scene == Scene::Turned) {
            p.angle = float((i * 37) % 360);
            p.scale = 0.75f + float(i % 8) * 0.125f;
        }
        out.push_back(p);
    }
    return out;
}

// The engine on the null window and the software device (or the OpenGL device,
// offscreen, when hardware is set), the two sprites loaded (origin at their
// middle), drawing through the gateway's draw_sprite_ext.
class EngineRig
{
public:
    explicit EngineRig(bool hardware = false) : m_hardware(hardware)
    {
        host::Window_Select(true);
        host::WindowCreateParams params;
        params.width = kWidth;
        params.height = kHeight;
        host::Window_Host().Create(params);
        std::string reason;
        if (hardware && !host::Gpu_SelectHardware(true, reason)) return;
        if (!hardware) host::Gpu_Select(true);
        if (!Graphics_Init(&host::Window_Host(), kWidth, kHeight, 0)) return;
        g_GameInfo.newerModel = true;
        const std::vector<uint32_t> pixels = PagePixels();
        if (Texture_CreateFromPixels(2 * kSprite, kSprite, reinterpret_cast<const uint8_t*>(pixels.data()),
                                     pixels.size() * 4) != 0)
            return;
        datawin::DataWin w;
        const std::vector<datawin::Mark> marks = datawin::AddTexturePageEntries(
            w, {datawin::WholeEntry(0, 0, 0, kSprite, kSprite), datawin::WholeEntry(0, kSprite, 0, kSprite, kSprite)});
        std::vector<datawin::Sprite> sprites(2);
        for (int i = 0; i < 2; ++i) {
            datawin::Sprite& s = sprites[size_t(i)];
            s.name = i == 0 ? "spr_opaque" : "spr_soft";
            s.width = s.height = kSprite;
            s.right = s.bottom = kSprite - 1;
            s.originX = s.originY = kSprite / 2;
            s.frames = {marks[size_t(i)]};
        }
        datawin::AddSprites(w, sprites, true);
        m_file = w.Build();
        datawin::ChunkLocation where;
        if (!datawin::FindChunk(m_file, "SPRT", &where)) return;
        ChunkReader chunk(m_file.data(), uint32_t(m_file.size()), "SPRT", where.payload, where.length);
        if (!Sprite_LoadChunk(chunk)) return;
        InitFunctions_Graphics();
        m_ok = Function_Find("draw_sprite_ext", &m_index);
    }
    ~EngineRig()
    {
        Sprite_FreeAll();
        Texture_FreeAll();
        Graphics_Shutdown();
        if (m_hardware) host::Gpu_Select(true);
        host::Window_Host().Destroy();
    }
    bool Ok() const { return m_ok; }
    void Use(Scene scene)
    {
        m_scene = scene;
        m_placements = Placements(scene);
    }

    void Frame()
    {
        Graphics_BeginFrame();
        Graphics_SetView2D(0, 0, kWidth, kHeight, 0);
        RValue args[9];
        RValue* pointers[9];
        for (int i = 0; i < 9; ++i)
            pointers[i] = &args[i];
        const double sprite = m_scene == Scene::Blended ? 1 : 0;
        for (const Placement& p : m_placements) {
            const double values[9] = {sprite, 0, p.x + kSprite / 2, p.y + kSprite / 2, p.scale, p.scale, p.angle,
                                      0xFFFFFF, 1};
            for (int i = 0; i < 9; ++i)
                args[i] = RValue_Real(values[i]);
            RValue result = RValue_Real(0);
            VM_CallBuiltin(nullptr, nullptr, result, 9, m_index, pointers);
        }
        Graphics_EndFrame(false);
        host::Gpu_Device().Finish();
    }

private:
    bool m_hardware = false;
    bool m_ok = false;
    int m_index = -1;
    std::vector<uint8_t> m_file;
    Scene m_scene = Scene::Opaque;
    std::vector<Placement> m_placements;
};

// SDL2's software renderer drawing the same scene into a surface.
class SdlRig
{
public:
    SdlRig()
    {
        m_surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ABGR8888);
        m_renderer = m_surface ? SDL_CreateSoftwareRenderer(m_surface) : nullptr;
        if (m_renderer == nullptr) return;
        const std::vector<uint32_t> pixels = PagePixels();
        for (int i = 0; i < 2; ++i) {
            m_textures[i] =
                SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSprite, kSprite);
            SDL_UpdateTexture(m_textures[i], nullptr, pixels.data() + i * kSprite, 2 * kSprite * 4);
            // The opaque sprite is told it is opaque, so SDL2 copies it as the engine does;
            // the soft-edged one blends.
            SDL_SetTextureBlendMode(m_textures[i], i == 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        }
    }
    ~SdlRig()
    {
        for (SDL_Texture* t : m_textures)
            if (t) SDL_DestroyTexture(t);
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        if (m_surface) SDL_FreeSurface(m_surface);
    }
    bool Ok() const { return m_textures[1] != nullptr; }
    void Use(Scene scene)
    {
        m_scene = scene;
        m_placements = Placements(scene);
    }

    void Frame()
    {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        SDL_Texture* texture = m_textures[m_scene == Scene::Blended ? 1 : 0];
        for (const Placement& p : m_placements) {
            if (m_scene == Scene::Turned) {
                // Turned about the sprite's middle; SDL2 turns clockwise, the engine anticlockwise.
                const float size = kSprite * p.scale, half = size / 2;
                SDL_FRect dst{p.x + kSprite / 2 - half, p.y + kSprite / 2 - half, size, size};
                SDL_FPoint centre{half, half};
                SDL_RenderCopyExF(m_renderer, texture, nullptr, &dst, -p.angle, &centre, SDL_FLIP_NONE);
            } else {
                SDL_Rect dst{int(p.x), int(p.y), kSprite, kSprite};
                SDL_RenderCopy(m_renderer, texture, nullptr, &dst);
            }
        }
        SDL_RenderFlush(m_renderer);
    }

private:
    SDL_Surface* m_surface = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_textures[2] = {};
    Scene m_scene = Scene::Opaque;
    std::vector<Placement> m_placements;
};

struct FrameTime
{
    double wall = 0, cpu = 0;  // seconds per frame; cpu over all the process's threads
};

// The time per frame of frames drawn for about a tenth of a second.
template <typename Rig> FrameTime TimePerFrame(Rig& rig)
{
    rig.Frame();
    const double start = Now(), cpu = ProcessSeconds();
    int frames = 0;
    do {
        rig.Frame();
        ++frames;
    } while (Now() - start < 0.1);
    return {(Now() - start) / frames, (ProcessSeconds() - cpu) / frames};
}

}  // namespace spritescene
