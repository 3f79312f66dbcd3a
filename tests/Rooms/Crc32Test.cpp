// The room module's CRC-32: reflected 0xEDB88320 from 0xFFFFFFFF, without the final inversion.
#include "Room/Room_Class.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
TEST(Crc32, BufferAndStringMatchTheUninvertedCrc)
{
    struct Case
    {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"abc", 0xCADBBE3Du},  // the published 0x352441C2, not inverted
        {"123456789", ~0xCBF43926u},
        {"", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc32_Buffer(c.text, strlen(c.text)), c.crc) << c.text;
        EXPECT_EQ(Crc32_String(c.text), c.crc) << c.text;
    }
    EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);

    // A zero byte counts in a buffer and ends a text.
    const unsigned char zero[1] = {0};
    EXPECT_EQ(Crc32_Buffer(zero, 1), ~0xD202EF8Du);
    EXPECT_EQ(Crc32_String("abc\0def"), 0xCADBBE3Du);
}
}  // namespace
