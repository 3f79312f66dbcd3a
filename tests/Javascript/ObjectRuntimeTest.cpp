// The object runtime's reflective and wrapper objects as game code reaches
// them: the engine built-ins object, Object's functions, Boolean, String
// objects and their methods, number text, the generic Array methods, and the
// built-in variables an instance shows as members.
#include "Code/Code_Constant.h"
#include "Code/Code_GC.h"
#include "Code/Instance.h"
#include "JavascriptFixture.h"

#include <cmath>

namespace {

// Tries the standard library's constructors, prototypes and methods on ordinary, unusual and
// unsuitable receivers. Method takes a routine from the receiver itself, while Get or Proto
// together with Apply lends a routine to an object that does not inherit it. A refused call shows
// up as a pending exception, which TakeException reads and clears, or as an engine error message,
// and the tests keep the two apart. Instances made with new are not registered with the fixture,
// so the test that makes one deletes it. The last test calls built-ins from bytecode and compares
// them with the same calls made natively.
struct ObjectRuntime : JavascriptFixture
{
    // {name0: value0, ...} through the struct literal.
    RValue Struct(std::initializer_list<RValue> pairs) { return Call("@@NewObject@@", pairs); }
    RValue Array(std::initializer_list<RValue> elements) { return Call("@@NewArray@@", elements); }
    RValue Undefined() { return RValue_Undefined(); }
    // f.call(thisArg, args...): a routine applied to any receiver.
    RValue Apply(const RValue& f, const RValue& self, std::initializer_list<RValue> list = {})
    {
        std::vector<RValue> args = Own(list);
        RValue result = RValue_Undefined();
        // The receiver and the function are copied because JS_CallValue takes pointers it may
        // write through. The copies are released after the call, and the caller's values stay
        // usable.
        RValue receiver = self;
        RValue callee = f;
        // Unlike Method, this places no expectation on the status. A test that cares reads
        // m_status afterwards.
        m_status = JS_CallValue(&receiver, &result, &callee, int(args.size()), args.data());
        for (RValue& a : args)
            RValue_Free(&a);
        RValue_Free(&receiver);
        RValue_Free(&callee);
        Keep(result);
        return result;
    }
    RValue Proto(const char* constructor) { return Get(Global(constructor), "prototype"); }
    // Unset gets a name of its own, so that an absent member is not mistaken for one that holds
    // undefined.
    std::string Kind(const RValue& v) { return v.Kind() == RValueKind::Unset ? "unset" : Text(v); }
    bool Has(const RValue& o, const char* name)
    {
        RValue v;
        JS_GetPropertyOf(o.pObj, &v, name);
        // A member that holds undefined counts as present; only Unset means absent.
        const bool present = v.Kind() != RValueKind::Unset;
        RValue_Free(&v);
        return present;
    }
    uint32_t Flags(const RValue& o, const char* name)
    {
        RValue v;
        // The flags travel with the copied value, and only the object's own property is asked for,
        // so an inherited member's flags are not reported.
        JS_GetOwnProperty(o.pObj, &v, name);
        const uint32_t flags = v.flags;
        RValue_Free(&v);
        return flags;
    }
};

}  // namespace

