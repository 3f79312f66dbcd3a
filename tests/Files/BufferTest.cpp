// Binary buffers through the buffer built-ins: alignment, wrap and growth,
// typed values, reads past the end, digests, Base64, compression and files.
#include "Code/Code_Conversion.h"
#include "FilesFixture.h"

namespace {

using BufferTest = FilesFixture;

// Makes a buffer through buffer_create and gives back its id, or -1 when the arguments are
// refused. It stands outside the fixture class, so it names the FunctionsFixture helpers in full.
// Type and alignment are plain numbers, which lets tests pass values with no constant.
double Create(double size, double type, double alignment)
{
    return FunctionsFixture::Real(
        "buffer_create", {FunctionsFixture::Num(size), FunctionsFixture::Num(type), FunctionsFixture::Num(alignment)});
}

TEST_F(BufferTest, GrowthAlignmentAndWrap)
{
    // A grow buffer doubles until each value fits.
    const double g = Create(1, eBuffer_Grow, 1);
    EXPECT_EQ(g, 0) << "the first buffer is id 0";
    // A write returns 0 on success. 100 values of 4 bytes need 400 bytes, and doubling from 1
    // gives 256, which is too small, then 512.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(Real("buffer_write", {Num(g), Num(eBuffer_U32), Num(i)}), 0);
    EXPECT_EQ(Real("buffer_get_size", {Num(g)}), 512);
    EXPECT_EQ(Real("buffer_tell", {Num(g)}), 400);
    // The used size follows the bytes written and not the block's length, so it is 400 and not
    // 512.
    EXPECT_EQ(Buffer_GetById(int(g))->UsedSize(), 400);

    // Wrap of size 10, alignment 4: the third u32 wraps two bytes; the phase then moves the next ones.
    const double w = Create(10, eBuffer_Wrap, 4);
    // Each value repeats its own number in all four bytes, so the block shows which write owns
    // which byte: 0x01010101 * 3 is 03 03 03 03.
    for (int i = 1; i <= 5; ++i)
        Do("buffer_write", {Num(w), Num(eBuffer_U32), Num(0x01010101 * i)});
    IBuffer* b = Buffer_GetById(int(w));
    EXPECT_EQ(b->WrapPhase(), 2);
    // Write 3 covers bytes 8 and 9, then 0 and 1. With phase 2, offset 2 counts as aligned, so
    // write 4 takes bytes 2 to 5 and write 5 takes 6 to 9. Without the phase, write 4 would skip
    // ahead to offset 4.
    const uint8_t expected[10] = {3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + 10), std::vector<uint8_t>(expected, expected + 10));

    // Alignment: 512 and 1024 act as 1, 600 as 128; 0 and 1025 are refused.
    EXPECT_EQ(Real("buffer_get_alignment", {Num(Create(8, 0, 600))}), 128);
    EXPECT_EQ(Real("buffer_get_alignment", {Num(Create(8, 0, 1024))}), 1);
    EXPECT_EQ(Create(8, 0, 0), -1);
    EXPECT_NE(TakeError().find("buffer_create: Illegal alignment size 0"), std::string::npos);
    EXPECT_EQ(Create(8, 0, 1025), -1);
    EXPECT_NE(TakeError().find("buffer_create: Illegal alignment size 1025"), std::string::npos);
    EXPECT_EQ(Create(-1, 0, 1), -1);
    EXPECT_NE(TakeError().find("buffer_create: Illegal size -1"), std::string::npos);
    Do("buffer_create", {Num(8), Num(9), Num(1)});
    EXPECT_NE(TakeError().find("Unknown buffer type"), std::string::npos);

    // A typed write aligns first: a u8 then a u32 on alignment 4 lands at 4.
    const double a = Create(16, eBuffer_Fixed, 4);
    Do("buffer_write", {Num(a), Num(eBuffer_U8), Num(257)});
    Do("buffer_write", {Num(a), Num(eBuffer_U32), Num(7)});
    // The u8 ends at 1, the u32 moves up to 4 and ends at 8.
    EXPECT_EQ(Real("buffer_tell", {Num(a)}), 8);
    EXPECT_EQ(Value("buffer_peek", {Num(a), Num(0), Num(eBuffer_U8)}), 1) << "the low byte of 257";
    EXPECT_EQ(Value("buffer_peek", {Num(a), Num(4), Num(eBuffer_U32)}), 7);
}

