// The 3D family: the GPU state built-ins (blending, alpha test, depth, culling,
// fog, colour write, texture sampling, the state stack and its map form) and
// the batch and texture flushes, over the renderer's GPU state cache. The
// matrix, legacy 3D, model and light rows keep their places in the family's
// order until their modules exist.
#pragma once

// Registers the family in its fixed order; the GPU state rows only in the
// newer-API mode, where the draw colour also starts as opaque white.
void InitFunctions_3D();
