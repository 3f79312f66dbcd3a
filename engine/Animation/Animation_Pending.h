// Skeleton-animation services instances call until the skeleton runtime exists.
#pragma once

// Releases an instance's skeleton state.
void Skeleton_Free(void* skeleton);
// A copy of another instance's skeleton state (null when there is none).
void* Skeleton_Copy(const void* skeleton);
