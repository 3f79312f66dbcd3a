// A started game with the object runtime on (so the standard library is set
// up from the header, as a real load does), with helpers that reach the
// runtime as compiled code does: internal functions and built-ins through the
// gateway, methods read from objects and called through the call bridge.
#pragma once

#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "VM/VMFixture.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct JavascriptFixture : VMFixture
{
    static constexpr const char* kNoProgram = ".script nothing\n  exit\n";

    void SetUp() override { ASSERT_TRUE(Load(Program(), INFO_OBJECT_RUNTIME)); }
    void TearDown() override
    {
        for (RValue& v : m_keep)
            RValue_Free(&v);
        m_keep.clear();
        JS_ResetExceptions();
        VMFixture::TearDown();
    }
    virtual std::string Program() { return kNoProgram; }

    // Calls a built-in by name through the gateway; the arguments are the call's own.
    RValue Call(const char* name, std::initializer_list<RValue> list, CInstance* self = nullptr)
    {
        std::vector<RValue> args = Own(list);
        int index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue_Undefined();
        g_bErrorOccurred = false;
        g_bQuittingAfterError = false;
        ::testing::internal::CaptureStderr();
        VM_CallBuiltin(self, self, result, int(args.size()), index, pointers.data());
        m_stderr = ::testing::internal::GetCapturedStderr();
        m_errored = g_bErrorOccurred;
        for (RValue& a : args)
            RValue_Free(&a);
        Keep(result);
        return result;
    }

    // Reads a global of the standard library ("Math", "JSON", ...).
    RValue Global(const char* name)
    {
        RValue v;
        JS_GetPropertyOf(g_pGlobal, &v, name);
        Keep(v);
        return v;
    }
    // receiver.name(args...) as compiled code calls a method: the method is
    // read with its getter, then called with the receiver as self.
    RValue Method(const RValue& receiver, const char* name, std::initializer_list<RValue> list = {})
    {
        std::vector<RValue> args = Own(list);
        RValue result = RValue_Undefined();
        RValue object;
        RValue_InitUnset(&object);
        if (F_JS_ToObject(&object, &receiver) == 0) {
            RValue method;
            JS_GetValue(object.pObj, &method, name);
            RValue self = receiver;
            m_status = JS_CallValue(&self, &result, &method, int(args.size()), args.data());
            EXPECT_NE(m_status, 1) << name << " is not callable";
            RValue_Free(&method);
            RValue_Free(&self);
        } else {
            ADD_FAILURE() << "not an object";
        }
        for (RValue& a : args)
            RValue_Free(&a);
        RValue_Free(&object);
        Keep(result);
        return result;
    }
    // Reads a member (getters called).
    RValue Get(const RValue& object, const char* name)
    {
        RValue v;
        JS_GetValue(object.pObj, &v, name);
        Keep(v);
        return v;
    }
    std::string Text(const RValue& v)
    {
        RValue t;
        RValue_InitUnset(&t);
        if (F_JS_ToString(&t, &v) != 0) return "<no text>";
        std::string s = Value_StringOrEmpty(&t);
        RValue_Free(&t);
        return s;
    }
    // A list's values are the call's own: taken over by their bits.
    static std::vector<RValue> Own(std::initializer_list<RValue> list)
    {
        std::vector<RValue> values(list.size());
        size_t i = 0;
        for (const RValue& a : list)
            std::memcpy(static_cast<void*>(&values[i++]), &a, sizeof(RValue));
        return values;
    }
    // The fixture releases what the helpers hand out (kept by their bits; the
    // room is reserved so that growing never copies).
    void Keep(const RValue& v)
    {
        if (m_keep.capacity() == 0) m_keep.reserve(4096);
        m_keep.emplace_back();
        std::memcpy(static_cast<void*>(&m_keep.back()), &v, sizeof v);
    }
    // The pending exception's text ("TypeError: ..."), and clears it as a catch block would.
    std::string TakeException()
    {
        if (!JS_Exception.exceptionPending) return "";
        std::string text = Text(JS_Exception.pending);
        JS_ResetExceptions();
        return text;
    }

    static RValue Num(double d) { return RValue_Real(d); }
    static RValue Str(const char* text)
    {
        RValue v;
        RValue_InitUnset(&v);
        RValue_MakeString(&v, text);
        return v;
    }

    // A string the fixture releases (for receivers).
    RValue KeptStr(const char* text)
    {
        RValue v = Str(text);
        Keep(v);
        return v;
    }

    int m_status = 0;
    std::vector<RValue> m_keep;
};

