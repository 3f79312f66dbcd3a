// The idle benchmark's peer in a window: a plain SDL2 program that shows one
// still 1280 x 720 picture at 60 frames a second, as such a program does: each
// frame it takes its events, copies the picture (kept in the window surface's
// own pixel format, so the copy converts nothing) onto the window surface and
// presents it, then sleeps until the next frame is due. It prints "ready" once
// the first frame is shown and runs until it is killed or its window closed.
#include <SDL.h>

#include <cstdint>
#include <cstdio>

int main(int, char**)
{
    // The window system's own frame buffer (shared memory on X11), not one emulated
    // through a renderer: what a program that draws on the processor presents through.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SdlStillFrame: %s\n", SDL_GetError());
        return 1;
    }
    constexpr int kWidth = 1280, kHeight = 720;
    SDL_Window* window =
        SDL_CreateWindow("still frame", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight, 0);
    SDL_Surface* screen = window ? SDL_GetWindowSurface(window) : nullptr;
    SDL_Surface* picture =
        screen ? SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, screen->format->format) : nullptr;
    if (picture == nullptr) {
        std::fprintf(stderr, "SdlStillFrame: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    // Some picture: bands of colour.
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(picture->pixels) + y * picture->pitch);
        for (int x = 0; x < kWidth; ++x)
            row[x] = SDL_MapRGB(picture->format, uint8_t(x / 5), uint8_t(y / 3), uint8_t((x + y) / 8));
    }
    SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t period = frequency / 60;
    uint64_t due = SDL_GetPerformanceCounter();
    bool told = false, running = true;
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) running = false;
        screen = SDL_GetWindowSurface(window);
        if (screen != nullptr && SDL_BlitSurface(picture, nullptr, screen, nullptr) == 0)
            SDL_UpdateWindowSurface(window);
        if (!told) {
            std::printf("ready\n");
            std::fflush(stdout);
            told = true;
        }
        due += period;
        const uint64_t now = SDL_GetPerformanceCounter();
        if (due > now)
            SDL_Delay(static_cast<Uint32>((due - now) * 1000 / frequency));
        else
            due = now;
    }
    SDL_FreeSurface(picture);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
