// libFuzzer target: the binary readers a game's files and built-ins reach.
// Any bytes must read or be refused, never crash, hang, read outside what they
// were given or allocate without bound. The first byte picks the reader, the
// rest are the bytes:
//   0 a zlib stream in a buffer (buffer_decompress)
//   1 an audio-group file ("audiogroupN.dat", checked whole before any sound reads it)
//   2 an input playback file ("-playback"), played frame by frame
//   3 a zip archive (zip_unzip): every entry listed, read and refused or written
//   4 the fonts chunk of a game data file (FONT), loaded and freed
//
// Built and run like fuzz_load (see its opening comment); the target writes
// its seeds (small valid inputs of each kind) into an empty corpus folder:
//   cmake --build build/fuzz --target fuzz_binary_parsers
//   mkdir -p build/fuzz/binary && build/fuzz/fuzz_binary_parsers build/fuzz/binary -max_total_time=60
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Font/Font_Main.h"
#include "IO/IO_Main.h"
#include "Room/Room_Class.h"
#include "Run/Run_Command.h"
#include "Runner/Runner_CommandLine.h"
#include "Runner/Runner_Reader.h"
#include "Sound/Audio.h"
#include "Sound/Audio_Group.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Font.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {

enum Reader : uint8_t
{
    kCompressed,
    kAudioGroup,
    kPlayback,
    kZip,
    kFonts,
    kReaders
};

std::string g_folder;  // the process's own temporary folder

std::string PathOf(const char* name) { return g_folder + "/" + name; }

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReadCompressed(std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) return;
    const int id = Buffer_CreateFromMemory(bytes.data(), static_cast<int>(bytes.size()), false);
    if (IBuffer* buffer = Buffer_GetById(id)) {
        std::vector<uint8_t> out;
        buffer->Decompress(out);
    }
    Buffer_FreeById(id);
}

void ReadAudioGroup(std::vector<uint8_t>& bytes)
{
    if (!AudioGroup_FileIsWhole(bytes)) return;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    ChunkReader table(bytes.data(), static_cast<uint32_t>(bytes.size()), "AUDO", 16u, length);
    Audio_WAVs(table, 1);
}

void ReadPlayback(const std::vector<uint8_t>& bytes)
{
    const std::string path = PathOf("input.rec");
    WriteFile(path, bytes.data(), bytes.size());
    g_Switches.playback = true;
    g_Switches.recording = false;
    g_Switches.recordFile = path;
    IO_Init();
    for (int frame = 0; frame < 8; ++frame)
        IO_Update();
    IO_Stop();
    g_Switches.playback = false;
    g_Switches.recordFile.clear();
}

bool Discard(const char*, const void*, size_t, void*) { return true; }

void ReadZip(const std::vector<uint8_t>& bytes)
{
    const std::string path = PathOf("archive.zip");
    WriteFile(path, bytes.data(), bytes.size());
    std::vector<std::string> names;
    Command_Unzip(path.c_str(), "out", &names, Discard, nullptr);
}

void ReadFonts(std::vector<uint8_t>& bytes)
{
    // A data image: "FORM", its length, then the chunk's tag, length and payload.
    if (bytes.size() < 16) return;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    if (length > bytes.size() - 16) length = static_cast<uint32_t>(bytes.size() - 16);
    Font_LoadChunk(bytes.data() + 16, length, bytes.data(), static_cast<uint32_t>(bytes.size()));
    Font_Shutdown();
}

std::vector<uint8_t> CompressedSeed()
{
    const std::string text = "Velocara on Tessarine: a buffer of text, compressed as buffer_compress does.";
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> out(size);
    if (compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()) != Z_OK) return {};
    out.resize(size);
    return out;
}

std::vector<uint8_t> AudioGroupSeed()
{
    // Two entries of a length word and their bytes after the offset table.
    std::vector<uint8_t> table;
    auto u32 = [&table](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            table.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t first = 16 + 4 + 8;
    u32(2);
    u32(first);
    u32(first + 4 + 4);
    u32(4);
    u32(0x04030201);
    u32(2);
    table.push_back(0xAA);
    table.push_back(0xBB);
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'O'};
    const uint32_t length = static_cast<uint32_t>(table.size());
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<uint8_t>(length >> (8 * i)));
    file.insert(file.end(), table.begin(), table.end());
    const uint32_t formLength = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(file.data() + 4, &formLength, 4);
    return file;
}

std::vector<uint8_t> PlaybackSeed()
{
    const std::string path = PathOf("seed.rec");
    g_Switches.recording = true;
    g_Switches.playback = false;
    g_Switches.recordFile = path;
    IO_Init();
    IO_Update();
    IO_Update();
    IO_Stop();
    g_Switches.recording = false;
    g_Switches.recordFile.clear();
    return ReadFile(path);
}

std::vector<uint8_t> ZipSeed()
{
    const std::string path = PathOf("seed.zip");
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) return {};
    static const char kText[] = "alpha";
    static const char kMore[] = "beta beta beta beta";
    zip_file_add(z, "a.txt", zip_source_buffer(z, kText, sizeof kText - 1, 0), ZIP_FL_ENC_UTF_8);
    zip_file_add(z, "sub/b.txt", zip_source_buffer(z, kMore, sizeof kMore - 1, 0), ZIP_FL_ENC_UTF_8);
    zip_dir_add(z, "empty", ZIP_FL_ENC_UTF_8);
    zip_close(z);
    return ReadFile(path);
}

std::vector<uint8_t> FontsSeed()
{
    datawin::DataWin w;
    datawin::Font font;
    font.name = "fnt_main";
    font.texWidth = 64;
    font.texHeight = 64;
    font.glyphs = {{'A', 0, 0, 8, 12, 9, 0, {{'V', -1}}}, {'V', 8, 0, 8, 12, 8, 0}};
    datawin::AddFonts(w, {font});
    return w.Build();
}

std::vector<fuzzseeds::Seed> Seeds()
{
    using fuzzseeds::Bytes;
    return {
        {"compressed", Bytes(kCompressed, CompressedSeed())}, {"audiogroup", Bytes(kAudioGroup, AudioGroupSeed())},
        {"playback", Bytes(kPlayback, PlaybackSeed())},       {"zip", Bytes(kZip, ZipSeed())},
        {"fonts", Bytes(kFonts, FontsSeed())},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    // The process runs in a home and temporary folder of its own (see PrivateHome.cpp).
    const char* temp = std::getenv("TMPDIR");
    g_folder = temp != nullptr ? temp : "/tmp";
    fuzzseeds::WriteIfEmpty(argc, argv, Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    // A copy of exactly the bytes, so reading past them is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % kReaders) {
    case kCompressed: ReadCompressed(bytes); break;
    case kAudioGroup: ReadAudioGroup(bytes); break;
    case kPlayback: ReadPlayback(bytes); break;
    case kZip: ReadZip(bytes); break;
    case kFonts: ReadFonts(bytes); break;
    default: break;
    }
    return 0;
}
