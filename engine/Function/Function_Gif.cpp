#include "Function/Function_Gif.h"

#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Function/NeuQuant.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/VertexBuilderM.h"
#include "IO/LoadSave.h"

#include "host/libs/GifEncode.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// One open capture: giflib's encoder (which keeps the frames added so far) and
// the game buffer, made when the capture opens, that the encoder writes into
// when the capture is saved. The buffer is named by its id, so a game that
// deletes it early only loses the capture's bytes.
struct GifCapture
{
    GifFileType* file = nullptr;
    int buffer = -1;
    bool writeFailed = false;
    bool discarding = false;
    int32_t width = 0, height = 0;
    int32_t background = 0;
    int32_t frames = 0;
    size_t frameBytes = 0;
    bool fullReported = false;

    // The output buffer is not freed here: a capture still open when the
    // program ends goes with the buffer table; the saves free or hand it over.
    ~GifCapture()
    {
        if (file == nullptr) return;
        discarding = true;  // what the close still writes goes nowhere
        SavedImages frames = TakeFrames(file);
        host::EGifCloseFile(file, nullptr);
        frames.Free();
    }

    // giflib's close frees the encoder but not the frames added to it, so they
    // are taken out first and freed by the library's own routine afterwards.
    struct SavedImages
    {
        SavedImage* images = nullptr;
        int count = 0;
        void Free()
        {
            GifFileType owner = {};
            owner.SavedImages = images;
            owner.ImageCount = count;
            if (images != nullptr) host::GifFreeSavedImages(&owner);
        }
    };
    static SavedImages TakeFrames(const GifFileType* f) { return SavedImages{f->SavedImages, f->ImageCount}; }
};

// The capture table: a GIF id is its slot. It grows from none to one slot and
// then doubles; the lowest empty slot is reused first.
std::vector<std::unique_ptr<GifCapture>> g_captures;

int32_t Gif_AllocSlot()
{
    for (size_t i = 0; i < g_captures.size(); ++i) {
        if (!g_captures[i]) return int32_t(i);
    }
    const size_t old = g_captures.size();
    g_captures.resize(old == 0 ? 1 : old * 2);
    return int32_t(old);
}

GifCapture* Find(int32_t id)
{
    return id >= 0 && size_t(id) < g_captures.size() ? g_captures[size_t(id)].get() : nullptr;
}

int Gif_WriteToBuffer(GifFileType* file, const GifByteType* bytes, int count)
{
    auto* capture = static_cast<GifCapture*>(file->UserData);
    if (capture->discarding) return count;
    // A game that deleted the capture's buffer loses only the capture's bytes.
    if (count > 0 && (Buffer_GetById(capture->buffer) == nullptr ||
                      Buffer_WriteBytesById(capture->buffer, bytes, count) < 0))
        capture->writeFailed = true;
    return count;
}

// 8 levels of red and green, 4 of blue: entry r * 32 + g * 4 + b.
void FixedPalette(GifColorType* colours)
{
    for (int r = 0; r < 8; ++r) {
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < 4; ++b) {
                GifColorType& c = colours[r * 32 + g * 4 + b];
                c.Red = GifByteType(std::floor((r + 0.5) * 255 * 0.125));
                c.Green = GifByteType(std::floor((g + 0.5) * 255 * 0.125));
                c.Blue = GifByteType(std::floor((b + 0.5) * 255 * 0.25));
            }
        }
    }
}

// The fixed index of a pixel word (red in the low byte).
uint8_t FixedIndexOfWord(uint32_t word)
{
    return uint8_t(((word & 0xFF) >> 5) * 32 + (((word >> 8) & 0xFF) >> 5) * 4 + ((word >> 16) & 0xFF) / 64);
}

// The sample factor of a quality; 0 for the fixed palette.
int32_t SampleFactor(int argc, const RValue* args)
{
    if (argc < 6) return 10;
    switch (KTGetInt32(args, 5)) {
    case 0:
        return 0;
    case 1:
        return 30;
    case 3:
        return 1;
    default:
        return 10;
    }
}

// Encodes the whole animation into the capture's bytes and closes the encoder.
bool Encode(GifCapture* c)
{
    GifFileType* file = c->file;
    c->file = nullptr;
    GifCapture::SavedImages frames = GifCapture::TakeFrames(file);
    // Writing the screen descriptor gives the file a copy of the global colour
    // map, which the close frees; the original stays ours.
    ColorMapObject* palette = file->SColorMap;
    // giflib closes the file once it has written it; a failure part-way may
    // leave it open, but never happens here, as the output callback always
    // takes the bytes (a buffer that refuses them marks the capture instead).
    const bool encoded = host::EGifSpew(file) != GIF_ERROR;
    frames.Free();
    if (encoded) host::GifFreeMapObject(palette);
    return encoded && !c->writeFailed;
}

