// The resource family's built-ins that make assets from files, the screen and
// surfaces while the game runs: sprite_add, sprite_replace, the screen and
// surface captures, sprite_duplicate, sprite_assign, sprite_merge,
// sprite_delete, sprite_save and sprite_save_strip, sprite_set_alpha_from_sprite,
// background_add and background_replace.
#pragma once

// Registered by the resource family at their places in its order: the sprite
// rows, sprite_set_alpha_from_sprite among the sprite setters, and
// background_replace after background_add.
void RuntimeAssets_RegisterBuiltins();
void RuntimeAssets_RegisterSpriteAlpha();
void RuntimeAssets_RegisterBackgroundReplace();
