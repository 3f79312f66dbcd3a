// A game data image made with the data file writer, held in memory the way the
// loader holds the real file, with helpers to hand its chunks to the loaders.
#pragma once

#include "Background/Background_Main.h"
#include "Font/Font_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Background.h"
#include "tools/datawin/DataWin_Font.h"
#include "tools/datawin/DataWin_Room.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct GameImage
{
    std::vector<uint8_t> bytes;

    void Build(datawin::DataWin& w) { bytes = w.Build(); }

    bool Load(const char* tag, bool (*loader)(uint8_t*, uint32_t, uint8_t*, uint32_t))
    {
        datawin::ChunkLocation where;
        if (!datawin::FindChunk(bytes, tag, &where)) return false;
        return loader(bytes.data() + where.payload, where.length, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    uint32_t PayloadOf(const char* tag)
    {
        datawin::ChunkLocation where;
        return datawin::FindChunk(bytes, tag, &where) ? where.payload : 0;
    }
};

// Every test starts from the newer model of a format-15 header and empty tables.
class RoomsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_GameInfo.version = 15;
        g_GameInfo.newerModel = true;
        Room_Init();
        Font_Init();
        Background_FreeAll();
    }
    void TearDown() override
    {
        if (Run_Room != nullptr) {
            Run_Room->Clear();
            delete Run_Room;
            Run_Room = nullptr;
        }
        Room_FreeAll();
        Font_Shutdown();
        Background_Shutdown();
    }

    // Loads the rooms of the built image; the image stays alive for the test.
    bool LoadRooms(const std::vector<datawin::Room>& rooms, uint8_t version = 15)
    {
        datawin::DataWin w;
        datawin::AddRooms(w, rooms, version);
        image.Build(w);
        return image.Load("ROOM", Room_LoadChunk);
    }

    GameImage image;
};

inline datawin::Room NamedRoom(const std::string& name)
{
    datawin::Room r;
    r.name = name;
    r.caption = name + " caption";
    return r;
}
