// The object model, calls, conversions and internal functions, reached as
// compiled code reaches them (through the gateway and the call bridges) and
// as bytecode does (a script of the game calling the internal functions).
#include "Code/Code_GC.h"
#include "Code/Code_Variable.h"
#include "JavascriptFixture.h"

#include <cmath>

namespace {

// Checks the object runtime's rules for properties, conversions, for-in walks, exceptions and
// garbage collection. Objects are built through the gateway, then the runtime's own state is read
// directly: own cells and their flags, JS_Exception, and the count of the object table. Call,
// Method and Get register their results with the fixture, so a test releases only what it got from
// the runtime itself. A raised exception stays pending until it is taken, reset or caught, so each
// test clears it before provoking the next one. The last tests run a small script program to show
// that bytecode gets the same results from the same internal functions.
struct ObjectModel : JavascriptFixture
{
    // {name0: value0, ...} through the struct literal.
    RValue Struct(std::initializer_list<RValue> pairs) { return Call("@@NewObject@@", pairs); }
};

}  // namespace

TEST_F(ObjectModel, PropertiesAreFoundThroughThePrototypeChain)
{
    RValue base = Struct({Str("p"), Num(1), Str("shared"), Str("base")});
    RValue derived = Struct({Str("q"), Num(2)});
    // The link runs from derived to base, so q is derived's own member while p and shared are only
    // inherited. The hasOwnProperty checks at the end of the test rely on this split.
    JS_SetPrototype(derived.pObj, base.pObj);

    RValue p;
    JS_GetProperty(&derived, &p, "p");
    EXPECT_EQ(p.val, 1);
    RValue_Free(&p);
    // A missing member comes back as Unset, not Undefined, so a caller can tell "no such member"
    // from a member that holds undefined.
    RValue absent;
    JS_GetProperty(&derived, &absent, "nowhere");
    EXPECT_EQ(absent.Kind(), RValueKind::Unset) << "absent on the object and every prototype";

    // Assigning an inherited data property makes an own one with flags 7; the prototype keeps its value.
    RValue nine = Num(9);
    EXPECT_EQ(JS_PutProperty(derived.pObj, &nine, "p", true), 1);
    // JS_FindOwnCell gives a pointer to the stored cell rather than a copy. It never looks at
    // prototypes, the flags can be read in place, and there is nothing to free.
    RValue* own = JS_FindOwnCell(derived.pObj, "p");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->val, 9);
    EXPECT_EQ(own->flags, 7u);
    EXPECT_EQ(JS_FindOwnCell(base.pObj, "p")->val, 1);

    // An object without hooks of its own uses its prototype's, applied to itself.
    KTObjectBase* bare = KTObjectBase_Alloc(0, KTOBJECT_KIND_UNSET, false);
    // bare comes straight from the allocator, so its value is put together by hand from pointer
    // and kind. Both forms name one object: JS_SetMember takes the pointer, JS_GetProperty the
    // value.
    RValue bareValue;
    bareValue.pObj = bare;
    bareValue.kind = uint32_t(RValueKind::Object);
    JS_SetPrototype(bare, derived.pObj);
    RValue seven = Num(7);
    JS_SetMember(bare, "mine", &seven, 7);
    RValue mine;
    JS_GetOwnProperty(bare, &mine, "mine");
    EXPECT_EQ(mine.val, 7);
    // bare has no q of its own, so the lookup goes one step up to derived and finds 2.
    RValue q;
    JS_GetProperty(&bareValue, &q, "q");
    EXPECT_EQ(q.val, 2);

    // Object.prototype's methods are inherited by every plain object.
    EXPECT_EQ(Text(Method(base, "hasOwnProperty", {Str("p")})), "true");
    EXPECT_EQ(Text(Method(derived, "hasOwnProperty", {Str("shared")})), "false");
    EXPECT_EQ(Text(Method(derived, "toString")), "[object Object]");
}

