// GIF capture of a replay: the room restarts, a frame is taken every third
// step, and the file is written into the save area's Gifs folder under a name
// made from the room and the clock; a full capture or a frame that cannot be
// added ends the capture with what it has while the game goes on, and a
// failed save is reported.
#include "Game/GameHarness.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"
#include "Run/Run.h"

#include <filesystem>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace {

using kit::Real;

RValue* Own(CInstance* self, const char* name)
{
    return kit::Slot(reinterpret_cast<KTObjectBase*>(self), Code_Variable_FindOrAddName(name) - VARIABLE_SLOT_BASE);
}

std::map<std::string, BuiltinFunction> g_original;
void Replace(const std::string& name, BuiltinFunction routine)
{
    int index = -1;
    ASSERT_TRUE(Function_Find(name.c_str(), &index));
    const BuiltinFunctionRow* row = nullptr;
    BuiltinFunction original = nullptr;
    int argc = 0;
    Function_GetByIndex(index, &row, &original, &argc);
    if (!g_original.count(name)) g_original[name] = original;
    Function_Replace(name.c_str(), routine);
}
void Fails(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(-1); }
// The player's answer to the save dialog: a file in the save area's Gifs
// folder, or nothing (cancelled).
std::string g_answer;
void Answers(RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&r, g_answer.c_str()); }

struct GifCloser
{
    void operator()(GifFileType* f) const { DGifCloseFile(f, nullptr); }
};
std::unique_ptr<GifFileType, GifCloser> ReadGif(const std::string& path)
{
    int error = 0;
    GifFileType* f = DGifOpenFileName(path.c_str(), &error);
    if (f == nullptr) return nullptr;
    std::unique_ptr<GifFileType, GifCloser> owned(f);
    if (DGifSlurp(f) != GIF_OK) return nullptr;
    return owned;
}

// 9:05:03 on 14 February 2019, UTC.
constexpr int64_t kValentine = int64_t(1550135103) * 1000000;
const char* kName = "Velocara_rm_title_9-5-3_14-2-2019.gif";

class GameGif : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        ASSERT_TRUE(g.Start()) << g.Output();
        g.Frames(3);
        ASSERT_EQ(g.Room(), rm::rm_title);
        g.Engine().Clock().SetWallTime(kValentine);
        Controller();
        g_answer = std::string("Gifs/") + kName;
        Replace("get_save_filename", &Answers);
    }
    void TearDown() override
    {
        for (const auto& [name, routine] : g_original)
            Function_Replace(name.c_str(), routine);
        g_original.clear();
        unsetenv("TZ");
    }
    CInstance* Controller()
    {
        controller = GameInstance(obj::o_hevendor);
        return controller;
    }
    double Gif() { return g.InstanceReal(obj::o_hevendor, "gifID"); }
    std::string GifPath() const { return g.SaveFolder() + "/Gifs/" + kName; }
    // What the hero does on Cancel during a replay: alarm 11 in three steps.
    void StartCapture()
    {
        GameBuiltin("alarm_set", {Real(11), Real(3)}, controller);
        g.Frames(3);
        Controller();
        ASSERT_GE(Gif(), 0) << g.Output();
    }

    GameHarness g;
    CInstance* controller = nullptr;
};

TEST_F(GameGif, AReplayIsCapturedEveryThirdStepWithADelayOfTen)
{
    StartCapture();
    EXPECT_EQ(GameBuiltinReal("alarm_get", {Real(10)}, controller), 2);
    g.Frames(32);  // frames at steps 2, 5, ..., 32: eleven
    Controller();
    EXPECT_EQ(g.InstanceReal(obj::o_hevendor, "gifframes"), 11);
    g.Engine().Clock().SetWallTime(kValentine);
    kit::CallScript(tsl_Script_EndRecording, controller, controller, {});
    EXPECT_EQ(Gif(), -4);
    g.Frames(4);
    EXPECT_EQ(GameBuiltinReal("alarm_get", {Real(10)}, Controller()), -1) << "the chain ends";
    ASSERT_TRUE(std::filesystem::exists(GifPath())) << g.Output();
    auto gif = ReadGif(GifPath());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->SWidth, 640);
    EXPECT_EQ(gif->SHeight, 360);
    ASSERT_EQ(gif->ImageCount, 11);
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), i, &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, 10) << i;
    }
    EXPECT_NE(g.Output().find("Finished recording GIF"), std::string::npos);
    // Ending again only says so.
    kit::CallScript(tsl_Script_EndRecording, controller, controller, {});
    EXPECT_NE(g.Output().find("Attempted to end GIF recording but no GIF was being recorded?"), std::string::npos);
}

TEST_F(GameGif, AFullCaptureEndsWithTheFramesItHas)
{
    StartCapture();
    g.Frames(5);
    Controller();
    kit::Put(Own(controller, "gifframes"), 1024);  // as many as the encoder holds
    g.Engine().Clock().SetWallTime(kValentine);
    g.Frames(3);
    EXPECT_EQ(Gif(), -4);
    EXPECT_EQ(Run_GetRunState() != 0, true);
    auto gif = ReadGif(GifPath());
    ASSERT_NE(gif, nullptr) << g.Output();
    EXPECT_EQ(gif->ImageCount, 2);
}

TEST_F(GameGif, AFrameThatCannotBeAddedBelowTheEncodersBoundsEndsTheGameWithAnError)
{
    StartCapture();
    g.Frames(2);
    Replace("gif_add_surface", &Fails);
    g.Frames(3);
    EXPECT_NE(g.Output().find("Ran out of memory while recording GIF."), std::string::npos) << g.Output();
    EXPECT_EQ(Run_GetRunState(), 0) << "the error ends the game";
}

TEST_F(GameGif, ACancelledSaveDialogWritesNothing)
{
    StartCapture();
    g.Frames(6);
    g_answer.clear();
    g.Engine().Clock().SetWallTime(kValentine);
    kit::CallScript(tsl_Script_EndRecording, Controller(), controller, {});
    EXPECT_EQ(Gif(), -4);
    EXPECT_FALSE(std::filesystem::exists(GifPath()));
    EXPECT_EQ(g.Output().find("Could not save"), std::string::npos);
    EXPECT_NE(Run_GetRunState(), 0);
}

TEST_F(GameGif, AFailedSaveIsReported)
{
    StartCapture();
    g.Frames(3);
    Replace("gif_save", &Fails);
    g.Engine().Clock().SetWallTime(kValentine);
    kit::CallScript(tsl_Script_EndRecording, Controller(), controller, {});
    EXPECT_EQ(Gif(), -4);
    EXPECT_NE(g.Output().find(std::string("Could not save the GIF to Gifs/") + kName), std::string::npos)
        << g.Output();
}

}  // namespace
