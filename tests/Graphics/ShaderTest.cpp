// Game shader blobs: the parser, which never reads outside a blob, the uniform
// writes into the shadows, and the "not compatible" road of the software device.
#include "GraphicsFixture.h"

#include <array>
#include <cstring>

namespace {

// Writes a blob: header, records, names and bytecode.
struct BlobWriter
{
    // One variable record. Build() writes these fields as eight consecutive 32-bit words in this
    // order, with the name replaced by its offset in the blob.
    struct Var
    {
        const char* name;
        uint32_t buffer, offset, size, type, columns, rows, elements;
    };
    std::vector<std::pair<const char*, uint32_t>> buffers;  // name, size
    std::vector<Var> variables;
    std::vector<const char*> samplers;
    std::vector<const char*> inputs;
    std::vector<uint8_t> code = {1, 2, 3, 4};

    // Lays the blob out as a 52-byte header, the record tables, the bytecode and last the names.
    // The tables get their room first because a name's offset is known only once it has been
    // appended. The final byte is therefore the terminator of the last name written, which the
    // parser test relies on.
    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> out(52, 0);
        // Indexes out afresh on each call, because appending a name may reallocate the vector and
        // leave a kept pointer dangling.
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
        auto grow = [&](size_t n) {
            const size_t at = out.size();
            out.insert(out.end(), n, uint8_t(0));
            return at;
        };
        auto name = [&](const char* s) {
            const size_t at = grow(std::strlen(s) + 1);
            std::memcpy(&out[at], s, std::strlen(s));
            return uint32_t(at);
        };
        put(4, uint32_t(buffers.size()));
        put(8, uint32_t(variables.size()));
        put(12, uint32_t(samplers.size()));
        put(20, uint32_t(inputs.size()));
        put(24, uint32_t(code.size()));
        // Each table starts where the one before it ends. For SampleBlob() the buffers are at 52,
        // the variables at 72 (52 + 20), the samplers at 232 (72 + 5 * 32), the inputs at 256 and
        // the bytecode at 316, so the names begin at 320.
        const size_t b = grow(20 * buffers.size()), v = grow(32 * variables.size()), s = grow(12 * samplers.size()),
                     in = grow(20 * inputs.size()), c = grow(code.size());
        put(28, uint32_t(b));
        put(32, uint32_t(v));
        put(36, uint32_t(s));
        put(44, uint32_t(in));
        put(48, uint32_t(c));
        std::memcpy(&out[c], code.data(), code.size());
        for (size_t i = 0; i < buffers.size(); ++i) {
            put(b + 20 * i, name(buffers[i].first));
            put(b + 20 * i + 16, buffers[i].second);
        }
        for (size_t i = 0; i < variables.size(); ++i) {
            const Var& x = variables[i];
            const uint32_t words[8] = {name(x.name), x.buffer, x.offset, x.size, x.type, x.columns, x.rows, x.elements};
            for (int k = 0; k < 8; ++k)
                put(v + 32 * i + 4 * size_t(k), words[k]);
        }
        for (size_t i = 0; i < samplers.size(); ++i) {
            put(s + 12 * i, name(samplers[i]));
            put(s + 12 * i + 4, uint32_t(i));
        }
        for (size_t i = 0; i < inputs.size(); ++i)
            put(in + 20 * i, name(inputs[i]));
        return out;
    }
};

BlobWriter SampleBlob()
{
    BlobWriter w;
    w.buffers = {{"Globals", 96}};
    // Elements is 0 for a plain value and a count for an array. An array's last element carries no
    // padding, so float3[2] takes 16 + 12 = 28 bytes and float2[1] takes 8. The matrix ends at 32
    // + 64 = 96, exactly the size of the buffer.
    w.variables = {{"_u_vColour", 0, 0, 16, 3, 4, 1, 0},  // float4
                   {"u_vArray3", 0, 16, 28, 3, 3, 1, 2},  // float3[2]
                   {"u_vPair", 0, 48, 8, 3, 2, 1, 1},     // float2[1]
                   {"u_mMatrix", 0, 32, 64, 5, 4, 4, 0},  // float4x4
                   {"u_lost", 3, 0, 4, 3, 1, 1, 0}};      // names a buffer the blob does not have
    w.samplers = {"sampler__gm_Base", "s_Other"};
    w.inputs = {"Position", "color", "WEIRD"};
    return w;
}

}  // namespace