TEST_F(ObjectModel, AccessorsReadOnlyAndDeletedMembers)
{
    RValue o = Struct({Str("a"), Num(1)});
    RValue object = Global("Object");

    // A frozen member rejects a different value (TypeError with the throw flag) and accepts the same one.
    RValue frozen = Struct({Str("value"), Num(5), Str("writable"), RValue_Bool(false)});
    // The descriptor names neither enumerable nor configurable, and both default to off. That is
    // why ro later refuses deletion and stays out of the key list.
    Method(object, "defineProperty", {o, Str("ro"), frozen});
    RValue six = Num(6);
    EXPECT_EQ(JS_PutProperty(o.pObj, &six, "ro", false), 0);
    EXPECT_EQ(JS_FindOwnCell(o.pObj, "ro")->val, 5);
    // The last argument is the throw flag. With false a refused write only returns 0, as above;
    // with true the same refusal also leaves a TypeError pending, which has to be taken before the
    // test goes on.
    JS_PutProperty(o.pObj, &six, "ro", true);
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    RValue five = Num(5);
    // Redefining a fixed member succeeds only if nothing would change, and attributes count as
    // well as the value. ro was defined with no flag set, so five must carry flags 0 to match it.
    five.flags = 0;
    EXPECT_EQ(JS_DefineOwnPropertyDefault(o.pObj, "ro", &five, true), 1) << "the same value and attributes";
    EXPECT_EQ(JS_DefineOwnPropertyDefault(o.pObj, "ro", &six, false), 0);

    // Deleting: a configurable member goes away and leaves enumeration; a fixed one stays.
    RValue gone;
    EXPECT_TRUE(JS_DeletePropertyDefault(o.pObj, &gone, "a", false));
    RValue a;
    JS_GetProperty(&o, &a, "a");
    EXPECT_EQ(a.Kind(), RValueKind::Unset);
    // Deletion follows the same pattern as assignment: without the throw flag the refusal is only
    // the false result, with it a TypeError is pending too.
    EXPECT_FALSE(JS_DeletePropertyDefault(o.pObj, &gone, "ro", false));
    JS_DeletePropertyDefault(o.pObj, &gone, "ro", true);
    EXPECT_EQ(TakeException(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");

    // Descriptors: {get: f, value: 1} is refused; {get: undefined} reads as undefined.
    RValue f = Global("isNaN");
    RValue mixed = Struct({Str("get"), f, Str("value"), Num(1)});
    RValue out;
    RValue_InitUnset(&out);
    // Here 1 means the descriptor was refused, the reverse of JS_PutProperty and
    // JS_DefineOwnPropertyDefault, where 1 is success.
    EXPECT_EQ(JS_ToPropertyDescriptor(&out, &mixed), 1);
    // Naming get at all makes g an accessor, even though the getter is undefined. Reading it
    // therefore gives Undefined, as for a present member, and not Unset.
    RValue noGetter = Struct({Str("get"), RValue_Undefined(), Str("configurable"), RValue_Bool(true)});
    Method(object, "defineProperty", {o, Str("g"), noGetter});
    EXPECT_EQ(Get(o, "g").Kind(), RValueKind::Undefined);
    // An accessor without a setter ignores assignments.
    JS_PutProperty(o.pObj, &six, "g", false);
    EXPECT_EQ(Get(o, "g").Kind(), RValueKind::Undefined);

    // Keys list the enumerable members only, in order with the array's elements.
    RValue keys = Method(object, "keys", {o});
    EXPECT_EQ(Text(keys), "") << "ro and g are not enumerable, a was deleted";
    RValue arr = Call("@@NewArray@@", {Num(1), Num(2)});
    EXPECT_EQ(Text(Method(object, "keys", {arr})), "0,1");
}

TEST_F(ObjectModel, ConversionTables)
{
    // The text is trimmed and must then be a number as a whole: "12px" gives NaN, while empty or
    // blank text gives 0. Hexadecimal text is read as a signed 32-bit value, so 0xFFFFFFFF, with
    // all 32 bits set, gives -1 and not 4294967295.
    const struct
    {
        const char* text;
        double number;  // NaN marks NaN
    } kNumbers[] = {
        {" 12 ", 12},        {"12px", NAN}, {"", 0},           {"   ", 0},         {"0x1A", 26},
        {"1X10", NAN},       {"-Infinity", -INFINITY},         {"Infinityx", NAN}, {"0xFFFFFFFF", -1},
        {"1.5e3", 1500},     {".5", 0.5},   {"inf", NAN},      {"nan", NAN},      {"\t\n7\r", 7},
    };
    for (const auto& c : kNumbers) {
        RValue s = Str(c.text);
        RValue n;
        // Status 0 means that the conversion ran, not that the text was a number: "12px" also
        // returns 0, with NaN as its value.
        ASSERT_EQ(F_JS_ToNumber(&n, &s), 0);
        // NaN is unequal to itself, so EXPECT_EQ could never pass for these rows.
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(n.val)) << '"' << c.text << '"';
        else
            EXPECT_EQ(n.val, c.number) << '"' << c.text << '"';
        RValue_Free(&s);
    }
    RValue n;
    RValue u = RValue_Undefined();
    F_JS_ToNumber(&n, &u);
    EXPECT_TRUE(std::isnan(n.val));
    RValue t = RValue_Bool(true);
    F_JS_ToNumber(&n, &t);
    EXPECT_EQ(n.val, 1);

    // An Int64 prints exactly (1 << 40 is 1099511627776), negative zero loses its sign, and 1e21
    // and 1e-7 are already written with an exponent. None of the values owns memory, so the rows
    // need no release.
    const struct
    {
        RValue value;
        const char* text;
    } kTexts[] = {
        {RValue_Int32(5), "5"},       {RValue_Int64(int64_t(1) << 40), "1099511627776"},
        {Num(0.1), "0.1"},            {Num(1e21), "1e+21"},
        {Num(123456789012), "123456789012"}, {Num(1e-7), "1e-7"},
        {Num(-0.0), "0"},             {Num(NAN), "NaN"},
        {Num(-INFINITY), "-Infinity"}, {RValue_Bool(false), "false"},
        {RValue_Undefined(), "undefined"},
    };
    for (const auto& c : kTexts)
        EXPECT_EQ(Text(c.value), c.text);

    // The fraction is cut off first, then the result wraps modulo 4294967296. 2147483648 is one
    // past the largest int32 and becomes -2147483648; -1.5 becomes -1, which is 4294967295
    // unsigned. NaN and the infinities give 0.
    const struct
    {
        double in;
        double int32;
        double uint32;
    } kIntegers[] = {
        {2147483648.0, -2147483648.0, 2147483648.0}, {4294967295.0, -1, 4294967295.0},
        {-1.5, -1, 4294967295.0},                     {-1, -1, 4294967295.0},
        {NAN, 0, 0},                                   {INFINITY, 0, 0},
    };
    for (const auto& c : kIntegers) {
        RValue v = Num(c.in);
        RValue i;
        RValue w;
        F_JS_ToInt32(&i, &v);
        F_JS_ToUint32(&w, &v);
        EXPECT_EQ(i.val, c.int32) << c.in;
        EXPECT_EQ(w.val, c.uint32) << c.in;
    }

    // An object converts through valueOf first, a Date-like one through toString;
    // toString returning an object falls back to valueOf.
    RValue o = Struct({});
    RValue three = Num(3);
    RValue wrapped;
    RValue_InitUnset(&wrapped);
    ASSERT_EQ(F_JS_ToObject(&wrapped, &three), 0);
    EXPECT_STREQ(wrapped.pObj->ClassName(), "Number");
    Keep(wrapped);
    // The wrapper's class follows the kind of the value, not its number: the real 3 above became a
    // Number, the Int32 3 becomes a Boolean.
    RValue i3 = RValue_Int32(3);
    RValue b;
    RValue_InitUnset(&b);
    F_JS_ToObject(&b, &i3);
    EXPECT_STREQ(b.pObj->ClassName(), "Boolean");
    Keep(b);
    EXPECT_EQ(Text(o), "[object Object]");
    EXPECT_EQ(Text(wrapped), "3");
}

TEST_F(ObjectModel, TruthinessAndGlobalNames)
{
    const struct
    {
        RValue value;
        bool truth;
    } kCases[] = {
        {RValue_Int64(-1), true}, {RValue_Int32(0), false}, {Num(NAN), false}, {Num(-0.0), false},
        {RValue_Undefined(), false}, {RValue_Bool(true), true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(JS_ToBoolean(&c.value), c.truth);
    RValue empty = Str("");
    RValue zero = Str("0");
    EXPECT_FALSE(JS_ToBoolean(&empty));
    // A string is judged by its length alone, so "0" is true although the number 0 is false.
    EXPECT_TRUE(JS_ToBoolean(&zero));
    RValue_Free(&empty);
    RValue_Free(&zero);
    RValue arr = Call("@@NewTSLArray@@", {Num(1)});
    ::testing::internal::CaptureStderr();
    // An engine array has no truth value here. The call answers false and reports an engine error
    // that names the kind's number; stderr is captured so that the report stays out of the test's
    // output.
    EXPECT_FALSE(JS_ToBoolean(&arr));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(Error_GetLastMessage()), "unhandled type (2) for JS_ToBoolean");

    EXPECT_TRUE(Var_IsGlobalBuiltin("room"));
    EXPECT_TRUE(Var_IsGlobalBuiltin("score"));
    EXPECT_FALSE(Var_IsGlobalBuiltin("x"));
    EXPECT_FALSE(Var_IsGlobalBuiltin("image_index"));
    // Names are compared with their case, and variables that belong to an instance, such as x and
    // image_index, do not count as global.
    EXPECT_FALSE(Var_IsGlobalBuiltin("Room"));
}

TEST_F(ObjectModel, Utf16Copies)
{
    // length counts 16-bit units, not characters. The four-byte text is U+1F600: less 0x10000 that
    // leaves 0xF600, whose upper ten bits give 0xD83D and whose lower ten give 0xDE00, hence two
    // units.
    const struct
    {
        const char* text;
        int length;
        uint16_t first;
    } kCases[] = {
        {"\xC3\xA9", 1, 0xE9}, {"\xE2\x82\xAC", 1, 0x20AC}, {"\xF0\x9F\x98\x80", 2, 0xD83D},
        {"\xD0\x96\xD0\xB8", 2, 0x416}, {"", 0, 0},
    };
    for (const auto& c : kCases) {
        C_UTF16String u(c.text);
        EXPECT_EQ(u.length, c.length) << c.text;
        // Empty text has no first unit, so its row checks the length only.
        if (c.length > 0) {
            EXPECT_EQ(u.units[0], c.first);
        }
    }
    EXPECT_EQ(C_UTF16String("\xF0\x9F\x98\x80").units[1], 0xDE00);
    C_UTF16String abc("abc");
    EXPECT_EQ(abc.IndexOf(C_UTF16String("cd"), 0), -1);
    // A start past the end is pulled back to the length, and empty text is found right there: 5
    // becomes 3.
    EXPECT_EQ(abc.IndexOf(C_UTF16String(""), 5), 3);
    EXPECT_EQ(abc.IndexOf(C_UTF16String("c"), 1), 2);
}

TEST_F(ObjectModel, InternalFunctionsThroughTheGateway)
{
    const struct
    {
        RValue value;
        const char* type;
    } kTypes[] = {
        {Num(1), "number"}, {RValue_Int64(3), "number"}, {RValue_Undefined(), "undefined"},
        {RValue(), "undefined"}, {RValue_Bool(true), "boolean"},
    };
    for (const auto& c : kTypes)
        EXPECT_EQ(Text(Call("@@typeof@@", {c.value})), c.type);
    EXPECT_EQ(Text(Call("@@typeof@@", {Call("@@Null@@", {})})), "object");
    // The fixture keeps the array and frees it at the end: the list's copy takes a
    // reference of its own for the call to release.
    const RValue array = Call("@@NewTSLArray@@", {});
    EXPECT_EQ(Text(Call("@@typeof@@", {array})), "[[unknown]]");
    EXPECT_EQ(Text(Call("@@typeof@@", {Global("parseInt")})), "function");

    // The same name twice keeps the second value; an empty array literal has room for 8.
    RValue o = Call("@@NewObject@@", {Str("k"), Num(1), Str("k"), Num(2)});
    EXPECT_EQ(Get(o, "k").val, 2);
    RValue empty = Call("@@NewArray@@", {});
    EXPECT_EQ(ArrayStore_Length(empty.pObj), 0);
    // The array keeps its elements in a separate store object held in an internal slot. The
    // reserved room is read from that store, while the length stays 0.
    RValue* store = JS_InternalSlot(empty.pObj, JS_SLOT_1);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->pObj->m_slotCapacity, 8);

    // new and instanceof with the Error constructor; the checks in their order.
    RValue typeError = Global("TypeError");
    // The constructor is the first argument and the constructor's own arguments follow it.
    RValue e = Call("@@new@@", {typeError, Str("x")});
    ASSERT_EQ(e.Kind(), RValueKind::Object);
    // The class name is "Error" for a TypeError too; only the name member tells the kinds of error
    // apart.
    EXPECT_STREQ(e.pObj->ClassName(), "Error");
    EXPECT_EQ(Text(Get(e, "name")), "TypeError");
    EXPECT_EQ(Text(Get(e, "message")), "x");
    EXPECT_EQ(JS_FindOwnCell(e.pObj, "message")->flags, 0u);
    // The constructor comes first and the tested value second, the reverse of the written order "e
    // instanceof TypeError". The "lhs" in the message below is therefore the second argument.
    EXPECT_EQ(Text(Call("@@instanceof@@", {typeError, e})), "true");
    EXPECT_EQ(Text(Call("@@instanceof@@", {Global("RangeError"), e})), "false");
    EXPECT_EQ(Text(Call("@@instanceof@@", {Global("Error"), e})), "true");
    Call("@@instanceof@@", {typeError, RValue()});
    EXPECT_EQ(TakeException(), "ReferenceError: lhs of instanceof does not exist");
    Call("@@instanceof@@", {Num(1), e});
    EXPECT_EQ(TakeException(), "TypeError: Trying to look for instances of something which isn't an object");
    Call("@@new@@", {RValue()});
    EXPECT_EQ(TakeException(), "ReferenceError: Trying to find a constructor which does not exist");
    Call("@@new@@", {Call("@@NewObject@@", {})});
    EXPECT_EQ(TakeException(), "TypeError: Trying to construct something that isn't a function");
    EXPECT_EQ(Text(Method(e, "toString")), "TypeError: x");
    // Without an argument the message is empty, and toString then leaves out the colon as well.
    RValue plain = Call("@@new@@", {Global("Error")});
    EXPECT_EQ(Text(Get(plain, "message")), "");
    EXPECT_EQ(Text(Method(plain, "toString")), "Error");
}

TEST_F(ObjectModel, ForInWalksOwnMembersElementsAndPrototypes)
{
    auto names = [&](const RValue& value) {
        std::string out;
        RValue it = Call("@@ForInIterator@@", {value});
        // An undefined value yields no iterator, so there is nothing to step or delete. Otherwise
        // the walk ends at the first result that is not a string.
        if (it.Kind() == RValueKind::Undefined) return std::string("<none>");
        for (;;) {
            RValue n = Call("@@ForInIteratorGetNext@@", {it});
            if (n.Kind() != RValueKind::String) break;
            out += Value_StringOrEmpty(&n);
            out += ' ';
        }
        Call("@@ForInIteratorDelete@@", {it});
        return out;
    };
    EXPECT_EQ(names(RValue_Undefined()), "<none>");
    RValue base = Call("@@NewObject@@", {Str("p"), Num(1)});
    RValue own = Call("@@NewObject@@", {Str("q"), Num(2)});
    JS_SetPrototype(own.pObj, base.pObj);
    // The order is part of the check: own members come first, then those of the prototype.
    EXPECT_EQ(names(own), "q p ");
    RValue shadow = Call("@@NewObject@@", {Str("p"), Num(3)});
    JS_SetPrototype(shadow.pObj, base.pObj);
    EXPECT_EQ(names(shadow), "p ") << "shadowed by a different value: once";
    RValue arr = Call("@@NewArray@@", {Str("a"), Str("b")});
    EXPECT_EQ(names(arr), "0 1 ");
    // A value that is no iterator is reported as an engine error and not as an exception, so the
    // text is read with LastError.
    Call("@@ForInIteratorGetNext@@", {Num(1)});
    EXPECT_EQ(LastError(),
              "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point");
}

TEST_F(ObjectModel, ThrownErrorsReachTheNearestHandler)
{
    // try { try { throw 1 } finally {..} } catch: the inner record has no catch, so its
    // finally block runs first; at its end the exception goes on to the outer catch.
    Call("@@try_hook@@", {Num(100), Num(-1)});  // outer: catch at 100
    Call("@@try_hook@@", {Num(-1), Num(200)});  // inner: finally only
    // No script is running, so the throw cannot jump anywhere. It records where execution should
    // resume, and the test follows the path through resumeOffset: 200 for the inner finally, then
    // 100 for the outer catch, with 5 pending all the way.
    Call("@@throw@@", {Num(5)});
    EXPECT_TRUE(JS_Exception.unwinding);
    EXPECT_EQ(JS_Exception.resumeOffset, 200) << "the finally block";
    Call("@@finish_finally@@", {});
    EXPECT_EQ(JS_Exception.resumeOffset, 100) << "then the outer catch";
    EXPECT_EQ(JS_Exception.pending.val, 5);
    Call("@@finish_catch@@", {});
    EXPECT_FALSE(JS_Exception.exceptionPending);
    // After a catch, a finally block does not raise again.
    RValue again = Call("@@finish_finally@@", {});
    EXPECT_EQ(again.Kind(), RValueKind::Undefined);
    EXPECT_FALSE(Errored());

    // A method that raises inside a native call hands status 2 to its caller.
    Call("@@try_hook@@", {Num(300), Num(-1)});
    RValue arr = Call("@@NewArray@@", {Num(1)});
    // 4 cannot be called, so forEach raises, and the record set just above supplies the offset
    // 300.
    Method(arr, "forEach", {Num(4)});
    EXPECT_EQ(JS_Exception.resumeOffset, 300);
    Call("@@finish_catch@@", {});
    // finish_catch clears the pending flag but leaves the value in place, so its text can still be
    // read. TakeException would return an empty string here.
    EXPECT_EQ(Text(JS_Exception.pending), "TypeError: Could not call comparison function from Array.prototype.forEach");
}

TEST_F(ObjectModel, AnUnhandledExceptionIsReported)
{
    RValue e = Call("@@new@@", {Global("RangeError"), Str("out of range")});
    // No try record is set, so the throw finds no handler and becomes an engine error.
    Call("@@throw@@", {e});
    EXPECT_TRUE(Errored());
    EXPECT_EQ(std::string(Error_GetLastMessage()), "Unable to find a handler for exception RangeError: out of range\n\n");
    JS_ResetExceptions();
    Call("@@throw@@", {Num(5)});
    // The ending depends on what was thrown: an Error object's report closes with an empty line, a
    // bare number's with NO CALLSTACK.
    EXPECT_EQ(std::string(Error_GetLastMessage()), "Unable to find a handler for exception 5\nNO CALLSTACK\n");
    EXPECT_FALSE(JS_Exception.unwinding);
}

TEST_F(ObjectModel, TheCollectorFreesCyclesOfStructsAndMethods)
{
    // Collecting first removes what the set-up left behind, so before counts only objects that
    // survive a collection. The wait matters because the count is settled only when the
    // collector's thread is done.
    GC_MarkAndSweep(nullptr);
    GC_WaitForThread();
    const int before = g_ObjectTable.count;
    for (int i = 0; i < 200; ++i) {
        // A struct holding a method bound to it, and a second struct pointing back.
        RValue a = Call("@@NewObject@@", {Str("n"), Num(i)});
        RValue method;
        CScriptRef* f = JS_NewNativeFunction(&method, nullptr, 0);
        // This closes the short cycle a -> m -> a. The longer one, a -> other -> back -> a, is
        // closed below by storing b in a.
        f->m_boundSelf = a;
        JS_SetMember(a.pObj, "m", &method, 7);
        RValue b = Call("@@NewObject@@", {Str("back"), a});
        JS_SetMember(a.pObj, "other", &b, 7);
    }
    for (RValue& v : m_keep)
        RValue_Free(&v);
    // The list is emptied once its values are released, or TearDown would release them a second
    // time.
    m_keep.clear();
    // Each round makes three objects, a, the method and b, so 200 rounds add at least 600.
    EXPECT_GT(g_ObjectTable.count, before + 500);
    GC_MarkAndSweep(nullptr);
    GC_WaitForThread();
    EXPECT_LE(g_ObjectTable.count, before);
    // The standard objects survive: they hang off the global object.
    EXPECT_EQ(Text(Method(Global("Math"), "max", {Num(1), Num(2)})), "2");
}

// ---- As bytecode calls them ---------------------------------------------------------

namespace {

// Supplies scripts that call the internal functions from bytecode, so the tests below can compare
// the results with those of the gateway calls above.
struct FromBytecode : JavascriptFixture
{
    std::string Program() override
    {
        // Arguments are pushed last one first: literal pushes 2, "b", 1, "a", so the call receives
        // ("a", 1, "b", 2). Each is converted to a variant before the call, and the number after
        // the function's name is the argument count.
        return R"(
.script literal
  push.d 2
  conv.d.v
  push.s "b"
  conv.s.v
  push.d 1
  conv.d.v
  push.s "a"
  conv.s.v
  call @@NewObject@@ 4
  ret.v

.script array_literal
  push.d 30
  conv.d.v
  push.d 20
  conv.d.v
  push.d 10
  conv.d.v
  call @@NewArray@@ 3
  ret.v

.script type_of args=1
  push.v arg.0
  call @@typeof@@ 1
  ret.v

.script throws
  push.s "thrown from bytecode"
  conv.s.v
  call @@throw@@ 1
  popz.v
  exit
)";
    }
};

}  // namespace

