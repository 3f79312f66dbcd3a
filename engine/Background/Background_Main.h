// The background table: one background record and one name per background
// index, filled from the BGND chunk and extended at run time. With the newer
// model a background is also a tile set.
#pragma once

#include <cstdint>

class CBackground
{
public:
    CBackground() = default;
    ~CBackground() = default;
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // record points into the game data; false for a malformed record.
    bool LoadFromChunk(const uint8_t* record, const uint8_t* gameData, uint32_t gameSize);
    void Assign(const CBackground* source);
    void ReleaseTexture() {}
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    int32_t m_width = 0, m_height = 0;
    bool m_transparent = false, m_smooth = false, m_preload = false;
    const uint8_t* m_pTPE = nullptr;
    // Tile set (newer model, tile-set format 2 or more).
    bool m_isTileset = false;
    int32_t m_tileWidth = 0, m_tileHeight = 0;
    int32_t m_hborder = 0, m_vborder = 0;
    int32_t m_tilesPerRow = 0;
    int32_t m_framesPerTile = 0;
    int32_t m_tileCount = 0;
    int64_t m_frameTime = 0;
    const uint32_t* m_pTileTable = nullptr;  // in the game data
};

void Background_FreeAll();
bool Background_LoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize);
void Background_InitTextures();
int Background_Add();
void Background_AddEmpty();
bool Background_Assign(int destination, int source);
int Background_Duplicate(int index);
bool Background_Delete(int index);
CBackground* Background_Get(int index);
bool Background_Exists(int index);
int Background_FindByName(const char* name);
const char* Background_GetName(int index);
int Background_Count();
void Background_FreeItems();
void Background_Shutdown();
