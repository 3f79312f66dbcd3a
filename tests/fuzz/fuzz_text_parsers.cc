// libFuzzer target: the text readers a game's files and built-ins reach. Any
// text must read or be refused, never crash, hang or allocate without bound;
// what reads and is written again must read back. The first byte picks the
// reader, the rest is the text:
//   0 an ini file (ini_open and ini_open_from_string)
//   1 "options.ini" (the machine-side settings read at start-up)
//   2 JSON text (json_decode and the other JSON built-ins)
//   3 base64 text (base64_decode, buffer_base64_decode)
//   4 CSV text (load_csv)
//   5 gamepad mapping text (gamepad_test_mapping and each line of the mapping database)
//   6 the high-score file ("hiscore.dat")
//
// Built and run like fuzz_load (see its opening comment); the target writes
// its seeds (small valid inputs of each kind) into an empty corpus folder:
//   cmake --build build/fuzz --target fuzz_text_parsers
//   mkdir -p build/fuzz/text && build/fuzz/fuzz_text_parsers build/fuzz/text -max_total_time=60
#include "Base/Base64.h"
#include "Base/IniFile.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Json.h"
#include "IO/Gamepad_Class.h"
#include "Option/Option_Main.h"
#include "Run/Run_Score.h"
#include "Support/Support_Various.h"
#include "fuzz/FuzzSeeds.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum Reader : uint8_t
{
    kIni,
    kOptionsIni,
    kJson,
    kBase64,
    kCsv,
    kGamepadMapping,
    kHighScore,
    kReaders
};

std::string g_scoreFile;

void ReadIni(const std::string& text)
{
    IniFile ini;
    if (!ini.OpenFromString(text.c_str())) return;
    std::string_view value;
    ini.FindValue("section", "key", &value);
    ini.FindValue("Windows", "Width", &value);
    const bool stored = ini.WriteString("added", "key", "value");
    const std::string written = ini.Flush();
    IniFile again;
    if (!again.OpenFromString(written.c_str())) std::abort();
    if (stored && (!again.FindValue("added", "key", &value) || value != "value")) std::abort();
}

void ReadOptionsIni(const std::string& text)
{
    OptionsIni ini;
    ini.Parse(text);
    Runner_ReadDefaultIni(ini);
    g_IniSettings = IniSettings{};
}

void ReadJson(const std::string& text)
{
    const int map = Json_TextToMap(text.c_str(), -1);
    if (map >= 0) {
        std::string written;
        if (!Json_MapToText(map, written)) std::abort();
        const int again = Json_TextToMap(written.c_str(), -1);
        if (again < 0) std::abort();
    }
    DS_DestroyAll();
}

void ReadBase64(const std::string& text)
{
    const size_t length = Base64_DecodedLength(text.c_str());
    if (length > (1u << 20)) return;
    // Exactly the room the length promised, so writing past it is caught.
    std::vector<uint8_t> out(length);
    if (Base64_Decode(text.c_str(), out.data(), out.size()) > out.size()) std::abort();
}

void ReadCsv(const std::string& text)
{
    Support_LoadCSVText(text);
    DS_DestroyAll();
}

void ReadGamepadMapping(const std::string& text)
{
    if (std::unique_ptr<GamepadMapping> mapping = GamepadMapping_Parse(text.c_str())) {
        const std::string written = GamepadMapping_ToText(*mapping);
        if (GamepadMapping_Parse(written.c_str()) == nullptr) std::abort();
    }
}

void ReadHighScore(const std::string& bytes)
{
    {
        std::ofstream out(g_scoreFile, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    HighScore_Reset();
    HighScore_Load(g_scoreFile);
    for (int position = 0; position <= kHighScoreEntries + 1; ++position) {
        HighScore_GetName(position);
        HighScore_GetValue(position);
    }
}

std::vector<fuzzseeds::Seed> Seeds()
{
    using fuzzseeds::Bytes;
    HighScore_Reset();
    HighScore_Add("ada", 300);
    HighScore_Add("grace", 200);
    const std::vector<uint8_t> scores = HighScore_Encode();
    HighScore_Reset();
    return {
        {"ini", Bytes(kIni, "; a comment\n[section]\nkey=value\nnumber = 12\n\n[other]\nname=\"quoted\"\n")},
        {"options_ini", Bytes(kOptionsIni, "[Windows]\nVertexBufferMethod=2\nSleepMargin=10\n[DEFAULT]\n"
                                           "Trace=1\nOrientLandscape=1\n")},
        {"json", Bytes(kJson, R"({"name":"Velocara","lives":3,"list":[1,2.5,"x",{"deep":true}],"none":null})")},
        {"base64", Bytes(kBase64, "VmVsb2NhcmEgb24gVGVzc2FyaW5l")},
        {"csv", Bytes(kCsv, "a,b,c\n1,\"two, three\",4\n\"quoted \"\"text\"\"\",,last\n")},
        {"mapping", Bytes(kGamepadMapping, "030000005e0400008e02000010010000,Pad,a:b0,b:b1,x:b2,y:b3,"
                                           "leftx:a0,lefty:a1,dpup:h0.1,lefttrigger:a2,platform:Linux,\n")},
        {"hiscore", Bytes(kHighScore, scores)},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    // The process runs in a home folder of its own (see PrivateHome.cpp).
    const char* temp = std::getenv("TMPDIR");
    g_scoreFile = std::string(temp != nullptr ? temp : "/tmp") + "/hiscore.dat";
    fuzzseeds::WriteIfEmpty(argc, argv, Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % kReaders) {
    case kIni: ReadIni(text); break;
    case kOptionsIni: ReadOptionsIni(text); break;
    case kJson: ReadJson(text); break;
    case kBase64: ReadBase64(text); break;
    case kCsv: ReadCsv(text); break;
    case kGamepadMapping: ReadGamepadMapping(text); break;
    case kHighScore: ReadHighScore(text); break;
    default: break;
    }
    return 0;
}
