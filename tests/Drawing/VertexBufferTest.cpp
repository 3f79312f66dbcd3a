// Vertex formats and vertex buffers through the gateway: format layouts and
// ids, the checked element writers and their reports, submitting plain and
// frozen buffers on the software device, and buffers made from binary buffers.
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Debug/Console.h"
#include "DrawingFixture.h"
#include "Graphics_API/VertexBufferM.h"
#include "Graphics_API/VertexFormatM.h"

#include <cstdio>

namespace {

// Keeps what the output console is given.
struct KeepingConsole : tagIConsole
{
    // Grows with each Output() call and is not cleared, so a count taken from it covers the
    // console's whole life; a separate count needs a fresh console.
    std::string text;
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf cuts a message at 511 characters and still ends it with a null, so a long one
        // loses its tail instead of running over the array.
        char line[512];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(line, sizeof line, fmt, args);
        va_end(args);
        text += line;
    }
};

class VertexBuffers : public DrawingTest
{
protected:
    void SetUp() override
    {
        // Set ahead of DrawingTest::SetUp() so that the size is in place when the base sets up.
        // The visible shapes below reach coordinate 30, which fits in 32 by 32.
        width = 32;
        height = 32;
        DrawingTest::SetUp();
        VertexFormat_RegisterBuiltins();
        Buffer_RegisterBuiltins();
        VertexBuffer_RegisterBuiltins();
        // Drops whatever registration may have reported, so that a test's first Report() shows
        // what the test itself caused.
        FunctionsFixture::ForgetErrors();
    }
    void TearDown() override
    {
        // Buffers go before the formats they were begun with, and both go before the base fixture
        // is torn down.
        VertexBuffer_DeleteAll();
        VertexFormat_DeleteAll();
        Buffer_Reset();
        DrawingTest::TearDown();
    }

    // Ids come back as doubles like other numbers; a test casts them to int32_t when it looks a
    // buffer or format up directly.
    static double N(const char* name, std::initializer_list<double> args = {}) { return Real(name, args); }
    static std::pair<std::string, bool> Report()
    {
        // Read before TakeError(), so that taking the message cannot change the flag. Taking uses
        // the message up: the next Report() gives an empty string unless something new was
        // reported, and the tests rely on that to tell one call's error from another's.
        const bool fatal = g_ExitCode != 0;
        return {FunctionsFixture::TakeError(), fatal};
    }
    // position (2 floats), colour, texcoord: the format of the examples.
    static int32_t PositionColourTexcoord()
    {
        // The order of the add calls fixes the layout: position at byte 0, colour at 8, texcoord
        // at 12, 20 bytes in all. Nearly every byte offset in the tests below comes from these
        // numbers.
        N("vertex_format_begin");
        N("vertex_format_add_position");
        N("vertex_format_add_colour");
        N("vertex_format_add_texcoord");
        return int32_t(N("vertex_format_end"));
    }
    // Writes one whole vertex in the order of PositionColourTexcoord(), so no element is skipped
    // or left open. The buffer must be between vertex_begin and vertex_end with that format.
    static void Vertex(double buffer, double x, double y, double colour)
    {
        Do("vertex_position", {buffer, x, y});
        Do("vertex_colour", {buffer, colour, 1});
        Do("vertex_texcoord", {buffer, 0, 0});
    }
};

}  // namespace

// Supplies the VertexBuffersOnDevices suite that the TEST_P below belongs to; the TEST_F cases use
// the plain fixture.
DRAWING_ON_BOTH_DEVICES(VertexBuffers);


