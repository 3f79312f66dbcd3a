// Shared set-up of the sprite tests: data images with texture-page entries and
// sprite records made with tools/datawin, loaded through the chunk readers.
#pragma once

#include "Graphics/Graphics_Texture.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_Reader.h"
#include "Sprite/Sprite_Main.h"
#include "tools/datawin/DataWin_Sprite.h"
#include "tools/datawin/DataWin_Texture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class SpriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_GameInfo.newerModel = true;
        Sprite_FreeAll();
        TextureGroup_FreeAll();
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        TextureGroup_FreeAll();
        g_GameInfo.newerModel = false;
    }

    // Builds the file and runs the loader of the chunk `tag` on it; the
    // message of a refused chunk lands in `error`.
    bool LoadFile(datawin::DataWin& w, const char* tag = "SPRT", bool (*loader)(ChunkReader&) = Sprite_LoadChunk)
    {
        bytes = w.Build();
        datawin::ChunkLocation where;
        if (!datawin::FindChunk(bytes, tag, &where)) return false;
        ChunkReader chunk(bytes.data(), uint32_t(bytes.size()), tag, where.payload, where.length);
        const bool ok = loader(chunk);
        error = chunk.Error();
        return ok;
    }

    std::vector<uint8_t> bytes;
    std::string error;
};

// A sprite record of `frames` frames whose entries are the marks given.
inline datawin::Sprite SpriteRecord(const std::string& name, int32_t w, int32_t h, std::vector<datawin::Mark> frames)
{
    datawin::Sprite s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.right = w - 1;
    s.bottom = h - 1;
    s.frames = std::move(frames);
    return s;
}
