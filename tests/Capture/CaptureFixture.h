// GIF capture on the software device: a renderer started as the runner starts
// it, a save area in a fresh temporary folder, and the misc family (newer
// model, where the gif_ rows exist) and the buffer family registered.
#pragma once

#include "Buffer/Buffer_Manager.h"
#include "Drawing/DrawingFixture.h"
#include "Function/Function_Gif.h"
#include "Function/Function_Misc.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Graphics_API/Graphics_Surface.h"
#include "IO/LoadSave.h"
#include "Runner/Main.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <gif_lib.h>
#include <memory>
#include <stdlib.h>

class CaptureTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        width = 32;
        height = 24;
        DrawingTest::SetUp();
        std::string patternText = TestTempPath("velocara-gif-XXXXXX");
        char* pattern = patternText.data();
        root = mkdtemp(pattern);
        save = root + "/save";
        std::filesystem::create_directories(save);
        g_GameFile = root + "/data.win";
        Runner_ForgetBundleDirectory();
        Runner_SetSaveDirectoryCache(save + "/");
        LoadSave_Reset();
        g_GameInfo.newerModel = true;
        InitFunctions_Misc();
        Buffer_RegisterBuiltins();
        FunctionsFixture::ForgetErrors();
    }
    void TearDown() override
    {
        Gif_Reset();
        Buffer_Reset();
        Surface_Reset();
        LoadSave_Reset();
        Runner_SetSaveDirectoryCache("");
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        std::filesystem::remove_all(root);
        DrawingTest::TearDown();
    }

    // A surface filled with the given pixels (RGBA words, red in the low byte).
    static int MakeSurface(int w, int h, const std::vector<uint32_t>& pixels)
    {
        const int id = Surface_Create(w, h, -1);
        EXPECT_GE(id, 0);
        Graphics_WriteTexturePixels(pixels.data(), Texture_GetDeviceTexture(Surface_GetTexture(id)), 0, 0, w, h);
        return id;
    }
    static double Gif(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = FunctionsFixture::Call(name, args);
        const double d = r.Kind() == RValueKind::Number ? r.val : -12345;
        RValue_Free(&r);
        return d;
    }
    static RValue R(double d) { return RValue_Real(d); }
    static RValue S(const char* text) { return FunctionsFixture::Str(text); }

    // A GIF file read whole with giflib's own reader; null when it cannot be read.
    struct GifCloser
    {
        void operator()(GifFileType* f) const { DGifCloseFile(f, nullptr); }
    };
    using GifPtr = std::unique_ptr<GifFileType, GifCloser>;
    static GifPtr Slurp(const std::string& path)
    {
        int error = 0;
        GifFileType* f = DGifOpenFileName(path.c_str(), &error);
        if (f == nullptr) return nullptr;
        GifPtr gif(f);
        if (DGifSlurp(f) != GIF_OK) return nullptr;
        return gif;
    }

    std::string root, save;
};
