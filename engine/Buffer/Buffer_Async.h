// Asynchronous buffer saves and loads in groups: buffer_save_async,
// buffer_load_async and the buffer_async_group_* built-ins.
#pragma once

// Registered by the buffer family at their place in its order.
void BufferAsync_RegisterSaveLoad();
// Forgets an open group and its pending entries, giving back the references
// of pending loads (tests and shutdown).
void BufferAsync_Reset();
