// The gif_ built-ins through the gateway: a capture written into the save
// area and read back with giflib's own reader, the buffer form, the table of
// open captures, bad ids and surfaces, a failed write and the frame bound.
#include "CaptureFixture.h"

#include <cstring>
#include <fstream>

namespace {

using Gifs = CaptureTest;

// Frame k: four vertical bands of strong colours, shifted by k.
std::vector<uint32_t> Bands(int w, int h, int k)
{
    const uint32_t colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * size_t(w) + size_t(x)] = colours[(x * 4 / w + k) % 4];
    return p;
}

int DelayOf(const SavedImage& frame)
{
    GraphicsControlBlock gcb = {};
    for (int i = 0; i < frame.ExtensionBlockCount; ++i) {
        if (frame.ExtensionBlocks[i].Function == GRAPHICS_EXT_FUNC_CODE) {
            DGifExtensionToGCB(size_t(frame.ExtensionBlocks[i].ByteCount), frame.ExtensionBlocks[i].Bytes, &gcb);
            return gcb.DelayTime;
        }
    }
    return -1;
}

// The colour of a frame's pixel through its own colour table, as 0xRRGGBB.
uint32_t ColourAt(const GifFileType* gif, int frame, int x, int y)
{
    const SavedImage& f = gif->SavedImages[frame];
    const ColorMapObject* map = f.ImageDesc.ColorMap != nullptr ? f.ImageDesc.ColorMap : gif->SColorMap;
    const GifColorType c = map->Colors[f.RasterBits[size_t(y) * size_t(f.ImageDesc.Width) + size_t(x)]];
    return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
}

}  // namespace