TEST_F(ObjectRuntime, TheBuiltinsObjectHoldsTheEnginesFunctionsConstantsAndGlobalVariables)
{
    RValue ts = Global("ts");
    ASSERT_EQ(ts.Kind(), RValueKind::Object);
    EXPECT_EQ(Flags(Global("global"), "ts"), 1u);
    EXPECT_EQ(g_pGlobal->m_outer, ts.pObj) << "names the global object lacks are looked up there";
    EXPECT_EQ(ts.pObj->m_prototype, Proto("Object").pObj);

    // Every row of the built-in table, with its argument count (-1: any).
    EXPECT_TRUE(Has(ts, "@@NewArray@@"));
    // A built-in's length is its declared argument count: 1 for abs, and -1 for max, which takes
    // any number.
    EXPECT_EQ(Get(Get(ts, "abs"), "length").val, 1);
    EXPECT_EQ(Get(Get(ts, "max"), "length").val, -1);
    EXPECT_EQ(Flags(ts, "abs"), 1u);
    EXPECT_EQ(Apply(Get(ts, "abs"), ts, {Num(-3)}).val, 3);
    EXPECT_EQ(Apply(Get(ts, "max"), ts, {Num(1), Num(5), Num(2)}).val, 5);
    EXPECT_EQ(Apply(Get(ts, "string_length"), ts, {Str("abc")}).val, 3);
    // Too few arguments reach the built-in padded, as through the gateway.
    Apply(Get(ts, "point_distance"), ts, {Num(0)});
    EXPECT_EQ(m_status, 0);
    // Bound to a number, it is still the built-in.
    EXPECT_EQ(Apply(Method(Get(ts, "abs"), "bind", {Undefined()}), Undefined(), {Num(-7)}).val, 7);

    // Constants with flags 1; the global built-in variables as accessors; no instance ones.
    EXPECT_EQ(Get(ts, "c_red").val, 255);
    EXPECT_EQ(Flags(ts, "c_red"), 1u);
    // The cell itself is examined, because reading the member would call the getter and show only
    // its result.
    EXPECT_TRUE(JS_IsAccessorValue(JS_FindOwnCell(ts.pObj, "delta_time")));
    EXPECT_FALSE(Has(ts, "x"));
    EXPECT_FALSE(Has(ts, "working_directory")) << "not among the global built-in variable names";
    RValue score = Num(42);
    JS_PutProperty(ts.pObj, &score, "score", true);
    EXPECT_EQ(Get(ts, "score").val, 42) << "the variable's setter and getter";

    // A constant named "global" is not copied; rows added later do not appear.
    Constant_AddReal("global", 7);
    const BuiltinFunction nothing = [](RValue&, CInstance*, CInstance*, int, RValue*) {};
    // The name sits in a temporary string that is gone after this statement, so finding
    // late_builtin below depends on the table having its own copy of the name.
    Function_Register(std::string("late_builtin").c_str(), nothing, 0);
    // The constant and the function were added after the first set-up, so the library has to be
    // set up again before they could show. Global("ts") must then be read anew, since the earlier
    // value still names the old object.
    JS_InitStandardLibrary();
    RValue again = Global("ts");
    EXPECT_NE(again.pObj, ts.pObj) << "made anew with the standard library";
    EXPECT_FALSE(Has(again, "global"));
    EXPECT_TRUE(Has(again, "late_builtin")) << "registered before this set-up";
}

TEST_F(ObjectRuntime, ObjectCreateAndDefinePropertiesDefineAllOrNothing)
{
    RValue object = Global("Object");
    RValue p = Struct({Str("q"), Num(2)});
    // The second argument maps names to descriptors, not to values: x is given as {value: 1} and
    // reads as 1.
    RValue made = Method(object, "create", {p, Struct({Str("x"), Struct({Str("value"), Num(1)})})});
    EXPECT_EQ(Get(made, "x").val, 1);
    EXPECT_EQ(Get(made, "q").val, 2) << "inherited from p";
    EXPECT_FALSE(Has(p, "x"));
    // Null is accepted as a prototype and leaves the object without one, while the number 5 below
    // is refused with a TypeError.
    EXPECT_EQ(Method(object, "create", {Call("@@Null@@", {})}).pObj->m_prototype, nullptr);
    Method(object, "create", {Num(5)});
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");

    // The second descriptor is not one: nothing is defined.
    RValue target = Struct({});
    // a has a valid descriptor and comes first, yet it must not appear. All descriptors are
    // checked before the first member is defined, and b's getter, the number 5, cannot be called.
    Method(object, "defineProperties",
           {target, Struct({Str("a"), Struct({Str("value"), Num(1)}), Str("b"), Struct({Str("get"), Num(5)})})});
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    EXPECT_FALSE(Has(target, "a"));
    Method(object, "create", {p, Struct({Str("a"), Num(1)})});
    EXPECT_EQ(TakeException(), "TypeError: NoMessage") << "create defines as defineProperties does";

    // A list that is not an object: a number is named on the debug console.
    ::testing::internal::CaptureStdout();
    Method(object, "defineProperties", {target, Num(3)});
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    EXPECT_NE(console.find("should be converting this to a Boolean or Number but they don't exist yet"),
              std::string::npos);

    // Descriptors, keys and the prototype's tests.
    RValue bare = Method(object, "create", {Call("@@Null@@", {})});
    Method(object, "getOwnPropertyDescriptor", {target, bare});
    EXPECT_EQ(TakeException(), "TypeError: Could not convert property name to a string");
    RValue keys = Method(object, "keys", {Struct({Str("k"), Num(1)})});
    // The listed names are ordinary array elements with flags 7, the same as members of a struct
    // literal.
    EXPECT_EQ(ArrayStore_Element(keys.pObj, 0)->flags, 7u);
    RValue holder = Struct({Str("u"), Undefined()});
    EXPECT_EQ(Text(Method(holder, "hasOwnProperty", {Str("u")})), "true");
    // A member holding undefined is still the object's own, but it is reported as not enumerable.
    EXPECT_EQ(Text(Method(holder, "propertyIsEnumerable", {Str("u")})), "false");
    // isNaN stands in as toString and gets no argument. Undefined is not a number, so the answer
    // is true and its text is "true".
    EXPECT_EQ(Text(Method(Struct({Str("toString"), Global("isNaN")}), "toLocaleString")), "true")
        << "toLocaleString calls self's toString";
    Method(Struct({Str("toString"), Num(1)}), "toLocaleString");
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    EXPECT_EQ(Get(object, "length").val, 1);
    EXPECT_EQ(Get(Get(object, "defineProperty"), "length").val, 3);
}