TEST_F(BufferTest, TableGrowsAndReusesLowestSlot)
{
    // Ids are handed out in order from 0 while no slot is free below them, so the 33 buffers get
    // ids 0 to 32.
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(Create(1, 0, 1), i);
    Do("buffer_delete", {Num(5)});
    EXPECT_EQ(Real("buffer_exists", {Num(5)}), 0);
    // An id given as text is converted to a number, so "6" finds buffer 6.
    EXPECT_EQ(Real("buffer_exists", {Str("6")}), 1);
    // The slot freed by the delete is filled before a new one is used, which also brings the count
    // back to 33.
    EXPECT_EQ(Create(1, 0, 1), 5);
    EXPECT_EQ(Buffer_CountBuffers(), 33);
    // The count is raised by hand to play the part of another user of the buffer. While it is not
    // 0 the delete is refused and the buffer lives on.
    Buffer_GetById(7)->RefCount() = 1;
    Do("buffer_delete", {Num(7)});
    EXPECT_NE(TakeError().find("Cannot delete buffer, it's in use by 1 others"), std::string::npos);
    EXPECT_EQ(Real("buffer_exists", {Num(7)}), 1);
    // Back to 0, so the buffer is not left marked as in use.
    Buffer_GetById(7)->RefCount() = 0;
    Do("buffer_tell", {Num(99)});
    EXPECT_NE(TakeError().find("Illegal Buffer Index 99"), std::string::npos);
}

TEST_F(BufferTest, TypedValuesRoundTrip)
{
    // Alignment 1 packs the values without gaps. The reads below must follow the same order with
    // the same types, since nothing in the block records them.
    const double b = Create(1, eBuffer_Grow, 1);
    const struct
    {
        int type;
        double value;
        // What the read gives, which differs from the written value where the type cannot hold it:
        // a bool turns 5 into 1, 1e6 exceeds the largest half float 65504 and becomes infinity,
        // and 6e-8 is rounded to the smallest half float, 2 to the power -24.
        double back;
    } cases[] = {
        {eBuffer_U8, 255, 255},       {eBuffer_S8, -2, -2},
        {eBuffer_U16, 65535, 65535},  {eBuffer_S16, -300, -300},
        {eBuffer_U32, 4e9, 4e9},      {eBuffer_S32, -70000, -70000},
        {eBuffer_F16, 1.5, 1.5},      {eBuffer_F16, 65504, 65504},
        {eBuffer_F16, 1e6, INFINITY}, {eBuffer_F16, 6e-8, 5.960464477539063e-08},
        {eBuffer_F32, 0.25, 0.25},    {eBuffer_F64, 0.1, 0.1},
        {eBuffer_Bool, 5, 1},         {eBuffer_U64, 1e15, 1e15},
    };
    for (const auto& c : cases)
        Do("buffer_write", {Num(b), Num(c.type), Num(c.value)});
    Do("buffer_write", {Num(b), Num(eBuffer_String), Str("hello")});
    // A string is written with its closing NUL, a text without one. Text goes last so that the
    // zero bytes of the grown block end it when it is read back.
    Do("buffer_write", {Num(b), Num(eBuffer_Text), Str("ab")});
    // Writes and reads share one position, so it must return to the start before reading.
    Do("buffer_seek", {Num(b), Num(0), Num(0)});
    for (const auto& c : cases) {
        RValue r = Call("buffer_read", {Num(b), Num(c.type)});
        EXPECT_EQ(RValue_ToReal(&r), c.back) << "type " << c.type;
        RValue_Free(&r);
    }
    EXPECT_EQ(Text("buffer_read", {Num(b), Num(eBuffer_String)}), "hello");
    EXPECT_EQ(Text("buffer_read", {Num(b), Num(eBuffer_Text)}), "ab") << "text runs to the NUL after it";

    // Reading past the end: the message once per call and 0; the position stays.
    const double f = Create(3, eBuffer_Fixed, 1);
    // Offset 2 is the last byte of three, so a u16 there would need byte 3 as well.
    Do("buffer_seek", {Num(f), Num(0), Num(2)});
    EXPECT_EQ(Value("buffer_read", {Num(f), Num(eBuffer_U16)}), 0);
    EXPECT_NE(TakeError().find("Attempting to read from outside the buffer, returning 0"), std::string::npos);
    EXPECT_EQ(Real("buffer_tell", {Num(f)}), 2);
    EXPECT_EQ(Real("buffer_write", {Num(f), Num(eBuffer_U32), Num(1)}), -2) << "a fixed buffer does not grow";
    // An unknown type gives -1, unlike the -2 for a value that does not fit.
    EXPECT_EQ(Real("buffer_write", {Num(f), Num(99), Num(1)}), -1);

    // Peeks and pokes check both ends of the block.
    const struct
    {
        double offset;
        // The block has 3 bytes: -1 lies before it, a u16 at 2 crosses its end, and a u8 at 3
        // starts just past it.
        int type;
    } outside[] = {{-1, eBuffer_U8}, {2, eBuffer_U16}, {3, eBuffer_U8}};
    // A peek outside gives undefined, where a read past the end gives 0. The pokes are checked
    // later, by the digest of the whole block.
    for (const auto& o : outside) {
        RValue r = Call("buffer_peek", {Num(f), Num(o.offset), Num(o.type)});
        EXPECT_EQ(r.Kind(), RValueKind::Undefined) << o.offset;
        RValue_Free(&r);
        Do("buffer_poke", {Num(f), Num(o.offset), Num(o.type), Num(9)});
    }
    EXPECT_EQ(Value("buffer_peek", {Num(f), Num(1), Num(eBuffer_String)}), 0) << "a string peeks as 0";
    Do("buffer_poke", {Num(f), Num(1), Num(eBuffer_String), Str("long text")});
    // A length of -1 takes the digest to the end of the block. It covers the refused writes and
    // pokes above: one stray byte would change it.
    EXPECT_EQ(Text("buffer_md5", {Num(f), Num(0), Num(-1)}), "693e9af84d3dfcc71e640e005bdc5e2e") << "still 3 zeros";
}

