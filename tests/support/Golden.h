// Golden images: small PNGs kept beside the tests that draw them, compared exactly.
//
//   std::vector<uint32_t> pixels = ...;   // RGBA8, red in the low byte, rows top-down
//   EXPECT_TRUE(Golden_Check(VELOCARA_SOURCE_DIR "/tests/Gpu/golden/quad.png",
//                            VELOCARA_BINARY_DIR, pixels.data(), 16, 16));
//
// A mismatch (or a missing golden) writes <name>.actual.png and <name>.diff.png
// into the given folder (the build folder) so that a person can look at them;
// in the difference image, equal pixels are a dim copy of the golden and
// differing ones are red. With VELOCARA_UPDATE_GOLDEN=1 in the environment the
// golden file is written from the actual image instead and the check passes.
//
// A tolerance above 0 accepts pixels whose every channel lies within it of the
// golden's (another device drawing the same scene); such a check never writes
// the golden, and its actual and difference images are named <name>.near.*.
// allowedPixels more may lie outside the tolerance (texel choices on edges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

::testing::AssertionResult Golden_Check(const std::string& goldenPath, const std::string& outDir,
                                        const uint32_t* pixels, int width, int height, int tolerance = 0,
                                        size_t allowedPixels = 0);

// PNG files of RGBA8 pixels (red in the low byte). Writing goes through a temporary name.
bool Golden_WritePng(const std::string& path, const uint32_t* pixels, int width, int height);
bool Golden_ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height);