TEST_F(ObjectRuntime, SealAndFreezeReachArrayElementsAndTheirTestsLookAtEnumerableProperties)
{
    RValue object = Global("Object");
    RValue o = Struct({});
    // w is writable but not enumerable. The frozen test looks at enumerable members only, so w
    // does not count against it once the object can no longer be extended.
    Method(object, "defineProperty", {o, Str("w"), Struct({Str("value"), Num(1), Str("writable"), RValue_Bool(true)})});
    Method(object, "preventExtensions", {o});
    EXPECT_EQ(Text(Method(object, "isFrozen", {o})), "true") << "w is not enumerable";
    EXPECT_EQ(Text(Method(object, "isSealed", {o})), "true");
    RValue open = Struct({Str("a"), Num(1)});
    Method(object, "preventExtensions", {open});
    // Preventing extensions only stops new members. a can still be reconfigured until seal, and
    // can still be written until freeze, so the tests turn true one step at a time.
    EXPECT_EQ(Text(Method(object, "isSealed", {open})), "false");
    Method(object, "seal", {open});
    EXPECT_EQ(Text(Method(object, "isSealed", {open})), "true");
    EXPECT_EQ(Text(Method(object, "isFrozen", {open})), "false") << "sealed but writable";
    Method(object, "freeze", {open});
    EXPECT_EQ(Text(Method(object, "isFrozen", {open})), "true");

    // An instance has no property hooks: its members keep their values.
    auto* self = new CInstance(0, 0, 100001, 0, false);
    RValue instance;
    instance.pObj = self;
    instance.kind = uint32_t(RValueKind::Object);
    RValue seven = Num(7);
    JS_SetMember(self, "mine", &seven, 7);
    Method(object, "freeze", {instance});
    EXPECT_FALSE(JS_Exception.exceptionPending);
    EXPECT_EQ(JS_FindOwnCell(self, "mine")->val, 7);
    // The member was set with flags 7. Freezing leaves 1, so it stays enumerable but can no longer
    // be changed.
    EXPECT_EQ(JS_FindOwnCell(self, "mine")->flags, 1u);
    EXPECT_EQ(Text(Method(object, "isFrozen", {instance})), "true");
    delete self;

    RValue list = Array({Num(1), Num(2)});
    Method(object, "freeze", {list});
    EXPECT_EQ(Text(Method(object, "isFrozen", {list})), "true");
    RValue nine = Num(9);
    // The throw flag is false, so the refusal shows only as the result 0 and leaves no exception
    // to take.
    EXPECT_EQ(JS_PutProperty(list.pObj, &nine, "0", false), 0);
    EXPECT_EQ(ArrayStore_Element(list.pObj, 0)->val, 1) << "a frozen element keeps its value";
}

