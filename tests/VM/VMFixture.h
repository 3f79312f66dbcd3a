// Runs assembled bytecode inside a started game: the program's scripts are
// loaded from a data image made by the assembler and run through
// Script_Execute, as compiled game code or a built-in would run them.
#pragma once

#include "Base/Globals.h"
#include "Code/Code_Error.h"
#include "Code/Code_Script.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"
#include "Run/Run.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Asm.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct VMFixture : ::testing::Test
{
    Harness h;

    bool Load(const std::string& text, uint32_t infoFlags = 0)
    {
        std::vector<uint8_t> image;
        std::string error;
        if (!datawin::AssembleGame(text, &image, &error, infoFlags)) {
            ADD_FAILURE() << error;
            return false;
        }
        ::testing::internal::CaptureStderr();
        const bool started = h.StartGame(image);
        ::testing::internal::GetCapturedStderr();
        if (!started) ADD_FAILURE() << h.Output();
        return started;
    }

    // Runs a script; errors reported while it runs are in LastError().
    RValue Run(const char* script, std::vector<RValue> args = {}, CInstance* self = nullptr)
    {
        const int index = Script_FindByName(script);
        EXPECT_GE(index, 0) << script;
        g_bQuittingAfterError = false;
        g_bErrorOccurred = false;
        NewRoomCode = -1;
        RValue result;
        result = RValue_Undefined();
        ::testing::internal::CaptureStderr();
        Script_Execute(index, self, self, int(args.size()), &result, args.empty() ? nullptr : args.data());
        m_stderr = ::testing::internal::GetCapturedStderr();
        m_errored = g_bErrorOccurred;
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }

    bool Errored() const { return m_errored; }
    std::string LastError() const { return m_errored ? Error_GetLastMessage() : std::string(); }

    static double Num(const RValue& v) { return v.val; }
    static std::string Str(const RValue& v) { return Value_StringOrEmpty(&v); }
    static RValue S(const char* text)
    {
        RValue v;
        RValue_MakeString(&v, text);
        return v;
    }

    void TearDown() override
    {
        ::testing::internal::CaptureStderr();
        h.Stop();
        ::testing::internal::GetCapturedStderr();
    }

    std::string m_stderr;
    bool m_errored = false;
};
