// The sample game data file, run through the whole engine in this process (null
// window, software device), saved with screen_save after a few frames and
// compared with a golden image.
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Runner/Main.h"
#include "support/Golden.h"
#include "support/Harness.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Calls a built-in with one argument through the gateway, as compiled game code does.
void Call(const char* name, RValue argument)
{
    int index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    RValue* pointers[1] = {&argument};
    RValue result = RValue_Real(0);
    VM_CallBuiltin(nullptr, nullptr, result, 1, index, pointers);
    RValue_Free(&result);
    RValue_Free(&argument);
}

}  // namespace

// sample_room.png: the sample room (rm_sample) after three frames: the hull tile
// map with its three ledges, lamps and a sign on the decoration layer, the hero,
// three crates, two saws and a spring, and a caption in DejaVu Sans drawn by a
// bytecode draw event, drawn at twice its size into the 1280 x 720 application
// surface and put on the back buffer.
TEST(SampleRoom, ScreenSaveAfterThreeFramesMatchesTheGolden)
{
    const std::vector<uint8_t> image = ReadFile(VELOCARA_BINARY_DIR "/data.win");
    ASSERT_FALSE(image.empty()) << "the build makes data.win from game/data/sample.txt";
    const std::filesystem::path area = std::filesystem::temp_directory_path() / "velocara_sample_room";
    std::filesystem::remove_all(area);
    std::filesystem::create_directories(area);

    Harness h;
    ASSERT_TRUE(h.StartGame(image)) << h.Output();
    Runner_SetSaveDirectoryCache(area.string() + "/");
    EXPECT_EQ(h.RunFrames(3), 3);
    Call("screen_save", Text("shots/sample.png"));

    std::vector<uint32_t> pixels;
    int w = 0, h2 = 0;
    ASSERT_TRUE(Golden_ReadPng((area / "shots/sample.png").string(), pixels, w, h2)) << h.Output();
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h2, 720);
    EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Views/golden/sample_room.png", VELOCARA_BINARY_DIR,
                             pixels.data(), w, h2));
    h.Stop();
    std::filesystem::remove_all(area);
}
