// The SHDR, TGIN and EMBI chunks, kept until the renderer reads them.
#pragma once

#include "Runner/Runner_Reader.h"

extern KeptChunk g_ShaderChunk;
extern KeptChunk g_TextureGroupChunk;   // table after the version word
extern KeptChunk g_EmbeddedImageChunk;  // pairs after the version and count words

bool Shader_LoadAll(ChunkReader& chunk);
// Version at most 1, then a table of group records (six offsets each).
bool TextureGroup_LoadChunk(ChunkReader& chunk);
// Version 1, a count, then count pairs {name, texture-page entry}.
bool EmbeddedImages_Load(ChunkReader& chunk);