TEST_F(BufferTest, DigestsBase64AndCompression)
{
    const double b = Create(3, eBuffer_Fixed, 1);
    // Text and not string: the three letters fill the block, leaving no room for a NUL.
    Do("buffer_write", {Num(b), Num(eBuffer_Text), Str("abc")});
    EXPECT_EQ(Text("buffer_md5", {Num(b), Num(0), Num(-1)}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text("buffer_sha1", {Num(b), Num(0), Num(-1)}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Text("buffer_md5", {Num(b), Num(1), Num(1)}), "92eb5ffee6ae2fec3ad71c777531578f") << "\"b\"";
    EXPECT_EQ(Text("buffer_base64_encode", {Num(b), Num(0), Num(-1)}), "YWJj");
    // A wrap buffer's digest continues from its start: "cab" from offset 2.
    const double w = Create(3, eBuffer_Wrap, 1);
    Do("buffer_write", {Num(w), Num(eBuffer_Text), Str("abc")});
    const double cab = Create(3, eBuffer_Fixed, 1);
    Do("buffer_write", {Num(cab), Num(eBuffer_Text), Str("cab")});
    // From offset 2 the three bytes are read at 2, 0 and 1, which gives c, a, b.
    EXPECT_EQ(Text("buffer_sha1", {Num(w), Num(2), Num(3)}), Text("buffer_sha1", {Num(cab), Num(0), Num(-1)}));
    // On a wrap buffer offset -1 counts back from the end, so it is offset 2 again.
    EXPECT_EQ(Text("buffer_md5", {Num(w), Num(-1), Num(3)}), Text("buffer_md5", {Num(cab), Num(0), Num(-1)}));

    const double d = Real("buffer_base64_decode", {Str("aGVsbG8gd29ybGQ=")});
    EXPECT_EQ(Text("buffer_read", {Num(d), Num(eBuffer_Text)}), "hello world");
    EXPECT_EQ(Real("buffer_base64_decode", {Str("")}), -1);

    const double big = Create(1, eBuffer_Grow, 1);
    // 5000 values of 2 bytes make 10000 bytes that repeat every 14, which is why the packed size
    // can be expected to stay below 2000.
    for (int i = 0; i < 5000; ++i)
        Do("buffer_write", {Num(big), Num(eBuffer_U16), Num(i % 7)});
    const double packed = Real("buffer_compress", {Num(big), Num(0), Num(-1)});
    // The id is used by the calls that follow, so the test stops here if compression failed.
    ASSERT_GE(packed, 0);
    EXPECT_LT(Real("buffer_get_size", {Num(packed)}), 2000);
    const double unpacked = Real("buffer_decompress", {Num(packed)});
    ASSERT_GE(unpacked, 0);
    EXPECT_EQ(Real("buffer_get_size", {Num(unpacked)}), 10000);
    // The length is given for the source because its block has doubled to 16384, more than the
    // 10000 bytes written.
    EXPECT_EQ(Text("buffer_md5", {Num(unpacked), Num(0), Num(-1)}), Text("buffer_md5", {Num(big), Num(0), Num(10000)}));
    EXPECT_EQ(Real("buffer_decompress", {Num(b)}), -1) << "not a zlib stream";
    // The inflate failure is reported on the console, not as an error of the call.
    EXPECT_NE(TakeConsole().find("inflate failed with error:"), std::string::npos);
}

TEST_F(BufferTest, CopyFillResize)
{
    const double a = Create(8, eBuffer_Fixed, 1);
    const double g = Create(0, eBuffer_Grow, 1);
    Do("buffer_fill", {Num(a), Num(0), Num(eBuffer_U8), Num(7), Num(8)});
    // Four bytes from offset 2 go to offset 3, so the empty destination must reach 3 + 4 = 7
    // bytes. A copy grows it to that size and does not double it.
    Do("buffer_copy", {Num(a), Num(2), Num(4), Num(g), Num(3)});
    EXPECT_EQ(Real("buffer_get_size", {Num(g)}), 7) << "the grow destination took exactly what it needed";
    EXPECT_EQ(Value("buffer_peek", {Num(g), Num(6), Num(eBuffer_U8)}), 7);
    Do("buffer_copy", {Num(a), Num(0), Num(1), Num(a), Num(0)});
    EXPECT_NE(TakeError().find("Source and Destination buffers can't be the same"), std::string::npos);

    // Fill on alignment 4: each u16 starts aligned, the gaps are zeroed, and a
    // copy that would cross the range's end is not written.
    const double f = Create(11, eBuffer_Fixed, 4);
    // With u8 on alignment 4 this sets only bytes 0, 4 and 8 to 0xEE and zeroes those between.
    Do("buffer_fill", {Num(f), Num(0), Num(eBuffer_U8), Num(0xEE), Num(11)});
    Do("buffer_fill", {Num(f), Num(1), Num(eBuffer_U16), Num(0x0102), Num(8)});
    IBuffer* b = Buffer_GetById(int(f));
    // The range is bytes 1 to 8. The first u16 moves up to 4 and is stored low byte first as 2, 1.
    // The next would start at 8 and need byte 9, so byte 8 keeps its 0xEE.
    const uint8_t expected[11] = {0xEE, 0, 0, 0, 2, 1, 0, 0, 0xEE, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + 11), std::vector<uint8_t>(expected, expected + 11));

    Do("buffer_resize", {Num(a), Num(3)});
    EXPECT_EQ(Real("buffer_get_size", {Num(a)}), 3);
    Do("buffer_resize", {Num(a), Num(6)});
    // Byte 4 held 7 before the shrink to 3, so growing again does not bring old content back.
    EXPECT_EQ(Value("buffer_peek", {Num(a), Num(4), Num(eBuffer_U8)}), 0) << "grown bytes are zero";
}

TEST_F(BufferTest, SaveAndLoad)
{
    const double b = Create(16, eBuffer_Fixed, 1);
    Do("buffer_write", {Num(b), Num(eBuffer_String), Str("saved")});
    EXPECT_EQ(Real("buffer_save", {Num(b), Str("slot/data.bin")}), 0);
    // The string takes 5 letters and a NUL, so 6 of the 16 bytes are saved. The missing folder is
    // made by the save.
    EXPECT_EQ(ReadFile(save + "/slot/data.bin"), std::string("saved\0", 6)) << "only the used bytes";
    Do("buffer_save_ext", {Num(b), Str("part.bin"), Num(100), Num(4)});
    EXPECT_EQ(ReadFile(save + "/part.bin"), std::string("\0", 1)) << "a range past the used size saves the last byte";

    const double l = Real("buffer_load", {Str("slot/data.bin")});
    ASSERT_GE(l, 0);
    EXPECT_EQ(Text("buffer_read", {Num(l), Num(eBuffer_String)}), "saved");
    EXPECT_EQ(Real("buffer_load", {Str("missing.bin")}), -1);
    EXPECT_NE(TakeConsole().find("ERROR!!! :: Failed to open file: missing.bin for buffer_load()"), std::string::npos);
    WriteFile(bundle + "/shipped.bin", "0123456789");
    // Takes 3 bytes from file offset 2 and puts them at buffer offset 10: '2', '3' and '4' land at
    // 10 to 12, and byte 13 stays 0.
    Do("buffer_load_partial", {Num(b), Str("shipped.bin"), Num(2), Num(3), Num(10)});
    EXPECT_EQ(Buffer_GetById(int(b))->Data()[10], '2');
    EXPECT_EQ(Buffer_GetById(int(b))->Data()[12], '4');
    EXPECT_EQ(Buffer_GetById(int(b))->Data()[13], 0);
}

}  // namespace