// The capture's buffer, handed over: the capture no longer frees it.
int TakeBuffer(GifCapture* c)
{
    const int buffer = c->buffer;
    c->buffer = -1;
    return buffer;
}

BUILTIN(F_GifOpen)
{
    Result_Real(result, -1);
    if (argc < 2) return Error_ReportRuntime("gif_open: must specify dimensions for gif", false);
    const int32_t width = KTGetInt32(args, 0);
    const int32_t height = KTGetInt32(args, 1);
    // The file format keeps each dimension in 16 bits, and a frame holds a byte
    // per canvas pixel: a dimension outside them is refused before any memory
    // is taken for it.
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return Error_ReportRuntime("gif_open: dimensions must be between 1 and 65535", false);
    const int32_t background = argc >= 3 ? Gif_FixedIndex(uint32_t(KTGetInt32(args, 2))) : 0;
    if (!host::GifEncoder_Load()) {
        g_pDebugConsole->Output("gif_open: the GIF encoder could not be loaded\n");
        return;
    }
    auto capture = std::make_unique<GifCapture>();
    capture->buffer = Buffer_Create(16384, 1, 1);
    if (capture->buffer < 0) return;
    int error = 0;
    capture->file = host::EGifOpen(capture.get(), Gif_WriteToBuffer, &error);
    if (capture->file == nullptr) return;
    GifColorType colours[256];
    FixedPalette(colours);
    ColorMapObject* palette = host::GifMakeMapObject(256, colours);
    if (palette == nullptr) return;
    GifFileType* f = capture->file;
    f->SWidth = width;
    f->SHeight = height;
    f->SColorResolution = 8;
    f->SBackGroundColor = background;
    f->SColorMap = palette;
    capture->width = width;
    capture->height = height;
    capture->background = background;
    const int32_t slot = Gif_AllocSlot();
    g_captures[size_t(slot)] = std::move(capture);
    Result_Real(result, slot);
}

// The frame's three extension blocks: loop for ever, then the delay.
bool AddFrameExtensions(int* count, ExtensionBlock** blocks, int32_t delay)
{
    unsigned char application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    unsigned char loop[] = {1, 0, 0};
    GraphicsControlBlock gcb = {};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = std::clamp(delay, 0, 65535);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType control[4];
    const size_t controlLength = host::EGifGCBToExtension(&gcb, control);
    return host::GifAddExtensionBlock(count, blocks, APPLICATION_EXT_FUNC_CODE, sizeof application, application) ==
               GIF_OK &&
           host::GifAddExtensionBlock(count, blocks, CONTINUE_EXT_FUNC_CODE, sizeof loop, loop) == GIF_OK &&
           host::GifAddExtensionBlock(count, blocks, GRAPHICS_EXT_FUNC_CODE, unsigned(controlLength), control) ==
               GIF_OK;
}