TEST_F(FromBytecode, LiteralsTypesAndThrows)
{
    RValue o = Run("literal");
    // Run does not register its result with the fixture as Call does, so each result is handed
    // over by hand.
    Keep(o);
    ASSERT_EQ(o.Kind(), RValueKind::Object);
    EXPECT_EQ(Get(o, "a").val, 1);
    EXPECT_EQ(Get(o, "b").val, 2);
    EXPECT_EQ(JS_FindOwnCell(o.pObj, "a")->flags, 7u);

    RValue a = Run("array_literal");
    Keep(a);
    // The script pushed 30, 20, 10, so this order shows that the value pushed last becomes the
    // first element.
    EXPECT_EQ(Text(a), "10,20,30");
    EXPECT_EQ(Get(a, "length").val, 3);

    RValue t = Run("type_of", {Num(1)});
    Keep(t);
    EXPECT_EQ(Text(t), "number");

    Run("throws");
    EXPECT_TRUE(Errored());
    EXPECT_EQ(LastError(), "Unable to find a handler for exception thrown from bytecode\nNO CALLSTACK\n");
}

TEST_F(FromBytecode, TheResourceObjectNamesEveryScript)
{
    RValue resource = Global("resource");
    ASSERT_EQ(resource.Kind(), RValueKind::Object);
    for (const char* name : {"literal", "array_literal", "type_of", "throws"}) {
        // Each script's name is a member whose value is the script's index, the same number that a
        // lookup by name gives.
        EXPECT_EQ(Get(resource, name).val, Script_FindByName(name)) << name;
        EXPECT_EQ(JS_FindOwnCell(resource.pObj, name)->flags, 1u) << "enumerable, read-only";
    }
    EXPECT_EQ(Get(resource, "no_such_asset").Kind(), RValueKind::Unset);
}
