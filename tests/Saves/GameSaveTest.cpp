// Saving the whole game and loading it back: the round trip of a room with
// layers of every kind, legacy tiles, persistent and deactivated instances,
// globals and arrays; and saved games cut short or altered, which must fail
// with a warning and leave the running game exactly as it was.
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Debug/Console.h"
#include "Files/FilesFixture.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Internal.h"
#include "Runner/Main.h"
#include "support/MemoryBuffer.h"
#include "support/SaveScene.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_debug;
void SaveTap(const tagIConsole* console, const char* text, void*)
{
    if (console == g_pDebugConsole) g_debug += text;
}

class GameSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_debug.clear();
        Console_SetTap(SaveTap, nullptr);
        scene.Build(3);
    }
    void TearDown() override
    {
        scene.Destroy();
        Console_SetTap(nullptr, nullptr);
    }
    static std::vector<uint8_t> Save()
    {
        MemoryBuffer buffer;
        EXPECT_TRUE(Game_SaveToBuffer(&buffer));
        return buffer.Bytes();
    }
    static bool Load(std::vector<uint8_t> bytes)
    {
        MemoryBuffer buffer(std::move(bytes));
        return Game_LoadFromBuffer(&buffer);
    }
    // A built-in of one text argument called through the gateway, as game code calls it.
    static void CallWithName(const char* builtin, const char* name)
    {
        int index = -1;
        ASSERT_TRUE(Function_Find(builtin, &index)) << builtin;
        RValue arg;
        RValue_MakeString(&arg, name);
        RValue* args[] = {&arg};
        RValue result = RValue_Undefined();
        VM_CallBuiltin(nullptr, nullptr, result, 1, index, args);
        EXPECT_EQ(result.Kind(), RValueKind::Undefined);
        RValue_Free(&arg);
    }

    SaveScene scene;
};

}  // namespace

TEST_F(GameSaveTest, ARoomWithEveryKindOfStateComesBackFieldByField)
{
    const std::string before = SaveScene::Describe();
    const std::vector<uint8_t> bytes = Save();
    EXPECT_EQ(bytes[0], 852 & 0xFF);

    // Change what the save holds, everywhere.
    g_GameState.score = 1;
    g_GameState.captionHealth = "changed";
    *g_pGlobal->GetSlotPtr(0) = RValue_Real(-1);
    CRoom* room = Run_Room;
    room->DeleteTileAt(0);
    room->DeleteInstance(room->m_Active.head);
    Layer_Destroy(room, Layer_FindByName(room, "Assets")->m_id);
    Layer_FindByName(room, "Tiles")->m_xoffset = 99.0f;
    Run_Rooms.stored[1] = new CRoom();
    ASSERT_NE(SaveScene::Describe(), before);

    ASSERT_TRUE(Load(bytes)) << g_debug;
    EXPECT_EQ(SaveScene::Describe(), before);
    EXPECT_EQ(g_debug, "");
    // The slot saved empty is empty again, and the current room is the stored one.
    EXPECT_EQ(Run_Rooms.stored.size(), 3u);
    EXPECT_EQ(Run_Rooms.stored[1], nullptr);
    EXPECT_EQ(Run_Room, Run_Rooms.stored[0]);
    EXPECT_NE(Layer_GetScriptInstance(), nullptr);  // the restored layer has a begin script

    // A second save of the restored game is the same stream.
    const std::vector<uint8_t> again = Save();
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t k = 0; k < bytes.size(); ++k)
        ASSERT_EQ(again[k], bytes[k]) << "byte " << k;
}

