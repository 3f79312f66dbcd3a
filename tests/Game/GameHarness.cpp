/*
 * Runs one sample game inside the test process and gives tests a way to drive it and read it. The
 * constructor makes a temporary root with a game and a save folder and points the environment and
 * the engine at them, so it must finish before Start hands the data file's bytes to the engine
 * harness. Readers then look into the running game's globals, instances and screen, while the free
 * functions call built-ins by name through the VM. Environment, compiled-game link and folder
 * caches belong to the whole process, so destroying one harness resets them for another that is
 * still alive.
 */
#include "Game/GameHarness.h"

#include "Code/CompiledGameLink.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"

#include <gtest/gtest.h>
#include "Code/Code_Conversion.h"
#include "Code/Code_Object.h"
#include "Code/Code_Variable.h"
#include "Code/RefArray.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "game/Assets.h"
#include "Run/Run_Command.h"
#include "Runner/Main.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"
#include "game/kit/Value.h"
#include "host/window/Window.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file; Start treats both
// as failure.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The variable id of a name the game declared, -1 for one it never named.
int IdOf(const char* name)
{
    const int id = Code_Variable_FindOrAddName(name);
    return id;
}

}  // namespace

GameHarness::GameHarness()
{
    // mkdtemp writes the unique name over the X's in place, so it needs this string's own writable
    // buffer.
    std::string patternText = TestTempPath("velocara-game-XXXXXX");
    char* pattern = patternText.data();
    m_root = mkdtemp(pattern);
    m_game = m_root + "/game";
    m_save = m_root + "/save/Velocara";
    fs::create_directories(m_game);
    fs::create_directories(m_save);
    // The flag keeps "was unset" apart from "was set to an empty string", so the destructor can
    // restore either.
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        m_hadXdg = true;
        m_oldXdg = old;
    }
    // This is the parent of m_save: the Velocara folder below it is where ReadSave and WriteSave
    // work.
    setenv("XDG_DATA_HOME", (m_root + "/save").c_str(), 1);
    m_harness.SetDataFolder(m_game);
    // A game started before in this process keeps its folders cached.
    Runner_SetSaveDirectoryCache("");
    Runner_ForgetBundleDirectory();
    CompiledGameLink_SetSource(CompiledGame_GetLink);
}