TEST_F(Gifs, AThreeFrameCaptureReadsBackWithItsDelaysAndLoop)
{
    const int surface = MakeSurface(32, 24, Bands(32, 24, 0));
    const int gif = int(Gif("gif_open", {R(32), R(24)}));
    ASSERT_EQ(gif, 0);
    // Frame 0 with the fixed palette, frames 1 and 2 quantised at two qualities.
    EXPECT_EQ(Gif("gif_add_surface", {R(gif), R(surface), R(4), R(0), R(0), R(0)}), 0);
    Graphics_WriteTexturePixels(Bands(32, 24, 1).data(), Texture_GetDeviceTexture(Surface_GetTexture(surface)), 0, 0,
                                32, 24);
    EXPECT_EQ(Gif("gif_add_surface", {R(gif), R(surface), R(7)}), 0);
    Graphics_WriteTexturePixels(Bands(32, 24, 2).data(), Texture_GetDeviceTexture(Surface_GetTexture(surface)), 0, 0,
                                32, 24);
    EXPECT_EQ(Gif("gif_add_surface", {R(gif), R(surface), R(300), R(0), R(0), R(3)}), 0);
    EXPECT_EQ(Gif("gif_save", {R(gif), S("replays/run.gif")}), 0);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");

    // Written under its own name only: the temporary file was renamed.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(save + "/replays"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"run.gif"});

    GifPtr read = Slurp(save + "/replays/run.gif");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->SWidth, 32);
    EXPECT_EQ(read->SHeight, 24);
    EXPECT_EQ(read->SBackGroundColor, 0);
    ASSERT_NE(read->SColorMap, nullptr);
    EXPECT_EQ(read->SColorMap->ColorCount, 256);
    ASSERT_EQ(read->ImageCount, 3);
    const int delays[3] = {4, 7, 300};
    for (int i = 0; i < 3; ++i) {
        const SavedImage& f = read->SavedImages[i];
        EXPECT_EQ(DelayOf(f), delays[i]) << i;
        EXPECT_EQ(f.ImageDesc.Width, 32);
        ASSERT_NE(f.ImageDesc.ColorMap, nullptr) << i;  // every frame has a table of its own
        EXPECT_EQ(f.ImageDesc.ColorMap->ColorCount, 256);
        // The loop extension: "NETSCAPE2.0" with the sub-block 1, 0, 0 (loop for ever).
        ASSERT_GE(f.ExtensionBlockCount, 3);
        EXPECT_EQ(f.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        ASSERT_EQ(f.ExtensionBlocks[0].ByteCount, 11);
        EXPECT_EQ(std::memcmp(f.ExtensionBlocks[0].Bytes, "NETSCAPE2.0", 11), 0);
        EXPECT_EQ(f.ExtensionBlocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        ASSERT_EQ(f.ExtensionBlocks[1].ByteCount, 3);
        EXPECT_EQ(f.ExtensionBlocks[1].Bytes[0], 1);
        EXPECT_EQ(f.ExtensionBlocks[1].Bytes[1], 0);
        EXPECT_EQ(f.ExtensionBlocks[1].Bytes[2], 0);
    }
    // The fixed palette keeps the top bits: pure red becomes (239, 15, 31).
    EXPECT_EQ(ColourAt(read.get(), 0, 1, 1), 0xEF0F1Fu);
    EXPECT_EQ(ColourAt(read.get(), 0, 31, 23), 0xEFEFDFu);
    // The quantised frames keep these four colours exactly: frame 1 starts with green, frame 2 with blue.
    EXPECT_EQ(ColourAt(read.get(), 1, 0, 0), 0x00FF00u);
    EXPECT_EQ(ColourAt(read.get(), 1, 31, 0), 0xFF0000u);
    EXPECT_EQ(ColourAt(read.get(), 2, 0, 5), 0x0000FFu);
    EXPECT_EQ(ColourAt(read.get(), 2, 9, 5), 0xFFFFFFu);
}

TEST_F(Gifs, SlotsBackgroundsTheBufferFormAndBadIds)
{
    EXPECT_EQ(Gif("gif_open", {R(24), R(24), R(0xFFFFFF)}), 0);
    EXPECT_EQ(Gif("gif_open", {R(24), R(24), R(0x0000FF)}), 1);
    EXPECT_EQ(Gif_FixedIndex(0xFFFFFF), 255);
    EXPECT_EQ(Gif_FixedIndex(0x0000FF), 224);

    // A surface smaller than the canvas, offset: the uncovered part keeps the background index.
    const int small = MakeSurface(8, 8, std::vector<uint32_t>(64, 0xFF000000u));
    EXPECT_EQ(Gif("gif_add_surface", {R(0), R(small), R(2), R(-4), R(-4), R(0)}), 0);
    // Bad ids and missing surfaces: -1, nothing reported, the game goes on.
    EXPECT_EQ(Gif("gif_add_surface", {R(0), R(small + 7), R(2)}), -1);
    EXPECT_EQ(Gif("gif_add_surface", {R(9), R(small), R(2)}), -1);
    EXPECT_EQ(Gif("gif_add_surface", {R(-1), R(small), R(2)}), -1);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
    EXPECT_TRUE(g_bGameRunning);

    const int buffer = int(Gif("gif_save_buffer", {R(0)}));
    ASSERT_GE(buffer, 0);
    IBuffer* b = Buffer_GetById(buffer);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> bytes(size_t(b->UsedSize()));
    std::memcpy(bytes.data(), b->Data(), bytes.size());
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    std::ofstream(root + "/buffer.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    GifPtr read = Slurp(root + "/buffer.gif");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->SBackGroundColor, 255);
    ASSERT_EQ(read->ImageCount, 1);
    const SavedImage& f = read->SavedImages[0];
    EXPECT_EQ(f.RasterBits[0], 255);             // outside the surface: the background
    EXPECT_EQ(f.RasterBits[4 * 24 + 4], 0);      // black, from the surface
    EXPECT_EQ(f.RasterBits[11 * 24 + 11], 0);    // the surface's last pixel
    EXPECT_EQ(f.RasterBits[12 * 24 + 12], 255);  // past it
    Buffer_FreeById(buffer);

    // Saved ids are free again; saving one twice gives -1.
    EXPECT_EQ(Gif("gif_save_buffer", {R(0)}), -1);
    EXPECT_EQ(Gif("gif_save", {R(0), S("again.gif")}), -1);
    EXPECT_EQ(Gif("gif_open", {R(4), R(4)}), 0);
    EXPECT_EQ(Gif("gif_open", {R(4), R(4)}), 2);

    // gif_open needs its two dimensions, within the format's 16 bits.
    EXPECT_EQ(Gif("gif_open", {R(4)}), -1);
    EXPECT_EQ(FunctionsFixture::TakeError(), "gif_open: must specify dimensions for gif");
    EXPECT_EQ(Gif("gif_open", {R(0), R(4)}), -1);
    EXPECT_EQ(FunctionsFixture::TakeError(), "gif_open: dimensions must be between 1 and 65535");
    EXPECT_EQ(Gif("gif_open", {R(4), R(70000)}), -1);
    EXPECT_EQ(FunctionsFixture::TakeError(), "gif_open: dimensions must be between 1 and 65535");
    EXPECT_TRUE(g_bGameRunning);
}

TEST_F(Gifs, AFailedWriteIsTheBuffersAndTheCaptureEnds)
{
    const int surface = MakeSurface(32, 24, Bands(32, 24, 0));
    // The name is taken by a folder, and a name outside the save area is refused.
    std::filesystem::create_directories(save + "/taken.gif");
    for (const char* name : {"taken.gif", "/etc/velocara-capture.gif"}) {
        const int buffers = Buffer_CountBuffers();
        const int gif = int(Gif("gif_open", {R(32), R(24)}));
        ASSERT_GE(gif, 0);
        EXPECT_EQ(Buffer_CountBuffers(), buffers + 1);  // the capture's output buffer
        EXPECT_EQ(Gif("gif_add_surface", {R(gif), R(surface), R(5)}), 0);
        EXPECT_EQ(Gif("gif_save", {R(gif), S(name)}), 0) << name;
        EXPECT_EQ(Buffer_CountBuffers(), buffers);
        EXPECT_EQ(FunctionsFixture::TakeError(), "");
        EXPECT_TRUE(g_bGameRunning);
        EXPECT_EQ(Gif("gif_save", {R(gif), S("other.gif")}), -1);  // the capture is gone
    }
    EXPECT_TRUE(std::filesystem::is_directory(save + "/taken.gif"));
    EXPECT_FALSE(std::filesystem::exists("/etc/velocara-capture.gif"));
}

TEST_F(Gifs, ACaptureHoldsABoundedNumberOfFrames)
{
    const int surface = MakeSurface(2, 2, std::vector<uint32_t>(4, 0xFF336699u));
    const int gif = int(Gif("gif_open", {R(2), R(2)}));
    for (int i = 0; i < kGifMaxFrames; ++i)
        ASSERT_EQ(Gif("gif_add_surface", {R(gif), R(surface), R(1), R(0), R(0), R(0)}), 0) << i;
    output.clear();
    EXPECT_EQ(Gif("gif_add_surface", {R(gif), R(surface), R(1), R(0), R(0), R(0)}), -1);
    EXPECT_EQ(Gif("gif_add_surface", {R(gif), R(surface), R(1), R(0), R(0), R(0)}), -1);
    EXPECT_EQ(output, "gif_add_surface: the GIF is full (1024 frames); further frames are not added\n");
    EXPECT_EQ(Gif("gif_save", {R(gif), S("long.gif")}), 0);
    GifPtr read = Slurp(save + "/long.gif");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ImageCount, kGifMaxFrames);

    // The byte bound: one frame of the largest canvas is more than a capture may hold.
    const int huge = int(Gif("gif_open", {R(65535), R(65535)}));
    EXPECT_EQ(Gif("gif_add_surface", {R(huge), R(surface), R(1)}), -1);
    EXPECT_EQ(FunctionsFixture::TakeError(), "");
}