TEST_F(GameSaveTest, CutShortAtEveryByteItFailsAndChangesNothing)
{
    const std::vector<uint8_t> bytes = Save();
    const std::string before = SaveScene::Describe();
    CRoom* room = Run_Room;
    CInstance* first = room->m_Active.head;
    const int tileElements = Layer_PoolFreeCount(eLayerElementType_Tile);
    for (size_t n = 0; n < bytes.size(); ++n) {
        g_debug.clear();
        ASSERT_FALSE(Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n;
        ASSERT_EQ(g_debug, "WARNING: Game load failed, the saved game is damaged or belongs to another game\n") << n;
    }
    EXPECT_EQ(SaveScene::Describe(), before);
    // The very same room and instances run on; staged records went back to their pools.
    EXPECT_EQ(Run_Room, room);
    EXPECT_EQ(room->m_Active.head, first);
    EXPECT_EQ(InstanceIdTable_Find(first->m_id), first);
    EXPECT_EQ(Layer_PoolFreeCount(eLayerElementType_Tile), tileElements);
}

TEST_F(GameSaveTest, AlteredBytesEitherLoadWholeOrChangeNothing)
{
    const std::vector<uint8_t> bytes = Save();
    const std::string before = SaveScene::Describe();
    int refused = 0;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80)}) {
            std::vector<uint8_t> altered = bytes;
            altered[at] ^= flip;
            if (Load(altered)) {
                // A change the form cannot tell from a real save (a position, a
                // colour): it loads whole; the original puts everything back.
                ASSERT_TRUE(Load(bytes));
            } else {
                ++refused;
            }
            ASSERT_EQ(SaveScene::Describe(), before) << "byte " << at << " ^ " << int(flip);
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(GameSaveTest, TheMarkAndTheStoredRoomSlots)
{
    std::vector<uint8_t> bytes = Save();
    bytes[0] = 0x53;  // 851: not a saved game
    EXPECT_FALSE(Load(bytes));

    // Five slots with 1 and 3 empty come back exactly so.
    Run_Rooms.stored.resize(5, nullptr);
    Run_Rooms.stored[4] = new CRoom();
    const std::vector<uint8_t> five = Save();
    std::swap(Run_Rooms.stored[2], Run_Rooms.stored[3]);
    ASSERT_TRUE(Load(five));
    ASSERT_EQ(Run_Rooms.stored.size(), 5u);
    const bool present[] = {true, false, true, false, true};
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(Run_Rooms.stored[size_t(s)] != nullptr, present[s]) << s;
}

TEST_F(GameSaveTest, RoomsTheRunningGameDoesNotHaveAreRefused)
{
    const std::vector<uint8_t> bytes = Save();
    const std::string before = SaveScene::Describe();
    // The engine block opens the stream: mark, game id, current room, pending room change.
    auto with = [&bytes](size_t at, int32_t value) {
        std::vector<uint8_t> altered = bytes;
        std::memcpy(&altered[at], &value, 4);
        return altered;
    };
    constexpr size_t kRoom = 8, kChange = 12;
    const struct
    {
        size_t at;
        int32_t value;
        bool loads;
    } cases[] = {
        {kChange, 0x7FFFFFFF, false},  // the next frame would size the room table by it
        {kChange, 1, false},           // a slot saved empty, and no such room in the game
        {kChange, 3, false},           // past the saved slots
        {kChange, -2, false},
        {kChange, 2, true},  // the kept room the save holds
        {kChange, -100, true},
        {kChange, -400, true},
        {kRoom, 0x7FFFFFFF, false},
        {kRoom, -1, false},
        {kRoom, 1, false},
        {kRoom, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " = " + std::to_string(c.value));
        EXPECT_EQ(Load(with(c.at, c.value)), c.loads);
        if (c.loads) {
            ASSERT_TRUE(Load(bytes));
        }
        EXPECT_EQ(SaveScene::Describe(), before);
    }
    NewRoomCode = kRoomChangeNone;

    // A room start for a room there is not leaves the stored-room table as it is.
    const size_t slots = Run_Rooms.stored.size();
    Run_StartRoom(0x7FFFFFFF, false);
    EXPECT_EQ(Run_Rooms.stored.size(), slots);
    EXPECT_NE(g_debug.find("Room 2147483647 does not exist"), std::string::npos);
}

namespace {

// A save area and a game folder, the file and buffer families, and the scene.
class GameSaveFileTest : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        g_debug.clear();
        Console_SetTap(SaveTap, nullptr);
        scene.Build(3);
        Game_RegisterSaveBuiltins();
    }
    void TearDown() override
    {
        scene.Destroy();
        FilesFixture::TearDown();
    }
    std::vector<uint8_t> FileBytes(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(LoadSave_ReadWholeFile(path, bytes)) << path;
        return bytes;
    }
    SaveScene scene;
};

}  // namespace

