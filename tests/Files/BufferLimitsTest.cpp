// Buffer built-ins given sizes and offsets at the ends of the 32-bit range:
// a size past the largest buffer is refused, and no offset, length or
// position moves a byte outside the block (the sanitizers watch every call).
#include "FilesFixture.h"

#include <climits>

namespace {

using BufferLimitsTest = FilesFixture;

constexpr double kMax = INT_MAX;
constexpr double kMin = INT_MIN;

TEST_F(BufferLimitsTest, SizesPastTheLargestBufferAreRefused)
{
    for (const int type : {eBuffer_Fixed, eBuffer_Grow, eBuffer_Wrap, eBuffer_Fast}) {
        SCOPED_TRACE(type);
        for (const double size : {kMax, double(kBufferMaxSize) + 1}) {
            EXPECT_EQ(Real("buffer_create", {Num(size), Num(type), Num(1)}), -1);
            EXPECT_NE(TakeError().find("buffer_create: Illegal size"), std::string::npos);
        }
        // The largest alignment's slack on top of a large size does not wrap the block's length.
        EXPECT_EQ(Real("buffer_create", {Num(kMax), Num(type), Num(512)}), -1);
        TakeError();
    }
    EXPECT_EQ(Buffer_CountBuffers(), 0) << "no slot stays taken by a refused buffer";
    // Nothing was made, so a poke past byte 0 has nowhere to go.
    Do("buffer_poke", {Num(0), Num(100), Num(eBuffer_U32), Num(1)});
    EXPECT_NE(TakeError().find("Illegal Buffer Index 0"), std::string::npos);

    const double b = Real("buffer_create", {Num(16), Num(eBuffer_Grow), Num(1)});
    Do("buffer_resize", {Num(b), Num(kMax)});
    EXPECT_EQ(Real("buffer_get_size", {Num(b)}), 16) << "a resize past the largest buffer leaves it as it was";
}

TEST_F(BufferLimitsTest, ExtremeOffsetsStayInsideTheBlock)
{
    const double offsets[] = {kMin, -1, 15, 16, kMax - 8, kMax - 1, kMax};
    for (const int type : {eBuffer_Fixed, eBuffer_Grow, eBuffer_Wrap, eBuffer_Fast}) {
        SCOPED_TRACE(type);
        const double b = Real("buffer_create", {Num(16), Num(type), Num(4)});
        const double other = Real("buffer_create", {Num(8), Num(eBuffer_Fixed), Num(1)});
        Do("buffer_save", {Num(b), Str("limits.bin")});
        for (const double o : offsets) {
            SCOPED_TRACE(o);
            for (const double n : offsets) {
                Do("buffer_poke", {Num(b), Num(o), Num(eBuffer_F64), Num(1.5)});
                Do("buffer_poke", {Num(b), Num(o), Num(eBuffer_String), Str("text")});
                Do("buffer_peek", {Num(b), Num(o), Num(eBuffer_U64)});
                Do("buffer_fill", {Num(b), Num(o), Num(eBuffer_U32), Num(7), Num(n)});
                Do("buffer_copy", {Num(b), Num(o), Num(n), Num(other), Num(n)});
                Do("buffer_copy", {Num(other), Num(n), Num(o), Num(b), Num(o)});
                // A wrap buffer's digest goes round the block for as many bytes as
                // asked: 2 GiB of hashing is work the size asks for, left out here.
                const double digest = type == eBuffer_Wrap && n > 64 ? 64 : n;
                Do("buffer_md5", {Num(b), Num(o), Num(digest)});
                Do("buffer_sha1", {Num(b), Num(o), Num(digest)});
                Do("buffer_base64_encode", {Num(b), Num(o), Num(n)});
                Do("buffer_base64_decode_ext", {Num(b), Str("AAECAwQFBgc="), Num(o)});
                Do("buffer_load_partial", {Num(b), Str("limits.bin"), Num(o), Num(n), Num(o)});
                Do("buffer_load_ext", {Num(b), Str("limits.bin"), Num(o)});
                Do("buffer_save_ext", {Num(b), Str("part.bin"), Num(o), Num(n)});
                Do("buffer_compress", {Num(b), Num(o), Num(n)});
                for (const double base : {0, 1, 2}) {
                    Do("buffer_seek", {Num(b), Num(base), Num(o)});
                    Do("buffer_write", {Num(b), Num(eBuffer_U64), Num(n)});
                    Do("buffer_read", {Num(b), Num(eBuffer_F32)});
                    Do("buffer_write", {Num(b), Num(eBuffer_Text), Str("abc")});
                    Do("buffer_read", {Num(b), Num(eBuffer_String)});
                }
                TakeError();
                // Relative seeks and writes grow a grow buffer a little each turn; start again small.
                Do("buffer_resize", {Num(b), Num(16)});
            }
        }
        EXPECT_EQ(Real("buffer_get_size", {Num(b)}), 16);
        Do("buffer_delete", {Num(b)});
        Do("buffer_delete", {Num(other)});
    }
}

}  // namespace