// Parses a good blob, then damages one thing at a time in a fresh copy, so that each refusal has a
// single cause.
TEST(ShaderBlob, ParsesRecordsAndRefusesWhatLiesOutside)
{
    const std::vector<uint8_t> good = SampleBlob().Build();
    ShaderBlob blob;
    std::string error;
    ASSERT_TRUE(ShaderBlob_Parse(good.data(), good.size(), blob, error)) << error;
    EXPECT_EQ(blob.buffers.size(), 1u);
    EXPECT_EQ(blob.variables[1].name, "u_vArray3");
    EXPECT_EQ(blob.variables[1].elements, 2u);
    EXPECT_EQ(blob.samplers[0].name, "sampler__gm_Base");
    EXPECT_EQ(blob.inputs[1].semantic, "color");
    EXPECT_EQ(blob.bytecode, (std::vector<uint8_t>{1, 2, 3, 4}));

    struct Case
    {
        const char* name;
        size_t at;  // word to spoil (byte offset), or the new size when spoil is false
        uint32_t value;
        bool spoil;
    };
    // Size minus 6 drops exactly "WEIRD" and its terminator, leaving that name's offset equal to
    // the blob's size. The offset 0xFFFFFFF0 also catches sums made in 32 bits: adding a 20-byte
    // record wraps round to 4, which would seem to lie inside. Byte 52 is the name offset of the
    // first buffer record.
    const Case cases[] = {
        {"shorter than the header", 40, 0, false},       {"cut before its names", good.size() - 6, 0, false},
        {"a count past the end", 8, 100000, true},       {"a table offset past the end", 28, 0xFFFFFFF0u, true},
        {"bytecode past the end", 24, 0x7FFFFFFF, true}, {"a name offset past the end", 52, 0xFFFFFF00u, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.spoil)
            std::memcpy(&bad[c.at], &c.value, 4);
        else
            bad.resize(c.at);
        EXPECT_FALSE(ShaderBlob_Parse(bad.data(), bad.size(), blob, error)) << c.name;
    }
    // A name without its terminator at the very end of the blob.
    std::vector<uint8_t> open = good;
    // Works because Build() writes the names last, so this byte ends "WEIRD".
    open.back() = 'x';
    EXPECT_FALSE(ShaderBlob_Parse(open.data(), open.size(), blob, error));
}

// Lookup ignores case. An unknown semantic still gets a code, 4, while an unknown code gets the
// name "INVALID".
TEST(ShaderBlob, UsageCodes)
{
    EXPECT_EQ(Shader_UsageCode("position"), 1);
    EXPECT_EQ(Shader_UsageCode("COLOR"), 2);
    EXPECT_EQ(Shader_UsageCode("FOG"), 12);
    EXPECT_EQ(Shader_UsageCode("WEIRD"), 4);
    EXPECT_STREQ(Shader_UsageName(13), "DEPTH");
    EXPECT_STREQ(Shader_UsageName(99), "INVALID");
}

using Shaders = GraphicsTest;

TEST_F(Shaders, GameShadersTakeTheNotCompatibleRoad)
{
    const std::vector<uint8_t> blob = SampleBlob().Build();
    // Both blobs parse, yet no shader is made and the list stays empty. A bad first blob also
    // gives -1, so only a bad second one can be told apart, by -2.
    EXPECT_EQ(DeviceShader_Create(blob.data(), blob.size(), blob.data(), blob.size(), 0), -1);
    EXPECT_TRUE(Shader_State.shaders.empty());
    const uint8_t junk[8] = {};
    EXPECT_EQ(DeviceShader_Create(junk, sizeof junk, blob.data(), blob.size(), 0), -1);
    EXPECT_EQ(DeviceShader_Create(blob.data(), blob.size(), junk, sizeof junk, 0), -2);
    // With no shader made, setting and finding must fail quietly. The temporary array lives until
    // the end of this statement, long enough for the call.
    EXPECT_FALSE(DeviceShader_SetUniformF(0, 1, std::array<float, 4>{1, 2, 3, 4}.data()));
    EXPECT_EQ(DeviceShader_FindUniform(0, "u_vColour"), -1);
}

