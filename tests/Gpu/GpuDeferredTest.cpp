// Drawing the software device does only when its pixels are wanted: frames
// nobody sees are never rasterised, every read-back sees the pixels drawing at
// once would have made, and a window is not drawn again for a frame the same as
// the last one shown.
#include "GpuScene.h"

#include "host/gpu/GpuSoft.h"

#include <algorithm>
#include <functional>
#include <random>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00, kGrey = 0xFF808080;

// A frame as the renderer draws one: the frame target cleared and drawn on, then
// copied whole onto the back buffer and presented.
struct Frames
{
    GpuScene& s;
    GpuHandle back = kGpuNone;

    explicit Frames(GpuScene& scene) : s(scene)
    {
        EXPECT_TRUE(s.dev->CreateSwapChain(s.width, s.height));
        back = s.dev->BackBuffer();
        s.Sampler(GpuFilter::Point);
    }
    void Draw(uint32_t background, float right, uint32_t colour)
    {
        s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
        s.dev->SetTexture(0, kGpuNone);
        s.Clear(background);
        s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, right, float(s.height), colour));
    }
    void Present()
    {
        s.dev->SetRenderTargets(&back, 1, kGpuNone);
        s.dev->SetTexture(0, s.target);
        s.Draw(GpuTopology::TriangleList, GpuProgram::Textured,
               GpuScene::Quad(0, 0, float(s.width), float(s.height)));
        EXPECT_EQ(s.dev->Present(0), GpuResult::Ok);
        s.dev->SetTexture(0, kGpuNone);
    }
    std::vector<uint32_t> Read(GpuHandle t)
    {
        std::vector<uint32_t> out(size_t(s.width) * s.height);
        EXPECT_TRUE(s.dev->ReadTexture(t, 0, {0, 0, s.width, s.height}, out.data(), uint32_t(s.width) * 4));
        return out;
    }
    // The picture of Draw(background, right, colour).
    std::vector<uint32_t> Picture(uint32_t background, int right, uint32_t colour) const
    {
        std::vector<uint32_t> out(size_t(s.width) * s.height, background);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < right; ++x)
                out[size_t(y * s.width + x)] = colour;
        return out;
    }
};

TEST(GpuDeferred, FramesNobodySeesAreNeverRasterised)
{
    GpuScene s(16, 8);
    Frames f(s);
    const uint64_t before = GpuQueue_Rasterised();
    for (int frame = 0; frame < 10; ++frame) {
        f.Draw(kGrey, float(1 + frame), kBlue);
        f.Present();
    }
    EXPECT_EQ(GpuQueue_Rasterised(), before) << "frames were rasterised that nothing read";
    // Read back, the last frame is drawn (it alone: its rectangle and its copy), with its own pixels.
    EXPECT_EQ(f.Read(f.back), f.Picture(kGrey, 10, kBlue));
    EXPECT_EQ(f.Read(s.target), f.Picture(kGrey, 10, kBlue));
    EXPECT_LE(GpuQueue_Rasterised(), before + 2);
}

// Draws that read a texture are done before anything changes it, and draws into
// a texture before anything reads it: whatever comes between the handing over
// and the read-back, the pixels are those of drawing at once.
TEST(GpuDeferred, PendingDrawsSeeTheirTexturesAsTheyWereWhenHandedOver)
{
    struct Case
    {
        const char* name;
        // Done to the texture (red, 4 x 4, also a render target) after a draw of it
        // onto the frame target is handed over.
        std::function<void(GpuScene&, GpuHandle)> change;
    };
    const std::vector<uint32_t> blue(16, kBlue);
    const float green[4] = {0, 1, 0, 1};
    const GpuRect corner{0, 0, 2, 2};
    const std::vector<Case> cases = {
        {"updated", [&](GpuScene& s, GpuHandle t) { s.dev->UpdateTexture(t, 0, nullptr, blue.data(), 16); }},
        {"updated in part", [&](GpuScene& s, GpuHandle t) { s.dev->UpdateTexture(t, 0, &corner, blue.data(), 16); }},
        {"cleared", [&](GpuScene& s, GpuHandle t) { s.dev->ClearRenderTarget(t, green); }},
        {"cleared in part", [&](GpuScene& s, GpuHandle t) { s.dev->ClearRenderTarget(t, green, &corner); }},
        {"copied onto", [&](GpuScene& s, GpuHandle t) {
             const GpuHandle other = s.Texture(4, 4, blue);
             s.dev->CopyTexture(t, 0, 0, other, nullptr);
         }},
        {"drawn into", [&](GpuScene& s, GpuHandle t) {
             s.dev->SetTexture(0, kGpuNone);
             s.dev->SetRenderTargets(&t, 1, kGpuNone);
             s.SetPixelProjection(4, 4);
             s.dev->SetViewport({0, 0, 4, 4, 0, 1});
             s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 4, 4, kBlue));
         }},
        {"released", [&](GpuScene& s, GpuHandle t) { s.dev->Release(t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuScene s(8, 8);
        s.Sampler(GpuFilter::Point);
        const GpuHandle texture =
            s.dev->CreateTexture({4, 4, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget});
        const std::vector<uint32_t> red(16, kRed);
        s.dev->UpdateTexture(texture, 0, nullptr, red.data(), 16);
        s.Clear(kGrey);
        s.dev->SetTexture(0, texture);
        s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 4, 8));
        c.change(s, texture);
        std::vector<uint32_t> want(64, kGrey);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x)
                want[size_t(y * 8 + x)] = kRed;
        EXPECT_EQ(s.Pixels(), want);
    }
}