GameHarness::~GameHarness()
{
    // The game stops first, while its folders, environment and compiled code are still in place
    // for its end events.
    m_harness.Stop();
    CompiledGameLink_SetSource(nullptr);
    Runner_SetSaveDirectoryCache("");
    Runner_ForgetBundleDirectory();
    if (m_hadXdg)
        setenv("XDG_DATA_HOME", m_oldXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The error_code form does not throw, so a file that cannot be removed cannot end the test run
    // from a destructor.
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

bool GameHarness::Start(const std::vector<std::string>& extraArgs)
{
    const std::vector<uint8_t> image = ReadBytes(m_dataFile);
    if (image.empty()) return false;
    return m_harness.StartGame(image, extraArgs);
}

const RValue* GameHarness::Global(const char* name) const
{
    // Ids of variables with a slot begin at VARIABLE_SLOT_BASE, and slots count from zero: id base
    // + 7 is slot 7. A smaller id has no slot in the global object.
    const int id = IdOf(name);
    if (id < VARIABLE_SLOT_BASE || g_pGlobal == nullptr) return nullptr;
    return g_pGlobal->GetSlotPtr(id - VARIABLE_SLOT_BASE);
}

double GameHarness::GlobalReal(const char* name) const
{
    // A missing variable reads as 0, so a test that must tell it from a stored 0 has to call
    // Global.
    const RValue* v = Global(name);
    return v ? RValue_ToReal(v) : 0;
}

void GameHarness::RaiseStoryFlags() const
{
    RValue* flags = kit::GlobalSlot(Code_Variable_FindOrAddName("flag") - VARIABLE_SLOT_BASE);
    for (int n = 0; n < 32; ++n)
        kit::Put(kit::At(flags, n), 1);
}

std::string GameHarness::GlobalText(const char* name) const
{
    const RValue* v = Global(name);
    const char* s = v ? RValue_StringPtr(v) : nullptr;
    return s ? s : "";
}

double GameHarness::InstanceReal(int object, const char* name) const
{
    RValue out;
    if (!Variable_GetValueOfTarget(object, IdOf(name), ARRAY_INDEX_NONE, &out)) return 0;
    // The number is taken before the free, because the value may hold a string or an array that
    // the free releases.
    const double d = RValue_ToReal(&out);
    RValue_Free(&out);
    return d;
}

int GameHarness::InstanceCount(int object) const
{
    return Command_InstanceNumber(object);
}

int GameHarness::Room() const
{
    RValue out;
    if (!Variable_GetValue(nullptr, Variable_BuiltIn_Find("room"), ARRAY_INDEX_NONE, &out)) return -1;
    const int room = int(RValue_ToReal(&out));
    RValue_Free(&out);
    return room;
}

std::string GameHarness::Caption() const { return host::Window_Host().GetCaption(); }

std::vector<uint32_t> GameHarness::Pixels(int* width, int* height) const
{
    *width = 640;
    *height = 360;
    return Graphics_ReadScreenPixels(0, 0, *width, *height);
}

std::vector<uint32_t> GameHarness::ScaledPixels(int* width, int* height) const
{
    *width = 640;
    *height = 360;
    int cw = 0, ch = 0;
    host::Window_Host().GetClientSize(cw, ch);
    // Division rounds down, so the next line multiplies back. A 1280x720 client gives k = 2 and
    // passes; 1300x720 also gives 2, but 1300 is not 1280 and the plain read is used.
    const int k = cw / *width;
    if (k <= 1 || cw != k * *width || ch != k * *height) return Pixels(width, height);
    // Each game pixel is a k by k block: one pixel of each block is the picture.
    const std::vector<uint32_t> full = Graphics_ReadScreenPixels(0, 0, cw, ch);
    std::vector<uint32_t> out(static_cast<size_t>(*width) * static_cast<size_t>(*height));
    // Takes the top-left pixel of each block. With k = 3 and a 1920 px wide client, picture pixel
    // (1,1) comes from index 3 * 1920 + 3 = 5763.
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x)
            out[static_cast<size_t>(y) * static_cast<size_t>(*width) + static_cast<size_t>(x)] =
                full[static_cast<size_t>(y * k) * static_cast<size_t>(cw) + static_cast<size_t>(x * k)];
    return out;
}

std::string GameHarness::ReadSave(const std::string& name) const
{
    std::ifstream in(m_save + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void GameHarness::WriteSave(const std::string& name, const std::string& text) const
{
    // Replaces the whole file. The stream is a temporary, so the text is flushed and closed when
    // the statement ends. Folders in the name must exist already.
    std::ofstream(m_save + "/" + name, std::ios::binary) << text;
}

void GameHarness::WriteGameFile(const std::string& name, const std::string& text) const
{
    std::ofstream(m_game + "/" + name, std::ios::binary) << text;
}

double GameHarness::Cell(const RValue* array, int row, int col)
{
    // RowLength answers 0 for null, for a non-array and for a row out of range, so this one test
    // guards the access below.
    if (RowLength(array, row) <= col || col < 0) return 0;
    return RValue_ToReal(&array->pRefArray->m_pRows[row].m_pItems[col]);
}

int GameHarness::Rows(const RValue* array)
{
    if (array == nullptr || array->Kind() != RValueKind::Array || array->pRefArray == nullptr) return 0;
    return array->pRefArray->m_rowCount;
}

int GameHarness::RowLength(const RValue* array, int row)
{
    if (row < 0 || row >= Rows(array)) return 0;
    return array->pRefArray->m_pRows[row].m_length;
}

// Takes ownership of the arguments on both paths, found or not; the caller must not free them or
// use them again.
RValue GameBuiltin(const char* name, std::initializer_list<RValue> args, CInstance* self)
{
    int index = -1;
    RValue result;
    if (!Function_Find(name, &index)) {
        ADD_FAILURE() << "no built-in " << name;
        for (const RValue& v : args)
            RValue_Free(const_cast<RValue*>(&v));
        return result;
    }
    // The list's values are the call's own: taken over by their bits, released after.
    std::vector<RValue> values(args.size());
    // An empty list may have a null begin, which memcpy must not be given.
    if (!values.empty()) std::memcpy(static_cast<void*>(values.data()), args.begin(), args.size() * sizeof(RValue));
    // The pointers are taken once the vector has its final size; growing it later would leave them
    // dangling.
    std::vector<RValue*> pointers;
    for (RValue& v : values)
        pointers.push_back(&v);
    VM_CallBuiltin(self, self, result, int(values.size()), index, pointers.data());
    for (RValue& v : values)
        RValue_Free(&v);
    return result;
}

double GameBuiltinReal(const char* name, std::initializer_list<RValue> args, CInstance* self)
{
    RValue r = GameBuiltin(name, args, self);
    const double d = RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
}

CInstance* GameInstance(int object)
{
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    CInstance* found = nullptr;
    // The instance is copied out before With_End, which gets self and other by address to put them
    // back.
    if (With_Begin(&it, &self, &other, object) > 0) found = self;
    With_End(&it, &self, &other);
    return found;
}

void SetAsideCredits()
{
    RValue r = GameBuiltin("instance_deactivate_object", {RValue_Real(obj::o_credits)});
    RValue_Free(&r);
}

std::string DifficultyFileName(int difficulty)
{
    static const char* const names[] = {"radius", "contact", "vanish", "growth"};
    // The range test comes before the index, so the default -1 gives an empty name and
    // LevelRecording skips the mode's own file.
    return difficulty >= 0 && difficulty < 4 ? names[difficulty] : "";
}

std::vector<std::vector<int>> LevelRecording(const std::string& level, int difficulty)
{
    constexpr int vk_left = 37, vk_right = 39, vk_space = 32, vk_down = 40;
    std::vector<std::vector<int>> steps;
    const std::string dir = std::string(VELOCARA_SOURCE_DIR) + "/game/data/levels/";
    std::ifstream in;
    // The mode's recording is tried first, the shared one after it: difficulty 2 looks for
    // LEVEL.vanish.keys, then LEVEL.keys. If neither opens, the read loop ends at once and the
    // result is empty.
    if (!DifficultyFileName(difficulty).empty()) in.open(dir + level + "." + DifficultyFileName(difficulty) + ".keys");
    if (!in.is_open()) in.open(dir + level + ".keys");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        int count = 0;
        std::string keys;
        // "12 RJ" becomes twelve steps that each hold {39, 32}. "-" matches no letter below and
        // leaves the step without keys; a line that does not start with a number has count 0 and
        // adds nothing.
        words >> count >> keys;
        std::vector<int> held;
        for (char k : keys) {
            if (k == 'L') held.push_back(vk_left);
            if (k == 'R') held.push_back(vk_right);
            if (k == 'J') held.push_back(vk_space);
            if (k == 'C') held.push_back(vk_down);
        }
        for (int i = 0; i < count; ++i)
            steps.push_back(held);
    }
    return steps;
}
