// The buffer table: game code names a buffer by its slot index. Slots are
// reused lowest first; the table grows to 32 slots and then doubles.
#pragma once

#include "Buffer/IBuffer.h"

#include <cstdint>

int Buffer_AllocId();
// A new owned buffer (a Buffer_Fast for type 3); -1 and a runtime error for an unknown type.
int Buffer_Create(int size, int type, int alignment);
// A fixed buffer over block (malloc'd memory, taken over when owns is set), used size = size.
int Buffer_CreateFromMemory(uint8_t* block, int size, bool owns);
// Stores an existing buffer (taken over) in a new slot.
int Buffer_Adopt(IBuffer* buffer);
IBuffer* Buffer_GetById(int id);
void Buffer_FreeById(int id);
int Buffer_WriteBytesById(int id, const void* source, int count);
int Buffer_WriteById(int id, int type, RValue* value);
int Buffer_CountBuffers();

// The "Buffers" family of built-ins.
void Buffer_RegisterBuiltins();
// Deletes every buffer (shutdown and tests).
void Buffer_Reset();
