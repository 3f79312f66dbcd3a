// The resource family's built-ins that make assets from files, the screen and
// surfaces while the game runs: sprite_add, sprite_replace, the screen and
// surface captures, sprite_duplicate, sprite_assign, sprite_merge,
// sprite_delete, sprite_save and sprite_save_strip, sprite_set_alpha_from_sprite,
// background_add and background_replace.
#pragma once

// Registered by the resource family at its place in the start-up order.
void RuntimeAssets_RegisterBuiltins();