TEST_F(ObjectRuntime, ObjectCalledOrConstructedConvertsByKind)
{
    RValue object = Global("Object");
    // Object called as a function turns an Int32 into a Number, whereas F_JS_ToObject called
    // directly gives a Boolean for that kind, as ObjectModelTest shows. The two paths have their
    // own tables of kinds.
    const struct
    {
        RValue value;
        const char* className;
    } kCalls[] = {
        {Num(3), "Number"},
        {RValue_Int32(3), "Number"},
        {RValue_Bool(false), "Boolean"},
        {Str("ab"), "String"},
    };
    for (const auto& c : kCalls) {
        RValue r = Apply(object, Undefined(), {c.value});
        ASSERT_EQ(r.Kind(), RValueKind::Object) << c.className;
        EXPECT_STREQ(r.pObj->ClassName(), c.className);
    }
    RValue o = Struct({});
    // An object is handed back as it is, not copied, so the pointers must be equal. Without an
    // argument a new plain object is made.
    EXPECT_EQ(Apply(object, Undefined(), {o}).pObj, o.pObj);
    EXPECT_STREQ(Apply(object, Undefined(), {}).pObj->ClassName(), "Object");
    ::testing::internal::CaptureStderr();
    // An Int64 has no case on this path. The call reports an engine error and returns undefined
    // without raising an exception, unlike construction with new below, which wraps the same
    // value.
    RValue r = Apply(object, Undefined(), {RValue_Int64(5)});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(Error_GetLastMessage()), "Calling ToObject on an unhandled type 10");
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    EXPECT_FALSE(JS_Exception.exceptionPending);

    // new Object: the primitives wrapped (Int64 as a Boolean), the engine's own kinds a new object.
    EXPECT_STREQ(Call("@@new@@", {object, RValue_Int64(5)}).pObj->ClassName(), "Boolean");
    const RValue tsl = Call("@@NewTSLArray@@", {});
    RValue fromArray = Call("@@new@@", {object, tsl});
    EXPECT_FALSE(m_errored);
    EXPECT_STREQ(fromArray.pObj->ClassName(), "Object");

    // The number of an engine kind is what the caller prepared, not a failure.
    RValue array = Call("@@NewTSLArray@@", {});
    // F_JS_ToNumber can succeed without writing its result, so a caller has to give the output a
    // value beforehand. The -2 still being there shows that nothing was written.
    RValue n = Num(-2);
    EXPECT_EQ(F_JS_ToNumber(&n, &array), 0);
    EXPECT_EQ(n.val, -2);

    // new Function() makes nothing and raises nothing.
    EXPECT_EQ(Call("@@new@@", {Global("Function")}).Kind(), RValueKind::Undefined);
    EXPECT_FALSE(JS_Exception.exceptionPending);
}

TEST_F(ObjectRuntime, BooleanMethodsNameAReceiverThatIsNotABoolean)
{
    RValue boolean = Global("Boolean");
    EXPECT_EQ(Text(Apply(boolean, Undefined(), {})), "false");
    // The text "0" is not empty and so counts as true, while the number 0 in the next check is
    // false.
    EXPECT_EQ(Text(Apply(boolean, Undefined(), {Str("0")})), "true");
    EXPECT_EQ(Text(Apply(boolean, Undefined(), {Num(0)})), "false");
    RValue proto = Proto("Boolean");
    // The prototype is itself a Boolean holding false, so its methods work on it directly.
    EXPECT_EQ(Text(Method(proto, "toString")), "false");
    EXPECT_EQ(Flags(proto, "toString"), 0u);
    EXPECT_EQ(Text(Method(Call("@@new@@", {boolean, Str("")}), "valueOf")), "false");
    EXPECT_EQ(Text(Method(RValue_Bool(true), "toString")), "true");

    // A plain struct would find Object's toString by itself, so Boolean's routine is fetched from
    // the prototype and lent to it.
    Apply(Get(proto, "toString"), Struct({}));
    EXPECT_EQ(TakeException(), "TypeError: Boolean.toString : object is not a Boolean");
    Apply(Get(proto, "valueOf"), Struct({}));
    EXPECT_EQ(TakeException(), "TypeError: Boolean.valueOf : object is not a Boolean");
    // A Boolean without its value.
    RValue empty;
    // The class name alone passes the receiver check. This object carries the name but no stored
    // value, which brings out the two fallbacks: the text "unknown-bool" from toString, and
    // undefined from valueOf.
    JS_NewPlainObject(&empty)->SetClassName("Boolean");
    EXPECT_EQ(Text(Apply(Get(proto, "toString"), empty)), "unknown-bool");
    EXPECT_EQ(Apply(Get(proto, "valueOf"), empty).Kind(), RValueKind::Undefined);
}

