// A game folder (the bundle), a save area and a working folder in a fresh
// temporary folder, with the file and buffer families registered. The
// working folder starts as the bundle, as when the game is started from its
// own folder; tests may move it (and it is put back afterwards).
#pragma once

#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Conversion.h"
#include "Debug/Console.h"
#include "Function/Function_File.h"
#include "Functions/FunctionsFixture.h"
#include "IO/LoadSave.h"
#include "Option/Option_Main.h"
#include "Runner/Main.h"
#include "Variable/Variable_Global.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

class FilesFixture : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        std::string patternText = TestTempPath("velocara-files-XXXXXX");
        char* pattern = patternText.data();
        root = mkdtemp(pattern);
        bundle = root + "/game";
        save = root + "/save";
        fs::create_directories(bundle);
        oldCwd = fs::current_path();
        SetWorkingFolder(bundle);
        g_GameFile = bundle + "/data.win";
        Runner_ForgetBundleDirectory();
        Variable_SetWorkingDirectoryFromPath(g_GameFile.c_str());
        Runner_SetSaveDirectoryCache(save + "/");
        LoadSave_Reset();
        g_Options.flags &= ~uint64_t(OPT_NO_SANDBOX);
        Console_SetTap(Tap, this);
        InitFunctions_File();
        Buffer_RegisterBuiltins();
    }
    void TearDown() override
    {
        File_Shutdown();
        Buffer_Reset();
        Console_SetTap(nullptr, nullptr);
        LoadSave_Reset();
        g_Options.flags &= ~uint64_t(OPT_NO_SANDBOX);
        Runner_SetSaveDirectoryCache("");
        g_GameFile.clear();
        Runner_ForgetBundleDirectory();
        Variable_SetWorkingDirectoryFromPath("");
        fs::current_path(oldCwd);
        fs::remove_all(root);
        FunctionsFixture::TearDown();
    }

    // Calls a built-in for its effect; the result is released.
    static void Do(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Call(name, args);
        RValue_Free(&r);
    }

    // A numeric result of any numeric kind (buffer reads give Int32 and Int64).
    static double Value(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Call(name, args);
        const double d = RValue_ToReal(&r);
        RValue_Free(&r);
        return d;
    }

    static void Tap(const tagIConsole*, const char* text, void* user)
    {
        static_cast<FilesFixture*>(user)->console += text;
    }

    void SetWorkingFolder(const std::string& folder) { fs::current_path(folder); }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

    std::string TakeConsole()
    {
        std::string text = console;
        console.clear();
        return text;
    }

    std::string root, bundle, save, console;
    fs::path oldCwd;
};