TEST_F(VertexBuffers, FormatsLayTheirElementsOutInOrder)
{
    const int32_t first = PositionColourTexcoord();
    const CVertexFormat* f = VertexFormat_Find(first);
    ASSERT_NE(f, nullptr);
    // 8 bytes of position, 4 of packed colour and 8 of texcoord.
    EXPECT_EQ(f->byteSize, 20u);
    EXPECT_EQ(f->elements[1].offset, 8);
    EXPECT_EQ(f->elements[2].offset, 12);
    // 22 is 2 + 4 + 16, so three bits are set, one for each of the three elements.
    EXPECT_EQ(f->usageMask, 22u);
    EXPECT_EQ(PositionColourTexcoord(), first + 1);  // serials are never reused
    EXPECT_EQ(first & VF_GAME_BIT, VF_GAME_BIT);

    // A usage 5 counts as a texture coordinate.
    N("vertex_format_begin");
    N("vertex_format_add_texcoord");
    N("vertex_format_add_texcoord");
    N("vertex_format_add_custom", {2, 5});
    const CVertexFormat* t = VertexFormat_Find(int32_t(N("vertex_format_end")));
    ASSERT_NE(t, nullptr);
    // The two texcoords and the usage 5 element share one running count, which gives them semantic
    // indices 0, 1 and 2.
    ASSERT_EQ(t->inputElements.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t->inputElements[size_t(i)].semanticIndex, i);

    N("vertex_format_add_normal");
    EXPECT_EQ(Report().first, "vertex_format_add_normal(): haven't started a new format.");
    // The extra argument makes the call fail before a format is opened, which is why the
    // vertex_format_end below finds nothing to end.
    N("vertex_format_begin", {1});
    EXPECT_EQ(Report().first, "vertex_format_begin(): Illegal argument count");
    N("vertex_format_end");
    EXPECT_EQ(Report().first, "vertex_format_end(): Can't end format, you haven't started one yet.");

    N("vertex_format_begin");
    // 32 elements is the most a format takes: these pass without a report and the next one is
    // refused. Usage 14 is accepted here, while 15 is refused further down.
    for (int i = 0; i < 32; ++i)
        N("vertex_format_add_custom", {1, 14});
    EXPECT_EQ(Report().first, "");
    // The other spelling reaches the same function, whose report uses the name with "colour". The
    // refusal is not fatal and leaves the format open.
    N("vertex_format_add_color");
    EXPECT_EQ(Report(), std::make_pair(std::string("vertex_format_add_colour(): Too many elements"), false));
    N("vertex_format_begin");
    EXPECT_EQ(Report().first, "vertex_format_begin(): Can't start a new format, still creating another one.");
    // The format is already full, yet the report is about the type, so arguments are checked
    // before the element limit.
    N("vertex_format_add_custom", {7, 1});
    EXPECT_EQ(Report().first, "vertex_format_add_custom(): illegal types");
    N("vertex_format_add_custom", {1, 15});
    EXPECT_EQ(Report().first, "vertex_format_add_custom(): illegal usage");
    // Still 32: none of the refused calls added an element or closed the format.
    EXPECT_EQ(VertexFormat_Find(int32_t(N("vertex_format_end")))->ElementCount(), 32);

    N("vertex_format_delete", {double(first)});
    EXPECT_EQ(VertexFormat_Find(first), nullptr);
}

