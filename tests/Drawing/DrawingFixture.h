// The drawing built-ins on the software device: a renderer started as the
// runner starts it, the family registered in the function table, and calls
// made through the gateway as compiled game code makes them. Frames are
// compared with golden images in tests/Drawing/golden; the golden tests run on
// the OpenGL device too (DRAWING_ON_BOTH_DEVICES), within a tolerance.
#pragma once

#include "Font/Font_Main.h"
#include "Function/Function_3D.h"
#include "Function/Function_Graphics.h"
#include "Functions/FunctionsFixture.h"
#include "Graphics/GraphicsFixture.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Option/Option_Main.h"
#include "support/Golden.h"

#include <initializer_list>
#include <string>

class DrawingTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        if (IsSkipped()) return;
        Function_Clear();
        FunctionsFixture::ForgetErrors();
        InitFunctions_Graphics();
        Draw_Reset();
        Text_Shutdown();
        ASSERT_TRUE(Graphics_BeginFrame());
        WarmUpBatch();
        Graphics_Clear(kBackground, 1.0f, 0, 3);
    }
    void TearDown() override
    {
        if (IsSkipped()) {
            GraphicsTest::TearDown();
            return;
        }
        Graphics_EndFrame(false);
        Text_Shutdown();
        Font_Init();
        Draw_Reset();
        Light_Reset();
        Texture_FreeAll();
        TextureHandle_Reset();
        Function_Clear();
        Error_Reset();
        g_GameInfo = GameInfo();
        GraphicsTest::TearDown();
    }

    // Calls a built-in with real arguments; its result is freed.
    static void Do(const char* name, std::initializer_list<double> args)
    {
        std::vector<RValue> values;
        for (double d : args)
            values.push_back(RValue_Real(d));
        RValue r = FunctionsFixture::CallValues(name, values);
        RValue_Free(&r);
    }
    static double Real(const char* name, std::initializer_list<double> args)
    {
        std::vector<RValue> values;
        for (double d : args)
            values.push_back(RValue_Real(d));
        RValue r = FunctionsFixture::CallValues(name, values);
        const double d = r.val;
        RValue_Free(&r);
        return d;
    }

    ::testing::AssertionResult Check(const char* name)
    {
        const std::vector<uint32_t> pixels = FramePixels();
        return Golden_Check(std::string(VELOCARA_SOURCE_DIR) + goldenFolder + name, VELOCARA_BINARY_DIR, pixels.data(),
                            width, height, hardware ? kGraphicsHardwareTolerance : 0, hardware ? hardwareEdgePixels : 0);
    }
    uint32_t At(int x, int y)
    {
        const std::vector<uint32_t> pixels = FramePixels();
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
    int64_t Count(uint32_t colour)
    {
        int64_t n = 0;
        for (uint32_t p : FramePixels())
            n += p == colour;
        return n;
    }

    static constexpr uint32_t kBackground = 0xFF302010u;
    std::string goldenFolder = "/tests/Drawing/golden/";
    // Pixels the OpenGL device may light otherwise than the software device (set
    // by a test whose scene has edges that fall on pixel centres, with the reason).
    size_t hardwareEdgePixels = 0;
};

// The fixture F as a parameterised one, F##OnDevices, whose tests run once on the
// software device and once on the OpenGL device (skipped where none can be made).
#define DRAWING_ON_BOTH_DEVICES(F)                                                                                     \
    class F##OnDevices : public F, public ::testing::WithParamInterface<bool>                                          \
    {                                                                                                                  \
    protected:                                                                                                         \
        void SetUp() override                                                                                          \
        {                                                                                                              \
            hardware = GetParam();                                                                                     \
            F::SetUp();                                                                                                \
        }                                                                                                              \
    };                                                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Devices, F##OnDevices, ::testing::Values(false, true),                                    \
                             [](const ::testing::TestParamInfo<bool>& info) {                                          \
                                 return info.param ? "OpenGL" : "Software";                                            \
                             })
