// A game whose options keep the legacy sound system: the SOND and AUDO chunks
// fill the legacy table, preloading gives rows at start-up, game code plays
// through the gateway, and the shutdown deletes the sounds.
#include "Audio/AudioFixture.h"
#include "Functions/FunctionsFixture.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Legacy.h"
#include "tools/datawin/DataWin_Audio.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Room.h"

#include <gmock/gmock.h>

namespace {

std::vector<uint8_t> LegacyGame()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "LegacyStart";
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "SOND") {
            Chunk& c = w.Add("SOND");
            Table t = c.BeginTable(4);
            // Two sounds of one name, an empty slot, and a wave index past the AUDO table.
            const char* names[] = {"snd_beep", "snd_beep", nullptr, "snd_lost"};
            const int32_t waves[] = {0, 0, 0, 9};
            for (uint32_t i = 0; i < 4; ++i) {
                if (names[i] == nullptr) continue;
                Mark entry = c.Here();
                c.Str(names[i]).I32(0).Str(".wav").Str("beep.wav").I32(0).F32(0.5f).I32(0).I32(i == 0).I32(waves[i]);
                w.SetSlot(t, i, entry);
            }
        } else if (tag == "AUDO") {
            AddAudioData(w, {SineWav(48000, 4800, 440)});
        } else if (tag == "ROOM") {
            Room room;
            room.name = "room0";
            AddRooms(w, {room});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

TEST(LegacyStartup, TheChunksFillTheTableAndGameCodePlaysThroughTheGateway)
{
    host::MemoryAudio memory;
    host::Audio_InstallOutput(&memory);
    {
        Harness h;
        ASSERT_TRUE(h.StartGame(LegacyGame())) << h.Output();
        const std::string debug = h.Output(g_pDebugConsole);
        EXPECT_THAT(debug, ::testing::HasSubstr("Sound_Init()\n"));
        EXPECT_THAT(debug, ::testing::HasSubstr("Wave_Init()\n"));
        EXPECT_FALSE(Audio_State.engineOn);
        EXPECT_EQ(Sound_Count(), 4);
        EXPECT_EQ(Sound_FindByName("snd_beep"), 0);
        EXPECT_EQ(Sound_FindByName("snd_lost"), 3);
        EXPECT_FALSE(Sound_Exists(2));
        EXPECT_EQ(Sound_Get(3)->waveData, nullptr);
        EXPECT_FLOAT_EQ(float(Sound_Get(0)->volume), 0.5f);
        // Only the preloaded sound has a row yet.
        EXPECT_GE(Sound_Get(0)->slot, 0);
        EXPECT_EQ(Sound_Get(1)->slot, -1);

        RValue r = FunctionsFixture::Call("sound_play", {RValue_Real(0)});
        RValue_Free(&r);
        EXPECT_EQ(FunctionsFixture::Real("sound_isplaying", {RValue_Real(0)}), 1.0);
        EXPECT_EQ(h.RunFrames(2), 2);
        EXPECT_FLOAT_EQ(SoundSlot_Get(Sound_Get(0)->slot)->volume, 0.5f);
        ASSERT_TRUE(memory.Pump(480));
        std::vector<int16_t> out = memory.Samples16();
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }));
        EXPECT_EQ(h.Stop(), 0);
    }
    // The shutdown deleted the sounds; the names and the count stay.
    EXPECT_EQ(Sound_Get(0), nullptr);
    EXPECT_EQ(Sound_Count(), 4);
    EXPECT_TRUE(Sound_Hardware.slots.empty());
    host::Audio_InstallOutput(nullptr);
}

}  // namespace