TEST_F(ObjectRuntime, StringObjectsGiveTheirCharactersByIndex)
{
    RValue s = Call("@@new@@", {Global("String"), Str("ab")});
    ASSERT_EQ(s.Kind(), RValueKind::Object);
    EXPECT_EQ(Get(s, "length").val, 2);
    EXPECT_EQ(Text(Get(s, "0")), "a");
    EXPECT_EQ(Text(Get(s, "1")), "b");
    EXPECT_EQ(Flags(s, "0"), 1u);
    // The index 2 equals the length, so there is no character. A canonical index past the end
    // still gives Undefined, whereas "01" below is treated as an ordinary name and gives Unset.
    EXPECT_EQ(Kind(Get(s, "2")), "undefined") << "present, with no value";
    RValue o1 = Get(s, "01");
    EXPECT_EQ(o1.Kind(), RValueKind::Unset) << "not canonical: looked up on the prototype chain";
    EXPECT_EQ(Text(Method(Global("Object"), "keys", {s})), "0,1");
    EXPECT_EQ(Text(Method(s, "hasOwnProperty", {Str("1")})), "true");
    // A text of two units for one character.
    RValue emoji = Call("@@new@@", {Global("String"), Str("\xF0\x9F\x98\x80")});
    // Length and indexes count 16-bit units. Index 0 gives only 0xD83D, the first half of the
    // pair, which is written on its own as the three bytes ED A0 BD.
    EXPECT_EQ(Get(emoji, "length").val, 2);
    EXPECT_EQ(Text(Get(emoji, "0")), "\xED\xA0\xBD") << "the high surrogate alone";

    // Made from a value without a text: the object stays without members.
    RValue plain = Call("@@new@@", {Global("String"), Method(Global("Object"), "create", {Call("@@Null@@", {})})});
    EXPECT_EQ(TakeException(), "TypeError: Could not convert argument to a string in new String");
    EXPECT_EQ(JS_FindOwnCell(plain.pObj, "length"), nullptr);
    EXPECT_EQ(Text(Apply(Global("String"), Undefined(), {RValue()})), "");
}

TEST_F(ObjectRuntime, StringMethodEdges)
{
    // Trimming removes the leading space and stops at U+000B. At the other end it removes U+2028
    // and the space before it, leaving "\x0b x".
    const std::string trimmed = Text(Method(KeptStr(" \x0b x \xe2\x80\xa8"), "trim"));
    EXPECT_EQ(trimmed, "\x0b x") << "U+000B is not white space for trim";
    EXPECT_EQ(Text(Method(KeptStr("\xc2\xa0\xe2\x80\xa9 a\t\r\n\f"), "trim")), "a");
    EXPECT_EQ(Text(Method(KeptStr(" \t "), "trim")), "");

    RValue string = Global("String");
    // Units are taken modulo 65536, so 65601 is 65 or "A", and -1 is 0xFFFF. A zero unit ends the
    // text. A high surrogate followed by something other than a low one is dropped, but one at the
    // very end is kept.
    const struct
    {
        std::vector<double> units;
        const char* text;
    } kCodes[] = {
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0x41, 0, 0x42}, "A"},
        {{65601}, "A"},
        {{0xE000}, "\xEE\x80\x80"},
        {{0xD83D, 0x41}, "A"},
        {{0x41, 0xD83D}, "A\xED\xA0\xBD"},
        {{0xDE00}, "\xED\xB8\x80"},
        {{-1}, "\xEF\xBF\xBF"},
    };
    for (const auto& c : kCodes) {
        RValue f = Get(string, "fromCharCode");
        std::vector<RValue> args;
        for (double u : c.units)
            args.push_back(Num(u));
        RValue r = RValue_Undefined();
        RValue none = RValue_Undefined();
        // The number of arguments differs from row to row, so the call is made directly with a
        // vector; Method takes only a list written out in the source.
        JS_CallValue(&none, &r, &f, int(args.size()), args.data());
        Keep(r);
        EXPECT_EQ(Text(r), c.text) << c.units[0];
    }
    // Past the end charCodeAt gives 0 and not NaN, and charAt gives empty text for an index on
    // either side of the string.
    EXPECT_EQ(Method(KeptStr("abc"), "charCodeAt", {Num(5)}).val, 0);
    EXPECT_EQ(Text(Method(KeptStr("abc"), "charAt", {Num(5)})), "");
    EXPECT_EQ(Text(Method(KeptStr("abc"), "charAt", {Num(-1)})), "");
    // Index 2 is the second half of the pair: "a" is unit 0, 0xD83D unit 1 and 0xDE00 unit 2.
    EXPECT_EQ(Method(KeptStr("a\xF0\x9F\x98\x80"), "charCodeAt", {Num(2)}).val, 0xDE00);

    RValue proto = Proto("String");
    // The prototype has a class name of its own, not "String", and toString refuses it as a
    // receiver.
    EXPECT_STREQ(proto.pObj->ClassName(), "[[String]]");
    Method(proto, "toString");
    EXPECT_EQ(TakeException(), "TypeError: NoMessage");
    for (const char* name : {"toLocaleLowerCase", "toLocaleUpperCase"}) {
        Method(KeptStr("a"), name);
        EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function") << name;
    }
    EXPECT_FALSE(Has(proto, "substr"));
}