TEST_F(GameSaveFileTest, FilesAreWrittenWholeAndLoadedAtTheNextFrame)
{
    const std::string before = SaveScene::Describe();
    Do("game_save", {Str("slot1.sav")});
    const std::vector<uint8_t> onDisk = FileBytes(save + "/slot1.sav");
    MemoryBuffer direct;
    Game_SaveToBuffer(&direct);
    EXPECT_EQ(onDisk, direct.Bytes());

    // A save that cannot be written whole leaves the previous one as it was:
    // a value without a saved form spoils the stream before any byte is written.
    RValue unsaveable;
    unsaveable.kind = uint32_t(RValueKind::Object);
    unsaveable.flags = 0;
    unsaveable.pObj = g_pGlobal;
    RValue kept;
    std::memcpy(static_cast<void*>(&kept), g_pGlobal->GetSlotPtr(0), sizeof kept);
    std::memcpy(static_cast<void*>(g_pGlobal->GetSlotPtr(0)), &unsaveable, sizeof unsaveable);
    Do("game_save", {Str("slot1.sav")});
    std::memcpy(static_cast<void*>(g_pGlobal->GetSlotPtr(0)), &kept, sizeof kept);
    EXPECT_EQ(FileBytes(save + "/slot1.sav"), onDisk);
    EXPECT_EQ(std::distance(fs::directory_iterator(save), fs::directory_iterator()), 1);  // no temporary left

    // A load waits for the frame; a second one in the same frame is refused.
    g_GameState.score = 5;
    g_debug.clear();
    Do("game_load", {Str("slot1.sav")});
    Do("game_load", {Str("slot1.sav")});
    EXPECT_EQ(g_debug, "WARNING: Load game being ignored due to load game already queued\n");
    EXPECT_EQ(g_GameState.score, 5);
    const int buffers = Buffer_CountBuffers();
    EXPECT_TRUE(Game_ProcessQueuedLoad());
    EXPECT_EQ(Buffer_CountBuffers(), buffers - 1);  // the file's buffer went after the load
    EXPECT_EQ(SaveScene::Describe(), before);
    EXPECT_FALSE(Game_ProcessQueuedLoad());

    g_debug.clear();
    Do("game_load", {Str("missing.sav")});
    EXPECT_EQ(g_debug, "WARNING: Game load failed,  not found\n");
    g_debug.clear();
    EXPECT_FALSE(Game_LoadFromFile(nullptr));
    EXPECT_EQ(g_debug, "WARNING: Game load failed, null filename passed\n");
}

TEST_F(GameSaveFileTest, BufferFormsReadFromTheBufferPosition)
{
    const std::string before = SaveScene::Describe();
    const double id = Value("buffer_create", {Num(1024), Num(1), Num(1)});
    Do("game_save_buffer", {Num(id)});
    g_GameState.lives = 0;
    // Read from the position, which the save left at its end: nothing there.
    Do("game_load_buffer", {Num(id)});
    EXPECT_FALSE(Game_ProcessQueuedLoad());
    EXPECT_EQ(g_GameState.lives, 0);
    Do("buffer_seek", {Num(id), Num(0), Num(0)});
    Do("game_load_buffer", {Num(id)});
    EXPECT_TRUE(Game_ProcessQueuedLoad());
    EXPECT_EQ(SaveScene::Describe(), before);

    // A queued buffer deleted before the frame is not read.
    Do("buffer_seek", {Num(id), Num(0), Num(0)});
    Do("game_load_buffer", {Num(id)});
    Do("buffer_delete", {Num(id)});
    g_debug.clear();
    EXPECT_FALSE(Game_ProcessQueuedLoad());
    EXPECT_EQ(g_debug, "WARNING: No buffer available for " + std::to_string(int(id)) + "\n");
    g_debug.clear();
    Do("game_load_buffer", {Num(77)});
    EXPECT_EQ(g_debug, "WARNING: No buffer available for 77\n");
}
