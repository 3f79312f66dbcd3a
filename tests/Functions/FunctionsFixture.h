// Built-in families registered into the function table and called through the
// gateway, as compiled game code calls them. Runtime errors report and return
// (the game counts as running) and the last one's message is kept for the test.
#pragma once

#include "Base/Globals.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/RValue.h"
#include "Run/Run.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

// An argument list that owns its values: each is taken over by its bits, and
// the room is reserved so that growing never copies (a copy takes references).
struct ArgList
{
    std::vector<RValue> values;
    ArgList() { values.reserve(32); }
    ArgList& Add(RValue v)
    {
        values.emplace_back();
        std::memcpy(static_cast<void*>(&values.back()), &v, sizeof v);
        return *this;
    }
};

class FunctionsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Function_Clear();
        ForgetErrors();
        Value_CompareEpsilon = 0.00001;
        ::testing::internal::CaptureStderr();  // headless reports go to stderr
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStderr();
        Function_Clear();
        Error_Reset();
        Value_CompareEpsilon = 0.00001;
    }

public:
    // Calls a registered built-in by name through the gateway. The arguments
    // are this call's own values and are released after it; the result is the
    // caller's to free.
    static RValue Call(const char* name, std::initializer_list<RValue> args, CInstance* self = nullptr)
    {
        // The list's values are this call's own: take them over by their bits.
        std::vector<RValue> values(args.size());
        size_t i = 0;
        for (const RValue& a : args)
            std::memcpy(static_cast<void*>(&values[i++]), &a, sizeof(RValue));
        return CallValues(name, values, self);
    }
    static RValue CallValues(const char* name, std::vector<RValue>& values, CInstance* self = nullptr)
    {
        int index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : values)
            pointers.push_back(&v);
        RValue result;
        result.kind = static_cast<uint32_t>(RValueKind::Undefined);
        VM_CallBuiltin(self, self, result, static_cast<int>(values.size()), index, pointers.data());
        for (RValue& v : values)
            RValue_Free(&v);
        return result;
    }
    static RValue CallList(const char* name, ArgList& list, CInstance* self = nullptr)
    {
        return CallValues(name, list.values, self);
    }
    static double Real(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Call(name, args);
        EXPECT_TRUE(r.Kind() == RValueKind::Number || r.Kind() == RValueKind::Bool)
            << name << " gave " << RValue_KindName(&r);
        const double d = r.val;
        RValue_Free(&r);
        return d;
    }
    static std::string Text(const char* name, std::initializer_list<RValue> args)
    {
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), RValueKind::String) << name;
        const char* t = RValue_StringPtr(&r);
        std::string s = t != nullptr ? t : "";
        RValue_Free(&r);
        return s;
    }

    static RValue Num(double d) { return RValue_Real(d); }
    static RValue Str(const char* text)
    {
        RValue v;
        RValue_MakeString(&v, text);
        return v;
    }
    static RValue Str(const std::string& text) { return Str(text.c_str()); }

    // The message of the last error and clears it, so the next report is seen
    // (a fatal report stops every later one until then).
    static std::string TakeError()
    {
        std::string message = g_bErrorOccurred ? Error_GetLastMessage() : "";
        ForgetErrors();
        return message;
    }
    static void ForgetErrors()
    {
        Error_Reset();
        NewRoomCode = -1;  // a fatal report asked the game to end
        g_ExitCode = 0;
        g_bGameRunning = true;  // errors report and return instead of ending the process
        g_bHeadless = true;
    }
};