namespace {

// A device shader made as the parser and tables make it, without device programs.
struct ParsedShader
{
    DeviceShader shader;
    ParsedShader()
    {
        const std::vector<uint8_t> blob = SampleBlob().Build();
        std::string error;
        ShaderBlob_Parse(blob.data(), blob.size(), shader.vertexBlob, error);
        ShaderBlob_Parse(blob.data(), blob.size(), shader.pixelBlob, error);
        // Both stages come from the same blob, so without this the pixel stage would declare the
        // same names again. Its buffer record stays, which is why the test finds two buffers but
        // only the vertex stage's uniforms. It must happen before the tables are built.
        shader.pixelBlob.variables.clear();
        DeviceShader_BuildTables(&shader);
        Shader_State.shaders.push_back(&shader);
        Shader_State.current = int32_t(Shader_State.shaders.size() - 1);
    }
    // Shader_State holds a plain pointer to the member shader, so the state is reset here, before
    // that member is destroyed.
    ~ParsedShader() { Shader_State = ShaderState(); }
    const uint8_t* Shadow() const { return shader.buffers[0].shadow.data(); }
};

}  // namespace

TEST_F(Shaders, UniformsAreFoundByNameAndWrittenIntoTheShadows)
{
    ParsedShader p;
    DeviceShader& sh = p.shader;
    EXPECT_EQ(sh.buffers.size(), 2u);                        // one per stage
    EXPECT_EQ(sh.uniforms.size(), 4u);                       // the variable of a missing buffer is left out
    EXPECT_EQ(DeviceShader_FindUniform(0, "u_vColour"), 0);  // declared "_u_vColour"
    EXPECT_EQ(DeviceShader_FindSampler(0, "gm_Base"), 0);    // declared "sampler__gm_Base"
    EXPECT_EQ(DeviceShader_FindSampler(0, "s_Other"), 1);
    EXPECT_EQ(DeviceShader_FindUniform(0, "nothing"), -1);
    EXPECT_EQ(sh.inputs[0].first, 1);
    EXPECT_EQ(sh.inputs[2].first, 4);

    // float3[2] from 6 floats: 12 bytes at offsets 0 and 16 of the uniform.
    const float six[6] = {1, 2, 3, 4, 5, 6};
    // Handle 1 is the uniform's place in the table, which follows the order of the blob's
    // variables. It lies at offset 16, so its elements land at bytes 16 and 32 of the shadow, and
    // got[4] is the start of the second.
    ASSERT_TRUE(DeviceShader_SetUniformFArray(1, 6, six));
    float got[8];
    std::memcpy(got, p.Shadow() + 16, 32);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[2], 3);
    EXPECT_EQ(got[3], 0);  // the padding of the register
    EXPECT_EQ(got[4], 4);
    EXPECT_EQ(got[6], 6);

    // 6 floats into a float2[1] (8 bytes) is too much: nothing written.
    output.clear();
    std::vector<uint8_t> before(p.Shadow(), p.Shadow() + 96);
    // A size mismatch still returns true; only the message and the untouched shadow show that
    // nothing was written. Here 24 bytes meet a uniform of 8, and the next call offers only 4.
    EXPECT_TRUE(DeviceShader_SetUniformFArray(2, 6, six));
    EXPECT_EQ(output, "Trying to set too much data for shader uniform u_vPair...\n");
    EXPECT_TRUE(DeviceShader_SetUniformFArray(2, 1, six));
    EXPECT_EQ(std::vector<uint8_t>(p.Shadow(), p.Shadow() + 96), before);
    EXPECT_NE(output.find("Trying to set too little data for shader uniform u_vPair...\n"), std::string::npos);

    // A 4 x 4 matrix on a shader of type 1 reads back transposed.
    sh.type = 1;
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    // The matrix covers bytes 32 to 95, which include the second element of u_vArray3, so the
    // array checks must come first. Transposed, the second float read back is m[4] and the fifth
    // is m[1].
    ASSERT_TRUE(DeviceShader_SetUniformMatrices(3, 1, m));
    std::memcpy(got, p.Shadow() + 32, 32);
    EXPECT_EQ(got[1], 4.0f);
    EXPECT_EQ(got[4], 1.0f);

    // Plain values: at most the uniform's size; integers truncated.
    const float four[4] = {1.9f, -2.9f, 3, 4};
    // The values arrive as floats and are cut towards zero: -2.9 becomes -2, where rounding down
    // would give -3.
    ASSERT_TRUE(DeviceShader_SetUniformI(0, 4, four));
    int32_t ints[4];
    std::memcpy(ints, p.Shadow(), 16);
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], -2);
    // -1 is what a failed DeviceShader_FindUniform returns, so a script may pass it on; like a
    // handle past the table, it is refused.
    EXPECT_FALSE(DeviceShader_SetUniformF(-1, 1, four));
    EXPECT_FALSE(DeviceShader_SetUniformF(99, 1, four));
}