BUILTIN(F_GifAddSurface)
{
    Result_Real(result, -1);
    const int32_t xOffset = argc >= 5 ? KTGetInt32(args, 3) : 0;
    const int32_t yOffset = argc >= 5 ? KTGetInt32(args, 4) : 0;
    const int32_t sample = SampleFactor(argc, args);
    GifCapture* c = Find(KTGetInt32(args, 0));
    const int32_t surface = KTGetInt32(args, 1);
    const int32_t delay = KTGetInt32(args, 2);
    if (c == nullptr || c->file == nullptr || !Surface_Exists(surface)) return;

    const size_t canvas = size_t(c->width) * size_t(c->height);
    if (c->frames >= kGifMaxFrames || c->frameBytes + canvas > kGifMaxFrameBytes) {
        if (!c->fullReported)
            g_pDebugConsole->Output("gif_add_surface: the GIF is full (%d frames); further frames are not added\n",
                                    c->frames);
        c->fullReported = true;
        return;
    }

    const int32_t sw = Surface_GetWidth(surface);
    const int32_t sh = Surface_GetHeight(surface);
    DeviceTexture* texture = Texture_GetDeviceTexture(Surface_GetTexture(surface));
    VertexBuilder_Flush();
    const std::vector<uint32_t> pixels = texture != nullptr && sw > 0 && sh > 0
                                             ? Graphics_ReadTexturePixels(texture, 0, 0, sw, sh)
                                             : std::vector<uint32_t>();
    // A surface that cannot be read back adds no frame; the call itself went through.
    if (pixels.size() != size_t(sw) * size_t(sh) || pixels.empty()) {
        Result_Real(result, 0);
        return;
    }

    // The canvas rectangle that the surface covers.
    const int32_t x0 = std::clamp(-xOffset, 0, c->width), x1 = std::clamp(sw - xOffset, x0, c->width);
    const int32_t y0 = std::clamp(-yOffset, 0, c->height), y1 = std::clamp(sh - yOffset, y0, c->height);
    const auto source = [&](int32_t x, int32_t y) {
        return pixels[size_t(y + yOffset) * size_t(sw) + size_t(x + xOffset)];
    };

    std::vector<GifByteType> raster(canvas, GifByteType(c->background));
    ColorMapObject* ownMap = nullptr;
    if (sample == 0) {
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x)
                raster[size_t(y) * size_t(c->width) + size_t(x)] = FixedIndexOfWord(source(x, y));
        }
    } else {
        // Canvas pixels the surface does not cover count as black.
        std::vector<uint32_t> frame(canvas, 0u);
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x)
                frame[size_t(y) * size_t(c->width) + size_t(x)] = source(x, y);
        }
        NeuQuant quantiser(sample);
        quantiser.SetPixels(frame.data(), c->width, c->height);
        quantiser.Init();
        GifColorType colours[NeuQuant::kNetSize];
        for (int32_t i = 0; i < NeuQuant::kNetSize; ++i) {
            const int32_t* e = quantiser.Entry(i);
            colours[i] = GifColorType{GifByteType(e[2]), GifByteType(e[1]), GifByteType(e[0])};
        }
        ownMap = host::GifMakeMapObject(NeuQuant::kNetSize, colours);
        if (ownMap == nullptr) return;
        quantiser.MapPixels(frame.data(), canvas, raster.data());
    }

    SavedImage image = {};
    image.ImageDesc.Left = 0;
    image.ImageDesc.Top = 0;
    image.ImageDesc.Width = c->width;
    image.ImageDesc.Height = c->height;
    image.ImageDesc.Interlace = false;
    image.ImageDesc.ColorMap = ownMap != nullptr ? ownMap : c->file->SColorMap;
    image.RasterBits = raster.data();
    // The encoder keeps copies of the description, the colour map and the
    // pixels; its copy of a block list would share the blocks' bytes, so the
    // blocks are added to the kept frame itself, which then owns them.
    SavedImage* kept = host::GifMakeSavedImage(c->file, &image);
    if (ownMap != nullptr) host::GifFreeMapObject(ownMap);
    if (kept == nullptr || !AddFrameExtensions(&kept->ExtensionBlockCount, &kept->ExtensionBlocks, delay)) {
        g_pDebugConsole->Output("gif_add_surface: out of memory, the frame is not added\n");
        return;
    }
    ++c->frames;
    c->frameBytes += canvas;
    Result_Real(result, 0);
}

BUILTIN(F_GifSave)
{
    Result_Real(result, -1);
    const int32_t id = KTGetInt32(args, 0);
    GifCapture* c = Find(id);
    if (c == nullptr) return;
    const char* name = KTGetString(args, 1);
    // The file is written as buffer_save writes it; a failed write is the
    // buffer's to report, and the capture counts as saved.
    if (Encode(c)) {
        if (IBuffer* b = Buffer_GetById(c->buffer)) b->Save(name, 0, -1);
    } else {
        g_pDebugConsole->Output("gif_save: %s could not be encoded\n", name);
    }
    if (Buffer_GetById(c->buffer) != nullptr) Buffer_FreeById(TakeBuffer(c));
    g_captures[size_t(id)].reset();
    Result_Real(result, 0);
}

BUILTIN(F_GifSaveBuffer)
{
    Result_Real(result, -1);
    const int32_t id = KTGetInt32(args, 0);
    GifCapture* c = Find(id);
    if (c == nullptr) return;
    if (Encode(c)) {
        Result_Real(result, TakeBuffer(c));
    } else {
        g_pDebugConsole->Output("gif_save_buffer: the GIF could not be encoded\n");
        if (Buffer_GetById(c->buffer) != nullptr) Buffer_FreeById(TakeBuffer(c));
    }
    g_captures[size_t(id)].reset();
}

}  // namespace

int32_t Gif_FixedIndex(uint32_t colour) { return FixedIndexOfWord(colour); }

void Gif_RegisterBuiltins()
{
    FUNCTION_REGISTER("gif_add_surface", F_GifAddSurface, 3);
    FUNCTION_REGISTER("gif_save", F_GifSave, 2);
    FUNCTION_REGISTER("gif_save_buffer", F_GifSaveBuffer, 1);
    FUNCTION_REGISTER_ANY("gif_open", F_GifOpen);
}

void Gif_Reset()
{
    for (auto& c : g_captures)
        if (c && c->buffer >= 0 && Buffer_GetById(c->buffer) != nullptr) Buffer_FreeById(c->buffer);
    g_captures.clear();
}