// Frames kept pending across presents, read back after a surface was drawn in one
// frame and only read in the later ones (as a room's background surface is).
TEST(GpuDeferred, ASurfaceDrawnOnceServesTheFramesAfterIt)
{
    GpuScene s(8, 4);
    Frames f(s);
    const GpuHandle surface =
        s.dev->CreateTexture({8, 4, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget});
    const float green[4] = {0, 1, 0, 1};
    s.dev->ClearRenderTarget(surface, green);
    s.dev->SetRenderTargets(&surface, 1, kGpuNone);
    s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 3, 4, kBlue));
    for (int frame = 0; frame < 5; ++frame) {
        s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
        s.Clear(kGrey);
        s.dev->SetTexture(0, surface);
        s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 8, 4));
        f.Present();
    }
    EXPECT_EQ(f.Read(f.back), f.Picture(kGreen, 3, kBlue));
    EXPECT_EQ(f.Read(surface), f.Picture(kGreen, 3, kBlue));
}

// The software device in a window, with the window left out: it counts the frames
// it shows and keeps the last one's pixels.
class CountingDevice final : public SoftDevice
{
public:
    bool IsNull() const override { return false; }
    bool GetDisplayMode(GpuDisplayMode&) const override { return false; }

    int shown = 0;
    int shownInPart = 0;  // of them, frames shown as rectangles of the last one
    bool lost = false;
    bool loseEveryFrame = false;
    std::vector<uint32_t> pixels;

protected:
    bool ShowFrame(const uint32_t* p, int32_t width, int32_t height, uint32_t) override
    {
        ++shown;
        lost = loseEveryFrame;
        pixels.assign(p, p + size_t(width) * size_t(height));
        return true;
    }
    bool ShowRects(const uint32_t* p, int32_t width, int32_t height, const std::vector<GpuRect>& rects,
                   uint32_t sync) override
    {
        if (takesRects) {
            // The window shows what was put into it as the rectangles were drawn.
            auto same = [](const GpuRect& a, const GpuRect& b) {
                return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
            };
            EXPECT_TRUE(std::equal(putRects.begin(), putRects.end(), rects.begin(), rects.end(), same))
                << "the rectangles put are not the rectangles shown";
            putRects.clear();
            ++shown;
            ++shownInPart;
            lost = loseEveryFrame;
            pixels = window;
            return true;
        }
        // Only the rectangles reach the window: the rest of it must hold already.
        std::vector<uint32_t> was = pixels;
        ShowFrame(p, width, height, sync);
        for (const GpuRect& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    was[size_t(y) * size_t(width) + size_t(x)] = pixels[size_t(y) * size_t(width) + size_t(x)];
        EXPECT_EQ(was, pixels) << "a pixel outside the rectangles changed";
        ++shownInPart;
        return true;
    }
    bool FrameLost() override { return lost; }
    // With takesRects, the window takes each rectangle as it is drawn: what it shows is
    // the last whole frame with the rectangles put over it, nothing drawn after them.
    bool TakesRects(int32_t width, int32_t height) override
    {
        if (!takesRects) return false;
        window = pixels;
        EXPECT_EQ(window.size(), size_t(width) * size_t(height));
        putRects.clear();
        return true;
    }
    void PutRect(const uint32_t* p, int32_t width, const GpuRect& r) override
    {
        putRects.push_back(r);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                window[size_t(y) * size_t(width) + size_t(x)] = p[size_t(y) * size_t(width) + size_t(x)];
    }

public:
    bool takesRects = false;

private:
    std::vector<uint32_t> window;
    std::vector<GpuRect> putRects;
};

TEST(GpuDeferred, AWindowShowsAFrameAgainOnlyWhenItDiffersOrWasLost)
{
    CountingDevice device;
    GpuScene s(device, 8, 4);
    Frames f(s);
    const std::vector<uint32_t> one = f.Picture(kGrey, 2, kBlue);

    f.Draw(kGrey, 2, kBlue);
    f.Present();
    EXPECT_EQ(device.shown, 1);
    EXPECT_EQ(device.pixels, one);
    // The same drawing: not drawn nor shown again, and what it makes is still there.
    f.Draw(kGrey, 2, kBlue);
    f.Present();
    EXPECT_EQ(device.shown, 1);
    EXPECT_EQ(f.Read(s.target), one);
    // The window lost its picture: shown again as it was.
    device.lost = true;
    f.Draw(kGrey, 2, kBlue);
    f.Present();
    EXPECT_EQ(device.shown, 2);
    EXPECT_EQ(device.pixels, one);

    // A different frame, then the same one again.
    f.Draw(kGrey, 3, kBlue);
    f.Present();
    EXPECT_EQ(device.shown, 3);
    EXPECT_EQ(device.pixels, f.Picture(kGrey, 3, kBlue));
    f.Draw(kGrey, 3, kBlue);
    f.Present();
    EXPECT_EQ(device.shown, 3);
}

TEST(GpuDeferred, AWindowShowsEveryFrameThatDependsOnWhatCameBefore)
{
    struct Case
    {
        const char* name;
        std::function<void(GpuScene&, Frames&, GpuHandle)> frame;  // draws a frame, the same calls each time
        std::function<void(GpuScene&, GpuHandle, int)> between;    // done before frame n
    };
    const std::vector<Case> cases = {
        // Drawn on without a clear: each frame adds a half-transparent layer.
        {"blended onto the last frame",
         [](GpuScene& s, Frames&, GpuHandle) {
             s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
             s.BlendSourceAlpha();
             s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(0, 0, 8, 4, 0x80FFFFFFu));
             s.Blend(GpuBlendDesc{});
         },
         nullptr},
        // The same draws of a texture whose pixels changed.
        {"a texture updated between frames",
         [](GpuScene& s, Frames& f, GpuHandle t) {
             f.Draw(kGrey, 0, 0);
             s.dev->SetTexture(0, t);
             s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, 2, 4));
         },
         [](GpuScene& s, GpuHandle t, int n) {
             const std::vector<uint32_t> colour(1, n % 2 ? kRed : kGreen);
             s.dev->UpdateTexture(t, 0, nullptr, colour.data(), 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frames on a device that shows nothing give the pictures to expect.
        auto play = [&](GpuScene& s, Frames& f, const std::function<void()>& shown) {
            s.Clear(0xFF000000u);
            const GpuHandle texture = s.Texture(1, 1, {kGreen});
            for (int n = 0; n < 4; ++n) {
                if (c.between) c.between(s, texture, n);
                c.frame(s, f, texture);
                f.Present();
                shown();
            }
        };
        std::vector<std::vector<uint32_t>> want, got;
        {
            GpuScene s(8, 4);
            Frames f(s);
            play(s, f, [&] { want.push_back(f.Read(f.back)); });
        }
        CountingDevice device;
        GpuScene s(device, 8, 4);
        Frames f(s);
        play(s, f, [&] { got.push_back(device.pixels); });
        EXPECT_EQ(device.shown, 4);
        EXPECT_EQ(got, want);
        EXPECT_NE(want[2], want[3]);
    }
}

// A game's frames: sprites in one batch and rectangles on a small room surface, some
// moving, one coming and going, the surface drawn twice its size onto the frame
// target, a bar over it, all copied onto the back buffer. Drawn again only where
// they changed, every frame shown, and every read-back after, is what drawing each
// whole makes. The surface is drawn over the frame target's clear as it is, which hides
// the clear, and blended, which shows it through the sprites' half-transparent pixels.
TEST(GpuDeferred, AWindowRedrawsOnlyWhatChangedAndShowsTheSamePixels)
{
    constexpr int kW = 512, kH = 256;
    bool blendRoom = false;
    auto play = [&blendRoom](CountingDevice& device, std::vector<std::vector<uint32_t>>& shown,
                             std::vector<std::vector<uint32_t>>& reads) {
        GpuScene s(device, kW, kH);
        Frames f(s);
        const GpuHandle room =
            s.dev->CreateTexture({kW / 2, kH / 2, 1, GpuFormat::RGBA8, kGpuBindShaderResource | kGpuBindRenderTarget});
        std::vector<uint32_t> texels(16);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = (i % 3 == 0 ? 0x80u : 0xFFu) << 24 | uint32_t(0x102030u * (i + 1));
        const GpuHandle sprite = s.Texture(4, 4, texels);
        for (int n = 0; n < 12; ++n) {
            // The room: cleared (another colour in one frame), sprites and rectangles.
            s.dev->SetRenderTargets(&room, 1, kGpuNone);
            s.dev->SetViewport({0, 0, float(kW / 2), float(kH / 2), 0, 1});
            s.SetPixelProjection(float(kW / 2), float(kH / 2));
            float grey[4] = {0.5f, 0.5f, n == 6 ? 0.2f : 0.5f, 1.0f};
            s.dev->ClearRenderTarget(room, grey);
            s.BlendSourceAlpha();
            s.Sampler(GpuFilter::Point);
            s.dev->SetTexture(0, sprite);
            std::mt19937 rng(7);
            std::vector<Vert24> batch;
            for (int k = 0; k < 10; ++k) {
                float x = float(rng() % 250) - 4, y = float(rng() % 124) - 2, size = float(2 + rng() % 7);
                if (k % 3 == 0) x += 0.75f * float(n);  // moving, by fractions of a pixel too
                if (k == 5) y = float((n * 37) % 120);  // jumping
                if (k == 4 && n % 4 == 2) continue;     // gone for a frame now and then
                const auto quad = GpuScene::Quad(x, y, x + size, y + size, 0xFFFFFFFFu, 0, 0, 1, 1);
                batch.insert(batch.end(), quad.begin(), quad.end());
            }
            s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, batch);
            s.dev->SetTexture(0, kGpuNone);
            s.Draw(GpuTopology::TriangleList, GpuProgram::Colour, GpuScene::Rect(30, 20 - float(n % 5), 36, 26, 0xA00000FFu));
            s.Draw(GpuTopology::LineList, GpuProgram::Colour,
                   std::vector<Vert16>{{1, 1, 0, kBlue}, {float(4 + n), 9, 0, kBlue}});
            // The room onto the frame target, twice its size, and a bar over it.
            s.dev->SetRenderTargets(&s.target, 1, kGpuNone);
            s.dev->SetViewport({0, 0, float(kW), float(kH), 0, 1});
            s.SetPixelProjection();
            s.Clear(0xFF000000u);
            if (blendRoom)
                s.BlendSourceAlpha();
            else
                s.Blend(GpuBlendDesc{});
            s.dev->SetTexture(0, room);
            s.Draw(GpuTopology::TriangleList, GpuProgram::Textured, GpuScene::Quad(0, 0, float(kW), float(kH)));
            s.dev->SetTexture(0, kGpuNone);
            s.BlendSourceAlpha();
            s.Draw(GpuTopology::TriangleList, GpuProgram::Colour,
                   GpuScene::Rect(float(300 - n), 2, float(400 - n), 18, 0xC0FFFFFFu));
            s.Blend(GpuBlendDesc{});
            f.Present();
            shown.push_back(device.pixels);
        }
        std::vector<uint32_t> roomPixels(size_t(kW / 2) * (kH / 2));
        EXPECT_TRUE(s.dev->ReadTexture(room, 0, {0, 0, kW / 2, kH / 2}, roomPixels.data(), uint32_t(kW / 2) * 4));
        reads = {roomPixels, f.Read(s.target), f.Read(f.back)};
    };
    for (int mode = 0; mode < 4; ++mode) {
        const bool blended = mode % 2 == 1, put = mode >= 2;
        SCOPED_TRACE(std::string(blended ? "the surface blended" : "the surface as it is") +
                     (put ? ", rectangles put as they are drawn" : ""));
        blendRoom = blended;
        CountingDevice whole, parts;
        whole.loseEveryFrame = true;
        parts.takesRects = put;
        std::vector<std::vector<uint32_t>> want, got, wantReads, gotReads;
        play(whole, want, wantReads);
        play(parts, got, gotReads);
        EXPECT_EQ(whole.shownInPart, 0);
        EXPECT_GE(parts.shownInPart, 8);
        ASSERT_EQ(got.size(), want.size());
        for (size_t n = 0; n < got.size(); ++n)
            EXPECT_EQ(got[n], want[n]) << "frame " << n;
        EXPECT_EQ(gotReads, wantReads);
        EXPECT_NE(want[2], want[3]);
    }
}

}  // namespace