// A text method's receiver is one object lent each text in turn: every call must
// read its own text, whether the texts alternate, repeat or share their letters.
TEST_F(ObjectRuntime, TextMethodsReadTheirOwnTextAsTheReceiverIsLentFromTextToText)
{
    // Positions count units from 0. In "violet,indigo" unit 1 is "i", the "t" is at 5, units 1 and
    // 2 give "io", and -2 counts from the end to give "go". For "ab" the end 3 is cut back to the
    // length 2, leaving "b". A null upper skips that check for the row.
    const struct
    {
        RValue text;
        double codeAt1;
        double indexOfT;
        const char* upper;
        const char* from1to3;
        const char* last2;
    } kTexts[] = {
        {KeptStr("violet,indigo"), 'i', 5, "VIOLET,INDIGO", "io", "go"},
        {KeptStr("violet,indigo"), 'i', 5, "VIOLET,INDIGO", "io", "go"},  // the same letters, another string
        {KeptStr("\xC3\xA9t\xC3\xA9"), 't', 1, nullptr, "t\xC3\xA9", "t\xC3\xA9"},
        {KeptStr("ab"), 'b', -1, "AB", "b", "ab"},
    };
    // Three passes over the table make each text follow a different one as well as its twin, so
    // anything remembered from the previous receiver would show up as a wrong answer.
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& c : kTexts) {
            const std::string which = std::to_string(pass) + " " + Text(c.text);
            EXPECT_EQ(Method(c.text, "charCodeAt", {Num(1)}).val, c.codeAt1) << which;
            EXPECT_EQ(Method(c.text, "indexOf", {Str("t")}).val, c.indexOfT) << which;
            EXPECT_EQ(Text(Method(c.text, "substring", {Num(1), Num(3)})), c.from1to3) << which;
            EXPECT_EQ(Text(Method(c.text, "slice", {Num(-2)})), c.last2) << which;
            if (c.upper != nullptr) {
                EXPECT_EQ(Text(Method(c.text, "toUpperCase")), c.upper) << which;
            }
            // Two different methods read the first character, so they must agree on the text as
            // well as each give a result.
            EXPECT_EQ(Text(Method(c.text, "charAt", {Num(0)})), Text(Method(c.text, "substring", {Num(0), Num(1)})))
                << which;
        }
}

