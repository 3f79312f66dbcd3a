// The SHDR, TGIN and EMBI chunks, kept until the renderer reads them.
#include "Graphics_API/Graphics_API_Load.h"

KeptChunk g_ShaderChunk;
KeptChunk g_TextureGroupChunk;
KeptChunk g_EmbeddedImageChunk;

bool Shader_LoadAll(ChunkReader& chunk) { return KeepAssetChunk(chunk, g_ShaderChunk); }

bool TextureGroup_LoadChunk(ChunkReader& chunk)
{
    g_TextureGroupChunk = KeptChunk();
    uint32_t version = chunk.PU32(0);
    if (!chunk.Ok()) return false;
    if (version > 1) return chunk.Fail("texture groups of version %u are not known", version);
    AssetTable table;
    if (!chunk.ReadAssetTable(4, table, 24)) return false;
    g_TextureGroupChunk.present = true;
    g_TextureGroupChunk.payload = chunk.Payload();
    g_TextureGroupChunk.length = chunk.Length();
    g_TextureGroupChunk.table = std::move(table);
    return true;
}

bool EmbeddedImages_Load(ChunkReader& chunk)
{
    g_EmbeddedImageChunk = KeptChunk();
    uint32_t version = chunk.PU32(0);
    uint32_t count = chunk.PU32(4);
    if (!chunk.Ok()) return false;
    if (version != 1) return chunk.Fail("embedded images of version %u are not known", version);
    if (!chunk.CheckPayloadRange(8, count, 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        chunk.String(chunk.PU32(8 + 8 * i));
        uint32_t entry = chunk.PU32(12 + 8 * i);
        if (entry != 0) chunk.Bytes(entry, 22);
    }
    if (!chunk.Ok()) return false;
    g_EmbeddedImageChunk.present = true;
    g_EmbeddedImageChunk.payload = chunk.Payload();
    g_EmbeddedImageChunk.length = chunk.Length();
    return true;
}
