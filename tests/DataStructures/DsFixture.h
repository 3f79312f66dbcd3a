// The data-structure family registered into the function table and called
// through the gateway, with the registry emptied before and after each test
// and the output console captured.
#pragma once

#include "../Functions/FunctionsFixture.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Room/Room_Class.h"

class DsFixture : public FunctionsFixture
{
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        DS_Reset();
        InitFunctions_DataStructures();
        Console_SetTap(
            [](const tagIConsole* console, const char* text, void* user) {
                if (console == g_pOutputConsole) *static_cast<std::string*>(user) += text;
            },
            &m_output);
    }
    void TearDown() override
    {
        Console_SetTap(nullptr, nullptr);
        DS_Reset();
        FunctionsFixture::TearDown();
    }

    // The output console's text since the last call.
    std::string TakeOutput()
    {
        std::string s;
        s.swap(m_output);
        return s;
    }

    static RValue Undef() { return RValue_Undefined(); }
    // The kind and payload of a value: "3", "\"ab\"", "undefined".
    static std::string Describe(const RValue& r)
    {
        switch (r.Kind()) {
        case RValueKind::Number: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", r.val);
            return buf;
        }
        case RValueKind::String:
            return std::string("\"") + Value_StringOrEmpty(&r) + "\"";
        default:
            return RValue_KindName(&r);
        }
    }
    // Describes a result (a temporary, the only holder) and frees it.
    static std::string Show(RValue r)
    {
        std::string s = Describe(r);
        RValue_Free(&r);
        return s;
    }
    // The same for a value held in a variable, which is left undefined.
    static std::string Take(RValue& r)
    {
        std::string s = Describe(r);
        DS_FreeToUndefined(&r);
        return s;
    }
    std::string Get(const char* name, std::initializer_list<RValue> args) { return Show(Call(name, args)); }

private:
    std::string m_output;
};