TEST_F(VertexBuffers, CheckedWritersFollowTheFormat)
{
    const double format = PositionColourTexcoord();
    const double vb = N("vertex_create_buffer");
    EXPECT_EQ(N("vertex_get_number", {vb}), 0);
    // 0x8000 is 32768 bytes, the size given when none is asked for. A request for 10 is raised to
    // the minimum of 256.
    EXPECT_EQ(N("vertex_get_buffer_size", {vb}), 0x8000);
    EXPECT_EQ(N("vertex_get_buffer_size", {N("vertex_create_buffer_ext", {10})}), 256);
    // The second value is one below the smallest 32-bit integer and the third is below the
    // smallest 64-bit one, so a conversion that wrapped round could turn them into large sizes.
    // They must end at the minimum instead.
    for (double negative : {-1.0, -2147483649.0, -9.3e18})
        EXPECT_EQ(N("vertex_get_buffer_size", {N("vertex_create_buffer_ext", {negative})}), 256) << negative;

    Do("vertex_begin", {vb, format});
    // Out of order: the texcoord warns for the two missing elements before it.
    KeepingConsole keeping;
    // The console is swapped for these three writes alone and put back before keeping goes out of
    // scope. No ASSERT stands in between, since leaving early would keep a pointer to a dead
    // object.
    tagIConsole* const output = g_pOutputConsole;
    g_pOutputConsole = &keeping;
    Do("vertex_texcoord", {vb, 0.5, 0.25});
    Do("vertex_position", {vb, 1, 2});
    Do("vertex_argb", {vb, double(0xFF0000FFu)});
    g_pOutputConsole = output;
    const std::string& warnings = keeping.text;
    size_t count = 0;
    // Counts the warnings by searching on from one past the last match. Two are expected, for the
    // skipped position and colour; filling those gaps afterwards adds none.
    for (size_t at = warnings.find("out of order"); at != std::string::npos; at = warnings.find("out of order", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Report().first, "");
    // The vertex counts as soon as its last missing element is in, whatever the order of writing.
    EXPECT_EQ(N("vertex_get_number", {vb}), 1);

    Do("vertex_colour", {vb, 255, 1});
    // The second vertex has its colour but not the others, so a repeated colour cannot start a
    // third one and is a fatal error.
    Do("vertex_colour", {vb, 255, 1});
    EXPECT_EQ(Report(),
              std::make_pair(
                  std::string("VERTEX BUILDER: element already written, must write the whole vertex first\n\n"), true));
    Do("vertex_normal", {vb, 0, 0, 1});
    EXPECT_EQ(Report().first, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    // The vertex begun above still lacks position and texcoord, so the buffer cannot be ended.
    Do("vertex_end", {vb});
    EXPECT_EQ(Report().first, "Must finish writing vertex before end.");
    Do("vertex_position", {vb, 0});
    EXPECT_EQ(Report().first, "VERTEX BUILDER: Illegal argument count");

    // vertex_float2 fills the position first, then the texcoord.
    Do("vertex_begin", {vb, format});
    Do("vertex_float2", {vb, 3, 4});
    // Fills the colour between the two float2 calls. It is packed into 4 bytes at offset 8, which
    // is v[2] below, so that entry is not compared as a float.
    Do("vertex_argb", {vb, 0});
    Do("vertex_float2", {vb, 5, 6});
    Do("vertex_end", {vb});
    EXPECT_EQ(Report().first, "");
    const CVertexBuffer* b = VertexBuffer_Get(int32_t(vb));
    ASSERT_NE(b, nullptr);
    // Five floats are the 20 bytes of one vertex. The values at the front are those of the latest
    // vertex_begin, so beginning again starts the buffer over and drops the unfinished vertex.
    float v[5];
    std::memcpy(v, b->data.data(), sizeof v);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 4);
    EXPECT_EQ(v[3], 5);
    EXPECT_EQ(v[4], 6);

    Do("vertex_position", {vb, 1, 1});
    EXPECT_EQ(Report().first, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    Do("vertex_begin", {99, format});
    EXPECT_EQ(Report().first, "Illegal vertex buffer specified");
    Do("vertex_begin", {vb, 1234});
    EXPECT_EQ(Report().first, "Illegal vertex format specified");
    // An unknown buffer gives 0 for the count and -1 for the size, so 0 alone does not tell an
    // empty buffer from a missing one.
    EXPECT_EQ(N("vertex_get_number", {99}), 0);
    EXPECT_EQ(Report(), std::make_pair(std::string("vertex_get_number: specified vertex buffer doesn't exists"), true));
    EXPECT_EQ(N("vertex_get_buffer_size", {99}), -1);
    EXPECT_EQ(Report().first, "Vertex Buffer index is out of range");
    Do("vertex_delete_buffer", {vb});
    EXPECT_EQ(VertexBuffer_Get(int32_t(vb)), nullptr);
    Do("vertex_delete_buffer", {vb});
    EXPECT_EQ(Report().first, "vertex_delete_buffer: Invalid vertex buffer specified");
}

TEST_P(VertexBuffersOnDevices, SubmittedAndFrozenBuffersDraw)
{
    const double format = PositionColourTexcoord();
    const double vb = N("vertex_create_buffer_ext", {10});  // grows as vertices arrive
    // Nothing has been begun or ended on this buffer yet, so it has no finished vertices to
    // submit.
    Do("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(Report().first, "vertex_submit: Must finish with vertex_end() before submitting.");
    Do("vertex_begin", {vb, format});
    // Two triangles: a red square on the left, a green triangle on the right.
    const double red = 0x0000FF, green = 0x00FF00;
    // Red is the low byte of a colour and blue the high one. The square is two triangles that meet
    // on the line from (14, 2) to (2, 14); with the green triangle that makes 9 vertices.
    Vertex(vb, 2, 2, red), Vertex(vb, 14, 2, red), Vertex(vb, 2, 14, red);
    Vertex(vb, 14, 2, red), Vertex(vb, 14, 14, red), Vertex(vb, 2, 14, red);
    Vertex(vb, 18, 4, green), Vertex(vb, 30, 4, green), Vertex(vb, 24, 28, green);
    Do("vertex_end", {vb});
    EXPECT_EQ(N("vertex_get_number", {vb}), 9);
    Do("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(Report().first, "");

    // A frozen copy of the same mesh below draws the same way.
    const double frozen = N("vertex_create_buffer");
    Do("vertex_begin", {frozen, format});
    const double blue = 0xFF0000;
    Vertex(frozen, 2, 18, blue), Vertex(frozen, 14, 18, blue), Vertex(frozen, 8, 30, blue);
    Do("vertex_end", {frozen});
    Do("vertex_freeze", {frozen});
    EXPECT_EQ(Report().first, "");
    // Kind 6 is refused for the frozen buffer and the error is fatal. The buffer itself is
    // unharmed, and the submit with kind 4 that follows is the one that draws.
    Do("vertex_submit", {frozen, 6, -1});
    EXPECT_EQ(Report(), std::make_pair(std::string("vertex_submit: Primitive type error."), true));
    Do("vertex_submit", {frozen, 4, -1});
    // A frozen buffer cannot be written again; it gets the same message as an id that does not
    // exist.
    Do("vertex_begin", {frozen, format});
    EXPECT_EQ(Report().first, "Illegal vertex buffer specified");
    // Submitted vertices can still be waiting in the builder, so they are pushed out before the
    // picture is compared.
    VertexBuilder_Flush();
    EXPECT_TRUE(Check("vertex_buffers.png"));

    // A format without colour cannot be drawn by the built-in pipelines.
    N("vertex_format_begin");
    N("vertex_format_add_position");
    const double bare = N("vertex_format_end");
    const double lone = N("vertex_create_buffer");
    // Writing with this format works, and one position completes a vertex. The missing colour
    // matters first at vertex_submit.
    Do("vertex_begin", {lone, bare});
    Do("vertex_position", {lone, 1, 1});
    Do("vertex_end", {lone});
    Do("vertex_submit", {lone, 1, -1});
    EXPECT_EQ(Report().first, "vertex_submit: vertex format not supported by fixed function emulation (at a minimum "
                              "you need position and colour)");
}

TEST_F(VertexBuffers, LargeListsAreCopiedInPieces)
{
    N("vertex_format_begin");
    N("vertex_format_add_position_3d");
    N("vertex_format_add_colour");
    N("vertex_format_add_custom", {2, 4});
    const double format = N("vertex_format_end");  // 24 bytes
    const double vb = N("vertex_create_buffer");
    Do("vertex_begin", {vb, format});
    // 20,000 vertices of 24 bytes are 480,000 bytes, far past the 32768 the buffer starts with, so
    // the loop also makes it grow many vertices at a time.
    for (int i = 0; i < 20000; ++i) {
        Do("vertex_position_3d", {vb, -10, -10, 0});  // off screen
        Do("vertex_argb", {vb, 0});
        Do("vertex_float2", {vb, 0, 0});
    }
    Do("vertex_end", {vb});
    EXPECT_EQ(N("vertex_get_number", {vb}), 20000);
    // Empties the builder before the counter is read, so that requests left from earlier are not
    // counted as this submit's.
    VertexBuilder_Flush();
    const int64_t before = VertexBuilder_State.stats.requests;
    Do("vertex_submit", {vb, 4, -1});
    VertexBuilder_Flush();
    // 16,383 is 3 x 5,461, so the cut falls between two triangles. The other 3,617 hold 1,205
    // triangles and two spare vertices.
    EXPECT_EQ(VertexBuilder_State.stats.requests - before, 2);  // 16,383 and 3,617 vertices
    EXPECT_EQ(Report().first, "");
}

TEST_F(VertexBuffers, BuffersMadeFromBinaryBuffersHoldTheirVertices)
{
    const double format = PositionColourTexcoord();
    const double source = Real("buffer_create", {100, 0, 1});  // fixed
    IBuffer* raw = Buffer_GetById(int32_t(source));
    ASSERT_NE(raw, nullptr);
    for (int i = 0; i < 100; ++i)
        raw->Data()[i] = uint8_t(i);
    // The vertex count follows the used size, not the capacity: 60 / 20 gives 3 vertices, where
    // the full 100 bytes would give 5.
    raw->SetUsedSize(60);
    const double vb = N("vertex_create_buffer_from_buffer", {source, format});
    EXPECT_EQ(N("vertex_get_number", {vb}), 3);
    EXPECT_EQ(N("vertex_get_buffer_size", {vb}), 256);
    // Starts at byte 20 and takes 2 vertices, so the size is exactly 40 here and not raised to
    // 256. As each source byte holds its own offset, a first byte of 20 proves where the copy
    // began.
    const double ext = N("vertex_create_buffer_from_buffer_ext", {source, format, 20, 2});
    EXPECT_EQ(N("vertex_get_number", {ext}), 2);
    EXPECT_EQ(N("vertex_get_buffer_size", {ext}), 40);
    EXPECT_EQ(VertexBuffer_Get(int32_t(ext))->data[0], 20);
    EXPECT_EQ(Report().first, "");

    // 80 + 2 x 20 is 120, past the 100 bytes of the source.
    EXPECT_EQ(N("vertex_create_buffer_from_buffer_ext", {source, format, 80, 2}), -1);  // past the end
    EXPECT_EQ(Report().first, "vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    EXPECT_EQ(N("vertex_create_buffer_from_buffer", {77, format}), -1);
    EXPECT_EQ(Report().first, "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    EXPECT_EQ(N("vertex_create_buffer_from_buffer", {source, 5}), -1);
    EXPECT_EQ(Report().first, "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
}

TEST_F(VertexBuffers, BinaryBuffersMadeAndFilledFromVertexBuffers)
{
    const double format = PositionColourTexcoord();
    const double vb = N("vertex_create_buffer");
    Do("vertex_begin", {vb, format});
    // x is the vertex number and y is 10 more, so a value read back tells which vertex and which
    // field it came from.
    for (int i = 0; i < 3; ++i)
        Vertex(vb, i, 10 + i, 0);
    Do("vertex_end", {vb});

    const double whole = N("buffer_create_from_vertex_buffer", {vb, 1, 1});  // grow
    ASSERT_GE(whole, 0);
    EXPECT_EQ(Buffer_GetById(int32_t(whole))->Size(), 60);
    float x;
    // Byte 40 is 2 x 20, the x of the third vertex.
    std::memcpy(&x, Buffer_GetById(int32_t(whole))->Data() + 40, 4);
    EXPECT_EQ(x, 2);

    // The count is cut at the last vertex.
    const double tail = N("buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 1, 10});
    ASSERT_GE(tail, 0);
    EXPECT_EQ(Buffer_GetById(int32_t(tail))->Size(), 40);
    // Starting at vertex 1, two of the ten vertices asked for exist, hence 40 bytes. Byte 4 is the
    // y of the first one copied: 10 + 1.
    std::memcpy(&x, Buffer_GetById(int32_t(tail))->Data() + 4, 4);
    EXPECT_EQ(x, 11);

    const double dest = Real("buffer_create", {8, 0, 1});  // fixed, 8 bytes
    // One vertex is 20 bytes and the fixed destination holds 8. The front of the vertex is copied
    // and nothing is reported.
    N("buffer_copy_from_vertex_buffer", {vb, 2, 1, dest, 0});
    std::memcpy(&x, Buffer_GetById(int32_t(dest))->Data(), 4);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(Report().first, "");

    struct Case
    {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    const Case cases[] = {
        {"buffer_create_from_vertex_buffer",
         {77, 1, 1},
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer", {vb, 1, 2000}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext",
         {vb, 1, 1, 0, 0},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext",
         {vb, 1, 1, 3, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer",
         {vb, 0, 1, 99, 0},
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
        {"buffer_copy_from_vertex_buffer",
         {N("vertex_create_buffer"), 0, 1, dest, 0},
         "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
    };
    for (const Case& c : cases) {
        // The arguments come from a vector, which N() cannot take, so the values are built here
        // and passed through CallValues(); its result has to be freed.
        std::vector<RValue> values;
        for (double d : c.args)
            values.push_back(RValue_Real(d));
        RValue r = FunctionsFixture::CallValues(c.name, values);
        RValue_Free(&r);
        EXPECT_EQ(Report().first, c.message) << c.name;
    }
    // Done last, because the copies and cases above need the vertices of an unfrozen buffer.
    Do("vertex_freeze", {vb});
    N("buffer_create_from_vertex_buffer", {vb, 1, 1});
    EXPECT_EQ(Report().first, "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.");
}

TEST_F(VertexBuffers, ReleaseModeWritersAppendWithoutChecks)
{
    const double format = PositionColourTexcoord();
    const double vb = N("vertex_create_buffer_ext", {10});
    // Switches which writers the gateway names reach, for later calls in general and not for this
    // buffer alone, so it must be switched back before the test ends.
    VertexBuffer_SelectWriters(false);
    Do("vertex_begin", {vb, format});
    for (int i = 0; i < 20; ++i) {  // past the first capacity
        Do("vertex_position", {vb, double(i), 1});
        Do("vertex_colour", {vb, 255, 1});
        Do("vertex_texcoord", {vb, 0, 0});
    }
    Do("vertex_position", {99, 1, 1});  // an unknown buffer is ignored
    Do("vertex_end", {vb});
    // Submit and freeze are unchecked too: what the checked ones report as
    // fatal does nothing.
    Do("vertex_submit", {99, 4, -1});
    Do("vertex_submit", {vb, 9, -1});
    Do("vertex_freeze", {99});
    EXPECT_EQ(Report().first, "");
    VertexBuffer_SelectWriters(true);
    EXPECT_EQ(Report().first, "");
    EXPECT_EQ(N("vertex_get_number", {vb}), 20);
    const CVertexBuffer* b = VertexBuffer_Get(int32_t(vb));
    float x;
    // Skips 19 vertices of 20 bytes to the x of the last one. The 400 bytes written outgrow the
    // first 256 from the 13th vertex on, so this also shows that growing loses nothing.
    std::memcpy(&x, b->data.data() + 19 * 20, 4);
    EXPECT_EQ(x, 19);
    Do("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(Report().first, "");

    // Back in checked mode the format is checked again.
    Do("vertex_begin", {vb, format});
    Do("vertex_normal", {vb, 0, 0, 1});
    EXPECT_EQ(Report().first, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
}

TEST_F(VertexBuffers, AFormatDeletedWhileABufferUsesItIsReported)
{
    const double format = PositionColourTexcoord();
    const double vb = N("vertex_create_buffer");
    Do("vertex_begin", {vb, format});
    Vertex(vb, 1, 1, 0);
    // Deleted while the buffer is still open with it. The next write and the later submit each
    // have to notice that the format is gone.
    N("vertex_format_delete", {format});
    Do("vertex_position", {vb, 1, 1});
    EXPECT_EQ(Report().first, "VERTEX BUILDER: vertex format invalid\n\n");
    Do("vertex_end", {vb});
    Do("vertex_submit", {vb, 4, -1});
    EXPECT_EQ(Report().first, "vertex_submit: vertex format invalid");
}