TEST_F(ObjectRuntime, NumberTextIsExponentialOnlyFarFromThePoint)
{
    // In these rows the exponent appears once 21 zeros would have to be added after the digits.
    // 1e21 needs 21 and becomes "1e+21", 1.5e21 needs 20 and is written out, and -2.5e22 needs 21
    // again. On the small side 0.000001 is written out and a tenth of it is not.
    const struct
    {
        double value;
        const char* text;
    } kTexts[] = {
        {1.5e21, "1500000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.2345e30, "1.2345e+30"},
        {0.000001, "0.000001"},
        {0.0000001, "1e-7"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {-2.5e21, "-2500000000000000000000"},
        {-2.5e22, "-2.5e+22"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto& c : kTexts)
        EXPECT_EQ(Text(Num(c.value)), c.text);

    // White space around a number: the listed characters, then the Unicode categories.
    const struct
    {
        // Some literals are split before "12" because a hexadecimal escape takes every hex digit
        // that follows it: written together, "\x8012" would be one escape and not a byte and two
        // digits.
        const char* text;
        double number;  // NaN marks NaN
    } kSpaces[] = {
        {"12\xe0\xa4\x83", 12},  // U+0903 (Mc)
        {"\xe3\x80\x80"
         "12",
         12},  // U+3000 (Zs)
        {"\xe1\x9a\x80"
         "12",
         12},                    // U+1680 (Zs)
        {"12\xef\xbb\xbf", 12},  // U+FEFF (Cf)
        {"\xe2\x80\xa9"
         "12",
         12},  // U+2029 (Zp)
        {"\x0b"
         "12",
         12},  // U+000B
        {"\xc2\x85"
         "12",
         NAN},  // U+0085: at or below U+00A0 and not listed
        {"\xc2\x80"
         "12",
         NAN},                // U+0080
        {"12\xcc\x80", NAN},  // U+0300 (Mn)
    };
    for (const auto& c : kSpaces) {
        RValue s = Str(c.text);
        RValue n;
        EXPECT_EQ(F_JS_ToNumber(&n, &s), 0);
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(n.val)) << c.text;
        else
            EXPECT_EQ(n.val, c.number) << c.text;
        RValue_Free(&s);
    }
    EXPECT_EQ(Text(Method(Global("JSON"), "stringify", {RValue_Int64(5)})), "5") << "an Int64 is a JSON integer";
}

TEST_F(ObjectRuntime, GenericArrayMethodsTakeAnyReceiver)
{
    RValue proto = Proto("Array");
    // {length: n, 0: e0, 1: e1, ...}
    auto like = [&](std::initializer_list<RValue> list) {
        std::vector<RValue> elements = Own(list);
        // length is an ordinary member here and there is no element store, so a method works on
        // this object only if it goes through named properties.
        RValue o = Struct({Str("length"), Num(double(elements.size()))});
        for (size_t i = 0; i < elements.size(); ++i) {
            JS_SetMember(o.pObj, std::to_string(i).c_str(), &elements[i], 7);
            // The list's values belong to the lambda, and each is released once the object holds
            // it.
            RValue_Free(&elements[i]);
        }
        return o;
    };
    // A plain object has no join of its own, so the array's is lent to it.
    auto text = [&](const RValue& o) { return Text(Apply(Get(proto, "join"), o, {Str(",")})); };
    EXPECT_EQ(text(like({Str("x"), Str("y")})), "x,y");

    RValue o = like({Num(1), Num(2), Num(3)});
    // The object changes from step to step, so the order matters: push makes 1,2,3,4,5 and returns
    // the new length 5, pop takes the 5, and shift takes the 1 and moves the rest down, leaving
    // 2,3,4 at indexes 0 to 2.
    EXPECT_EQ(Apply(Get(proto, "push"), o, {Num(4), Num(5)}).val, 5);
    EXPECT_EQ(Get(o, "length").val, 5);
    EXPECT_EQ(Apply(Get(proto, "pop"), o).val, 5);
    EXPECT_EQ(Apply(Get(proto, "shift"), o).val, 1);
    EXPECT_EQ(text(o), "2,3,4");
    EXPECT_FALSE(Has(o, "3")) << "the last element is removed";
    Apply(Get(proto, "reverse"), o);
    EXPECT_EQ(text(o), "4,3,2");
    // A negative start counts from the end: 3 - 2 is 1, so the copy begins at the second element,
    // and o itself is unchanged.
    EXPECT_EQ(Text(Apply(Get(proto, "slice"), o, {Num(-2)})), "3,2");
    // From index 1 one element, the 3, is removed and "a" and "b" take its place, so 4,3,2 becomes
    // 4,a,b,2. The removed elements come back as an array.
    RValue removed = Apply(Get(proto, "splice"), o, {Num(1), Num(1), Str("a"), Str("b")});
    EXPECT_EQ(Text(removed), "3");
    EXPECT_EQ(text(o), "4,a,b,2");
    EXPECT_EQ(Text(Apply(Get(proto, "splice"), o, {Num(0), Num(3)})), "4,a,b");
    EXPECT_EQ(text(o), "2");
    RValue empty = Struct({});
    EXPECT_EQ(Apply(Get(proto, "pop"), empty).Kind(), RValueKind::Undefined);
    EXPECT_FALSE(Has(empty, "length")) << "pop of nothing writes no length";

    // toLocaleString asks each element for its own text, where join takes toString's.
    RValue both = Struct({Str("toString"), Global("isNaN"), Str("toLocaleString"), Get(Proto("Object"), "toString")});
    RValue elements = Array({Num(1), both, Undefined()});
    EXPECT_EQ(Text(Method(elements, "join")), "1,true,");
    EXPECT_EQ(Text(Method(elements, "toLocaleString")), "1,[object Object],");
    EXPECT_EQ(Text(Apply(Get(proto, "toLocaleString"), like({Str("q")}))), "q");
}

TEST_F(ObjectRuntime, InstancesShowTheBuiltinVariablesThatAreNotTheGames)
{
    ASSERT_TRUE(GC_State.enabled);
    auto* self = new CInstance(0, 0, 100001, 0, false);
    RValue instance;
    instance.pObj = self;
    instance.kind = uint32_t(RValueKind::Object);
    // The cell is there as soon as the instance is made, before anything is assigned, and it holds
    // an accessor, not a stored number.
    RValue* x = JS_FindOwnCell(self, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(JS_IsAccessorValue(x));
    EXPECT_EQ(x->flags, 1u);
    // working_directory shows on the instance although the ts object lacks it; the names in the
    // loop below are the other way round and stay off the instance.
    EXPECT_NE(JS_FindOwnCell(self, "working_directory"), nullptr);
    for (const char* global : {"delta_time", "async_load", "display_aa", "room"})
        EXPECT_EQ(JS_FindOwnCell(self, global), nullptr) << global;
    // The field is written directly, behind the accessor's back, so reading 12 proves that the
    // getter looks at the instance each time and keeps no copy.
    self->m_x = 12;
    EXPECT_EQ(Get(instance, "x").val, 12) << "the getter reads the instance";
    delete self;
}

namespace {

// Adds one script that calls any function value with a chosen receiver and two arguments, so the
// same built-in can be tried from bytecode and through Apply.
struct BuiltinsFromBytecode : ObjectRuntime
{
    std::string Program() override
    {
        // The second argument is pushed first, then the first argument, the receiver, and the
        // function last, so that it is on top for call.v. The 2 counts the arguments only, without
        // receiver and function. For max with 3 and 8 the pushes are 8, 3, ts, max.
        return R"(
.script call_with args=4
  push.v arg.3
  push.v arg.2
  push.v arg.1
  push.v arg.0
  call.v 2
  ret.v
)";
    }
    // receiver.f(a, b) as bytecode calls a function value.
    RValue CallWith(const RValue& f, const RValue& receiver, double a, double b)
    {
        RValue fn = f;
        RValue self = receiver;
        RValue r = Run("call_with", {fn, self, RValue_Real(a), RValue_Real(b)});
        Keep(r);
        return r;
    }
};

}  // namespace

TEST_F(BuiltinsFromBytecode, ABuiltinSeesAnInstanceReceiverAndNoOtherAsSelf)
{
    RValue ts = Global("ts");
    // distance_to_point measures from the instance it runs for, so its result reveals whether the
    // receiver arrived as self: without an instance it gives 0.
    RValue distance = Get(ts, "distance_to_point");
    EXPECT_EQ(CallWith(Get(ts, "max"), ts, 3, 8).val, 8);
    // The built-ins object is no instance: the built-in runs without one, from
    // bytecode and from native code alike.
    EXPECT_EQ(CallWith(distance, ts, 30, 40).val, 0);
    EXPECT_EQ(Apply(distance, ts, {Num(30), Num(40)}).val, 0);
    auto* self = new CInstance(0, 0, 100001, 0, false);
    RValue instance;
    instance.pObj = self;
    instance.kind = uint32_t(RValueKind::Object);
    // Any result above 0 is enough, since it shows that the built-in had an instance to measure
    // from.
    EXPECT_GT(Apply(distance, instance, {Num(300), Num(400)}).val, 0);
    delete self;
}
