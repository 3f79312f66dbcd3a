// The standard objects as game code uses them: Array, Number, String, Math
// and JSON, with the edge cases of each in tables.
#include "JavascriptFixture.h"
#include "Code/Code_GC.h"
#include "Javascript/Javascript_Compare.h"

#include <cmath>

namespace {

// Exercises the script-visible standard objects through the fixture's helpers. Arguments are built
// as engine values, passed to a method or global by name, and the result is checked as text, as a
// number or by its kind. Expected failures are read with TakeException right after the failing
// call, so that call and its check belong together. Larger groups of cases sit in tables run by
// one loop, where NaN, 0 or a null pointer often marks an argument that is left out or special.
// The expected answers pin this engine's behaviour, which in places differs from the ECMAScript
// standard, so check a row against the engine before changing it.
struct StandardObjects : JavascriptFixture
{
    // Each value given becomes an element, so Array({Num(3)}) holds the one number 3. Use NewArray
    // to reach the constructor's own reading of a single number as a length.
    RValue Array(std::initializer_list<RValue> elements) { return Call("@@NewArray@@", elements); }
    // Runs the global Array through "call", so the first value is the this value and the
    // constructor's arguments start at the second: {undefined, 3} means Array(3).
    RValue NewArray(std::initializer_list<RValue> args) { return Method(Global("Array"), "call", args); }
};

}  // namespace

// One array is carried through the first half and each step relies on the one before: its length
// goes from 0 to 6, 2 and then 8, and the two refused writes come last.
TEST_F(StandardObjects, ArrayLengthWritesAndSparseArrays)
{
    RValue a = Array({});
    RValue v = Str("x");
    RValue key = Num(5);
    // Writing element 5 of an empty array: length 6, elements 0..4 undefined.
    EXPECT_TRUE(JS_PutByValueKey(&a, &key, &v));
    // The caller's hold on the text ends here, yet the join below still reads "x", so the array
    // must have taken a hold of its own when the element was written.
    RValue_Free(&v);
    EXPECT_EQ(Get(a, "length").val, 6);
    EXPECT_EQ(ArrayStore_Element(a.pObj, 2)->Kind(), RValueKind::Undefined);
    // Undefined elements join as empty text but keep their separators: five of them before the "x"
    // give five dashes.
    EXPECT_EQ(Text(Method(a, "join", {Str("-")})), "-----x");

    // "length" written through [[Put]]: shorter releases, longer adds undefined.
    RValue two = Num(2);
    JS_PutProperty(a.pObj, &two, "length", true);
    EXPECT_EQ(Get(a, "length").val, 2);
    RValue eight = Num(8);
    JS_PutProperty(a.pObj, &eight, "length", true);
    EXPECT_EQ(Get(a, "length").val, 8);
    // Growing by "length" fills with Undefined. This differs from the Unset holes that Array(3)
    // makes further down, and join treats the two differently.
    EXPECT_EQ(ArrayStore_Element(a.pObj, 7)->Kind(), RValueKind::Undefined);
    RValue bad = Num(1.5);
    JS_PutProperty(a.pObj, &bad, "length", true);
    EXPECT_EQ(TakeException(), "RangeError: Invalid array length");
    // A write far past the end is refused rather than allocating gigabytes.
    RValue far = Num(4e9);
    RValue one = Num(1);
    // 4e9 is below 2^32, so the language would accept it as an index; the refusal is this engine's
    // own bound. It shows twice, as a false return and as a pending exception.
    EXPECT_FALSE(JS_PutByValueKey(&a, &far, &one));
    EXPECT_EQ(TakeException(), "RangeError: Invalid array length");

    // The constructor: a number makes holes, a bad number a RangeError, anything else elements.
    RValue holes = NewArray({RValue_Undefined(), Num(3)});
    EXPECT_EQ(Get(holes, "length").val, 3);
    EXPECT_EQ(ArrayStore_Element(holes.pObj, 1)->Kind(), RValueKind::Unset);
    // Three ways to miss a valid length: negative, fractional, and 2^32, which is one more than
    // the largest length of 4294967295. The error text really is the word "NoMessage" here.
    for (double n : {-1.0, 1.5, 4294967296.0}) {
        NewArray({RValue_Undefined(), Num(n)});
        EXPECT_EQ(TakeException(), "RangeError: NoMessage") << n;
    }
    // Only a number is taken as a length. The text "3" becomes the single element, and two numbers
    // become two elements.
    EXPECT_EQ(Get(NewArray({RValue_Undefined(), Str("3")}), "length").val, 1);
    EXPECT_EQ(Get(NewArray({RValue_Undefined(), Num(1), Num(2)}), "length").val, 2);

    // Holes: join skips them with their separator; delete leaves a hole-free undefined.
    RValue sparse = Array({Num(1), Num(2), Num(3)});
    // Makes the hole by hand by marking the middle cell Unset, leaving the length at 3. The next
    // check shows "1,3" with one comma, while the undefined and null elements after it still keep
    // their ";" between them.
    RValue_InitUnset(ArrayStore_Element(sparse.pObj, 1));
    EXPECT_EQ(Text(Method(sparse, "join")), "1,3");
    EXPECT_EQ(Text(Method(Array({RValue_Undefined(), Call("@@Null@@", {})}), "join", {Str(";")})), ";");
    RValue five = Array({Num(0), Num(1), Num(2), Num(3), Num(4)});
    RValue out;
    // The return value tells whether there was an element to delete: index 2 of five exists, index
    // 7 does not. The length stays at 5 either way.
    EXPECT_TRUE(JS_DeletePropertyDefault(five.pObj, &out, "2", false));
    EXPECT_EQ(Get(five, "length").val, 5);
    EXPECT_FALSE(JS_DeletePropertyDefault(five.pObj, &out, "7", false));
    RValue ten = Num(10);
    RValue read = RValue_Undefined();
    // Reading past the end succeeds and gives undefined, so a true return does not mean that the
    // element exists.
    EXPECT_TRUE(JS_GetByValueKey(&five, &ten, &read));
    EXPECT_EQ(read.Kind(), RValueKind::Undefined);
    EXPECT_EQ(Text(Method(Global("Array"), "isArray", {Global("Array")})), "false");
}

TEST_F(StandardObjects, ArrayMethods)
{
    EXPECT_EQ(Text(Method(Array({Num(3), Num(1), Num(2)}), "sort")), "1,2,3");
    // An undefined element goes to the end whatever its starting place, and it joins as empty
    // text, which leaves the trailing comma.
    EXPECT_EQ(Text(Method(Array({RValue_Undefined(), Num(2), Num(1)}), "sort")), "1,2,");
    // Passing undefined as the comparison function is an error, unlike leaving it out as the calls
    // above do. A caller that forwards an optional comparison must therefore drop the argument.
    Method(Array({Num(1)}), "sort", {RValue_Undefined()});
    EXPECT_EQ(TakeException(), "TypeError: Could not call comparison function from Array.prototype.sort");
    EXPECT_EQ(Text(Method(Array({Num(10), Num(9), Num(1)}), "sort")), "1,10,9") << "text order by default";

    RValue two = Array({Str("a"), Str("b")});
    // A start of -1 is not counted back from the end by indexOf: "b" sits at index 1 and is still
    // not found. For lastIndexOf, a start past the end, 9 on two elements, searches the whole
    // array.
    EXPECT_EQ(Method(two, "indexOf", {Str("b"), Num(-1)}).val, -1);
    EXPECT_EQ(Method(two, "lastIndexOf", {Str("a"), Num(9)}).val, 0);
    EXPECT_EQ(Method(two, "indexOf", {Str("b")}).val, 1);

    RValue empty = Array({});
    EXPECT_EQ(Text(Method(empty, "every", {Global("isNaN")})), "true");
    EXPECT_EQ(Text(Method(empty, "some", {Global("isNaN")})), "false");
    // With no elements and no starting value there is nothing to return, and the result is Unset
    // rather than Undefined. The two kinds must not be mixed up when checking for "no value".
    EXPECT_EQ(Method(empty, "reduce", {Global("isNaN")}).Kind(), RValueKind::Unset);
    // Native functions serve as callbacks, so no script function is needed. The text "x" converts
    // to NaN, so isNaN answers true for it here and isFinite drops it in the filter below.
    EXPECT_EQ(Text(Method(Array({Num(1), Str("x")}), "map", {Global("isNaN")})), "false,true");
    EXPECT_EQ(Text(Method(Array({Num(1), Str("x"), Num(3)}), "filter", {Global("isFinite")})), "1,3");

    RValue nested = Array({Num(9)});
    EXPECT_EQ(Text(Method(Array({Num(1), Num(2)}), "concat", {Array({Num(3)}), Num(4), Array({nested})})),
              "1,2,3,4,9");
    // The same array runs through every step, so order matters: [1], [1,2], [1,2,3,4], then pop
    // leaves [1,2,3], shift [2,3] and unshift [0,2,3]. The add calls return the new length, while
    // pop and shift return the element removed.
    RValue p = Array({Num(1)});
    EXPECT_EQ(Method(p, "push", {Num(2)}).val, 2);
    EXPECT_EQ(Method(p, "push", {Num(3), Num(4)}).val, 4);
    EXPECT_EQ(Method(p, "pop").val, 4);
    EXPECT_EQ(Method(p, "shift").val, 1);
    EXPECT_EQ(Method(p, "unshift", {Num(0)}).val, 3);
    EXPECT_EQ(Text(p), "0,2,3");
    // reverse changes the array in place, so slice and splice start from [3,2,0]. slice leaves it
    // alone; splice takes the 2 out at index 1 and puts "a" and "b" there, giving [3,a,b,0].
    EXPECT_EQ(Text(Method(p, "reverse")), "3,2,0");
    EXPECT_EQ(Text(Method(p, "slice", {Num(-2)})), "2,0");
    RValue removed = Method(p, "splice", {Num(1), Num(1), Str("a"), Str("b")});
    EXPECT_EQ(Text(removed), "2");
    EXPECT_EQ(Text(p), "3,a,b,0");
}

TEST_F(StandardObjects, NumberFormattingBoundaries)
{
    const struct
    {
        double value;
        int radix;  // 0: no argument
        const char* text;
    } kRadix[] = {
        {255, 16, "ff"},     {-255, 2, "-11111111"}, {0.5, 2, "0.1"},  {-2.5, 2, "-10.1"},
        {3, 10, "3"},        {3, 0, "3"},            {35, 36, "z"},    {0, 2, "0"},
        {NAN, 16, "NaN"},    {-INFINITY, 8, "-Infinity"},
    };
    for (const auto& c : kRadix) {
        RValue r = c.radix == 0 ? Method(Num(c.value), "toString") : Method(Num(c.value), "toString", {Num(c.radix)});
        EXPECT_EQ(Text(r), c.text) << c.value << " radix " << c.radix;
    }
    EXPECT_EQ(Text(Method(Num(3), "toString", {Num(16), Num(0)})), "3") << "two arguments: decimal";
    // The values just outside the accepted range of 2 to 36, so that a bound moved by one is
    // caught.
    for (double r : {1.0, 37.0}) {
        Method(Num(3), "toString", {Num(r)});
        EXPECT_EQ(TakeException(), "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
    }
    // A fraction that never ends in base 3 stops at a bounded length.
    EXPECT_LE(Text(Method(Num(0.1), "toString", {Num(3)})).size(), 1200u);

    // Rounding works on the stored double: 1.005 is held as slightly less, so two digits give
    // "1.00", and 2.5 is an exact tie that goes to the even digit 2. From 1e21 up in size the
    // number is written in exponent form and the digit count is ignored.
    const struct
    {
        double value;
        double digits;
        const char* text;
    } kFixed[] = {
        {1.005, 2, "1.00"}, {1e21, 2, "1e+21"}, {-1e21, 2, "-1e+21"}, {2.5, 0, "2"}, {-1.5, 1, "-1.5"},
        {0.000001, 7, "0.0000010"}, {NAN, 2, "NaN"},
    };
    for (const auto& c : kFixed)
        EXPECT_EQ(Text(Method(Num(c.value), "toFixed", {Num(c.digits)})), c.text) << c.value;
    // Zero digits is accepted, as the 2.5 row above shows, so the values refused are those just
    // past 0 and 20.
    for (double d : {21.0, -1.0}) {
        Method(Num(1), "toFixed", {Num(d)});
        EXPECT_EQ(TakeException(), "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    }
    // Without an argument the mantissa keeps the digits the value needs. The exponent is written
    // with at least two digits, "e+02" where a browser writes "e+2", so text compared with output
    // from elsewhere will differ.
    EXPECT_EQ(Text(Method(Num(123.456), "toExponential")), "1.23456e+02");
    EXPECT_EQ(Text(Method(Num(123.456), "toExponential", {Num(0)})), "1e+02");
    EXPECT_EQ(Text(Method(Num(123), "toPrecision", {Num(5)})), "123.00");
    EXPECT_EQ(Text(Method(Num(-123), "toPrecision", {Num(5)})), "-123.0");
    EXPECT_EQ(Text(Method(Num(0.5), "toPrecision", {Num(3)})), "0.5");
    RValue number = Global("Number");
    RValue none = RValue_Undefined();
    // Starts at 7 so that the final 0 proves the call wrote its result, rather than leaving the
    // variable as it was.
    RValue zero = Num(7);
    EXPECT_EQ(JS_CallValue(&none, &zero, &number, 0, nullptr), 0);
    EXPECT_EQ(zero.val, 0) << "Number() is +0";
}

TEST_F(StandardObjects, StringsCountUtf16Units)
{
    // Unit positions used below: h 0, é 1, l 2, l 3, o 4, space 5, the emoji 6 and 7, "!" 8. The
    // same text is 12 bytes in UTF-8, so a byte offset used as an index gives wrong answers from é
    // onwards.
    RValue s = Str("h\xC3\xA9llo \xF0\x9F\x98\x80!");
    RValue object;
    RValue_InitUnset(&object);
    ASSERT_EQ(F_JS_ToObject(&object, &s), 0);
    Keep(object);
    EXPECT_EQ(Get(object, "length").val, 9) << "the emoji counts two units";
    EXPECT_EQ(Text(Method(s, "charAt", {Num(1)})), "\xC3\xA9");
    // 0xE9 is the UTF-16 unit; the first UTF-8 byte of the same letter would be 0xC3.
    EXPECT_EQ(Method(s, "charCodeAt", {Num(1)}).val, 0xE9);
    EXPECT_EQ(Method(s, "indexOf", {Str("!")}).val, 8);
    // The range covers both halves of the surrogate pair, so they must be joined again into one
    // four-byte UTF-8 sequence.
    EXPECT_EQ(Text(Method(s, "substring", {Num(6), Num(8)})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Text(Method(s, "toUpperCase")), "H\xC3\x89LLO \xF0\x9F\x98\x80!") << "Unicode case mapping";
    // The literal is split before "A" because a hex escape takes every hex digit after it: written
    // together, \x96A would be read as one escape.
    EXPECT_EQ(Text(Method(KeptStr("\xD0\x96" "A"), "toLowerCase")), "\xD0\xB6" "a");
    EXPECT_EQ(Text(Method(KeptStr("a,b,,c"), "split", {Str(",")})), "a,b,,c");
    // The text check above would pass for an unsplit text too, since an array reads as its
    // elements joined by commas. The length is what proves that there are four pieces.
    EXPECT_EQ(Get(Method(KeptStr("a,b,,c"), "split", {Str(",")}), "length").val, 4);
    EXPECT_EQ(Text(Method(KeptStr("abc"), "slice", {Num(-2)})), "bc");
    RValue_Free(&s);
}

// Texts of ASCII alone are indexed and cut by their bytes: each case gives
// what the same text with an "\xC3\xA9" (one unit) after it gives, where the
// end of the text does not come into it.
TEST_F(StandardObjects, AsciiTextsAnswerAsTheirUnitsDo)
{
    struct Case
    {
        const char* method;
        std::vector<double> args;  // NaN: the text "b"
        const char* ascii;         // the answer on "abcAbC1", as a text
        const char* wide;          // on "abcAbC1\xC3\xA9"
    };
    const double b = std::nan("");
    // Positions in the text: a 0, b 1, c 2, A 3, b 4, C 5, 1 at 6. A search for "b" from 2
    // therefore finds 4, and backwards from 3 finds 1. substring swaps its bounds, so (4, 1) reads
    // 1 to 4. slice counts from the end: (-3, -1) is 4 to 6 of seven units, "bC", but 5 to 7 of
    // eight, "C1".
    const Case cases[] = {
        {"indexOf", {b}, "1", "1"},
        {"indexOf", {b, 2}, "4", "4"},
        {"indexOf", {b, 99}, "-1", "-1"},
        {"lastIndexOf", {b}, "4", "4"},
        {"lastIndexOf", {b, 3}, "1", "1"},
        {"lastIndexOf", {b, -5}, "-1", "-1"},
        {"charCodeAt", {4}, "98", "98"},
        {"charCodeAt", {7}, "0", "233"},
        {"charCodeAt", {-1}, "0", "0"},
        {"charAt", {1}, "b", "b"},
        {"charAt", {9}, "", ""},
        {"substring", {4, 1}, "bcA", "bcA"},
        {"substring", {2}, "cAbC1", "cAbC1\xC3\xA9"},
        {"slice", {-3, -1}, "bC", "C1"},
        {"slice", {3, 2}, "", ""},
        {"toUpperCase", {}, "ABCABC1", "ABCABC1\xC3\x89"},
        {"toLowerCase", {}, "abcabc1", "abcabc1\xC3\xA9"},
    };
    for (const Case& c : cases)
        for (const bool wide : {false, true}) {
            RValue text = KeptStr(wide ? "abcAbC1\xC3\xA9" : "abcAbC1");
            std::vector<RValue> args;
            for (double a : c.args)
                args.push_back(std::isnan(a) ? Str("b") : Num(a));
            RValue r = args.empty()       ? Method(text, c.method)
                       : args.size() == 1 ? Method(text, c.method, {args[0]})
                                          : Method(text, c.method, {args[0], args[1]});
            EXPECT_EQ(Text(r), wide ? c.wide : c.ascii) << c.method << (wide ? " on the wide text" : "");
        }
}

// A native method's string receiver holds the string itself and makes its
// units when an index is read: a receiver that escapes still reads as a String.
TEST_F(StandardObjects, StringReceiverReadsItsCharacters)
{
    // Object.prototype.valueOf returns its receiver, so calling it with a plain text hands back
    // the very object made for that call. This is how the receiver gets out to be examined.
    RValue valueOf = Get(Get(Global("Object"), "prototype"), "valueOf");
    for (const char* text : {"abc", "h\xC3\xA9\xF0\x9F\x98\x80!"}) {
        RValue s = KeptStr(text);
        RValue boxed = RValue_Undefined();
        ASSERT_EQ(JS_CallValue(&s, &boxed, &valueOf, 0, nullptr), 0);
        Keep(boxed);
        ASSERT_EQ(boxed.Kind(), RValueKind::Object);
        RValue made;
        RValue_InitUnset(&made);
        // A String object made directly serves as the reference; the receiver must agree with it
        // on length and on each index read.
        JS_MakeStringObject(&made, text);
        Keep(made);
        EXPECT_EQ(Get(boxed, "length").val, Get(made, "length").val) << text;
        // "abc" has three units, so 3, 4 and 9 are past its end. The second text has five: index 3
        // is the second half of the emoji, 4 is "!", and only 9 is past the end.
        for (const char* index : {"0", "1", "3", "4", "9"})
            EXPECT_EQ(Text(Get(boxed, index)), Text(Get(made, index))) << text << " " << index;
        EXPECT_EQ(Text(boxed), text);
    }
}

// A search that finds nothing from its start finds nothing later either,
// unless the pattern reads where the attempt starts ("\G").
TEST_F(StandardObjects, RegExpSearchesFromEveryStart)
{
    RValue regexp = Global("RegExp");
    struct Case
    {
        const char* pattern;
        const char* subject;
        double at;
    };
    // "\Gb" on "ab" matches only when an attempt starts exactly at 1, so giving up after the first
    // failed attempt would lose it. In "zq zqx zq9" the candidates at 0 and 3 lack the digit and
    // the match is at 7. Keep both a found and a not-found row for each shortcut, since a wrong
    // shortcut can fail either way.
    const Case cases[] = {
        {"\\Gb", "ab", 1},      {"\\Gb", "aa", -1},    {"(?<=a)b", "cab", 2}, {"^b", "ab", -1},
        {"zq\\d", "zq zqx zq9", 7}, {"zq\\d", "zq zqx zq", -1}, {"", "abc", 0},
        // A pattern's first letter is looked for ahead of the library: in both
        // cases when a flag inside makes it caseless, and before a look-behind's text.
        {"(?i)zq\\d", "zq ZQx Zq9", 7}, {"(?i)q", "xxQ", 2}, {"(?<=a)zq", "zq azq", 4},
        {"(?=\\G)z", "az", 1}, {"z", "aaaaz", 4}, {"z", "aaaa", -1},
    };
    for (const Case& c : cases) {
        RValue re = Call("@@new@@", {regexp, Str(c.pattern)});
        EXPECT_EQ(Method(KeptStr(c.subject), "search", {re}).val, c.at) << c.pattern << " in " << c.subject;
        // test must agree with search: a match at index 0 counts as found, so the comparison is
        // with 0 and not with "non-zero".
        EXPECT_EQ(Method(re, "test", {Str(c.subject)}).val, c.at >= 0) << c.pattern << " in " << c.subject;
    }
}

TEST_F(StandardObjects, SplitByTextAndPatternAndLocaleCompare)
{
    // Leaving the separator out and passing undefined are separate calls, so they need separate
    // kinds; a null text could not tell them apart.
    enum Sep
    {
        NoSep,
        UndefinedSep,
        TextSep,
        PatternSep
    };
    struct Case
    {
        const char* text;
        Sep kind;
        const char* sep;
        double limit;        // NaN: not given
        const char* pieces;  // joined by "|"
        // Needed beside the joined text, because "" is the join both of no pieces and of one empty
        // piece. Splitting "" by "" gives none, while splitting it by "," gives one.
        int count;
    };
    // Captured groups become pieces and count towards the limit: "a1b2c" split by (\d) with limit
    // 3 stops at a, 1, b. A separator at the very end leaves an empty last piece, as in "a|b|".
    // With an undefined separator the limit is not applied, so even 0 returns the whole text.
    const Case cases[] = {
        {"abc", TextSep, "", NAN, "a|b|c", 3},
        {"", TextSep, "", NAN, "", 0},
        {"", TextSep, ",", NAN, "", 1},
        {"a,b,c", TextSep, ",", 2, "a|b", 2},
        {"a,b,,c", TextSep, ",", NAN, "a|b||c", 4},
        {"abc", NoSep, "", NAN, "abc", 1},
        {"abc", UndefinedSep, "", 0, "abc", 1},
        {"a,b", TextSep, ",", 0, "", 0},
        {"a,b", TextSep, ",", 4294967295.0, "a|b", 2},
        {"\xC3\xA9t\xC3\xA9", TextSep, "", NAN, "\xC3\xA9|t|\xC3\xA9", 3},
        {"a--b", TextSep, "--", NAN, "a|b", 2},
        {"a1b2c", PatternSep, "(\\d)", NAN, "a|1|b|2|c", 5},
        {"a1b2c", PatternSep, "(\\d)", 3, "a|1|b", 3},
        {"a1b2", PatternSep, "\\d", NAN, "a|b|", 3},
        {"", PatternSep, "x*", NAN, "", 0},
        {"", PatternSep, "x", NAN, "", 1},
        {"abc", PatternSep, "x*", NAN, "a|b|c", 3},
        {"ab", PatternSep, "(x)?b", NAN, "a|", 2},  // groups after the last that took part give nothing
    };
    for (const Case& c : cases) {
        RValue text = KeptStr(c.text);
        RValue sep = c.kind == TextSep      ? Str(c.sep)
                     : c.kind == PatternSep ? Call("@@new@@", {Global("RegExp"), Str(c.sep)})
                                         : RValue_Undefined();
        RValue parts;
        if (c.kind == NoSep)
            parts = Method(text, "split");
        else if (std::isnan(c.limit))
            parts = Method(text, "split", {sep});
        else
            parts = Method(text, "split", {sep, Num(c.limit)});
        // Only the text separator came from Str and is released by hand. This happens before the
        // pieces are read, so they must not depend on the separator staying alive.
        if (c.kind == TextSep) RValue_Free(&sep);
        ASSERT_EQ(parts.Kind(), RValueKind::Object) << c.text;
        EXPECT_EQ(Get(parts, "length").val, c.count) << c.text << " " << c.pieces;
        EXPECT_EQ(Text(Method(parts, "join", {Str("|")})), c.pieces) << c.text;
    }
    // The order follows character codes, not a dictionary: "B" (66) comes before "a" (97). The
    // answer is exactly -1, 0 or 1, not just a sign.
    const struct
    {
        const char* a;
        const char* b;
        double order;
    } kOrders[] = {{"ab", "b", -1}, {"B", "a", -1}, {"b", "B", 1}, {"same", "same", 0}, {"", "a", -1}};
    for (const auto& o : kOrders)
        EXPECT_EQ(Method(KeptStr(o.a), "localeCompare", {Str(o.b)}).val, o.order) << o.a << " " << o.b;
    EXPECT_EQ(Method(KeptStr("undefined"), "localeCompare").val, 0) << "a missing argument reads as undefined";
}

TEST_F(StandardObjects, MathEdges)
{
    RValue math = Global("Math");
    // With no arguments max and min give the value that any number would beat. pow(1, Infinity) is
    // NaN as in ECMAScript, where the C library's pow returns 1, so it cannot simply be forwarded.
    // round takes halves away from zero, -2.5 to -3, and gives 0 for 3e10, which does not fit in
    // 32 bits. A missing argument acts as NaN.
    const struct
    {
        const char* name;
        std::vector<double> args;
        double result;  // NaN marks NaN
    } kCases[] = {
        {"abs", {-0.0}, 0},     {"max", {}, -INFINITY}, {"min", {}, INFINITY},  {"max", {1, NAN, 3}, NAN},
        {"min", {2, -1}, -1},   {"pow", {1, INFINITY}, NAN}, {"pow", {NAN, 0}, 1}, {"round", {2.5}, 3},
        {"round", {-2.5}, -3},  {"round", {3e10}, 0},    {"floor", {-1.5}, -2}, {"sqrt", {}, NAN},
        {"atan2", {1}, NAN},
    };
    for (const auto& c : kCases) {
        std::vector<RValue> args;
        for (double d : c.args)
            args.push_back(Num(d));
        RValue f = Get(math, c.name);
        RValue r = RValue_Undefined();
        RValue self = math;
        JS_CallValue(&self, &r, &f, int(args.size()), args.data());
        // NaN is unequal to itself, so an equality check could not pass for those rows.
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(r.val)) << c.name;
        else
            EXPECT_EQ(r.val, c.result) << c.name;
    }
    const double random = Method(math, "random").val;
    EXPECT_GE(random, 0);
    EXPECT_LT(random, 1);
    EXPECT_EQ(Get(math, "PI").val, 3.141592653589793);
}

TEST_F(StandardObjects, JsonRoundTrips)
{
    RValue json = Global("JSON");
    const struct
    {
        const char* in;
        const char* out;
    } kTrips[] = {
        {"[1,[2,3],{\"a\":null}]", "[ 1.000000, [ 2.000000, 3.000000 ], { \"a\": null } ]"},
        {"{\"s\":\"q\\\"uote\\\\ \\n\\u00e9\"}", "{ \"s\": \"q\\\"uote\\\\ \\n\xC3\xA9\" }"},
        {"{\"deep\":{\"er\":{\"est\":[true,false]}}}", "{ \"deep\": { \"er\": { \"est\": [ 1.000000, 0.000000 ] } } }"},
        {"[]", "[ ]"},
        {"{}", "{ }"},
        {"\"text\"", "\"text\""},
        {"2.5", "2.500000"},
    };
    for (const auto& c : kTrips) {
        RValue v = Method(json, "parse", {Str(c.in)});
        ASSERT_FALSE(JS_Exception.exceptionPending) << c.in << ": " << TakeException();
        EXPECT_EQ(Text(Method(json, "stringify", {v})), c.out) << c.in;
    }
    // Shapes: null becomes undefined, booleans numbers, members flags 7, elements flags 6.
    RValue tree = Method(json, "parse", {Str("[1,[2,3],{\"a\":null},true]")});
    EXPECT_EQ(Get(tree, "length").val, 4);
    RValue inner = *ArrayStore_Element(tree.pObj, 2);
    EXPECT_EQ(Get(inner, "a").Kind(), RValueKind::Undefined);
    EXPECT_EQ(JS_FindOwnCell(inner.pObj, "a")->flags, 7u);
    EXPECT_EQ(ArrayStore_Element(tree.pObj, 0)->flags, 6u);
    EXPECT_EQ(ArrayStore_Element(tree.pObj, 3)->val, 1);
    // Only a null at the top level stays Null. Inside the object above it was read as Undefined,
    // and stringify writes Undefined as null, which is why {"a":null} still survives the round
    // trip.
    EXPECT_EQ(Method(json, "parse", {Str("null")}).Kind(), RValueKind::Null);
    EXPECT_EQ(Text(Method(json, "stringify", {RValue_Undefined()})), "null");
    // A 64-bit integer is written whole, without the six decimals that a real gets.
    EXPECT_EQ(Text(Method(json, "stringify", {RValue_Int64(int64_t(1) << 40)})), "1099511627776");
    EXPECT_EQ(Text(Method(json, "stringify", {Global("isNaN")})), "{ }") << "methods are not enumerable";

    // Position 1 is where the first value ended, not the place of the second one at 2.
    Method(json, "parse", {Str("1 2")});
    EXPECT_EQ(TakeException(), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 1 of input");
    Method(json, "parse", {Str("[")});
    EXPECT_EQ(TakeException(), "SyntaxError: JSON.parse - error parsing input data");

    // A structure that holds itself is written to a bounded depth.
    RValue self = Call("@@NewObject@@", {});
    // The object becomes a member of itself. Only a non-empty result is required, so the depth
    // limit may change without breaking this check.
    JS_SetMember(self.pObj, "me", &self, 7);
    EXPECT_FALSE(Text(Method(json, "stringify", {self})).empty());
}

TEST_F(StandardObjects, RegExpExecGroupsAndReplacementForms)
{
    RValue regexp = Global("RegExp");
    auto make = [&](const char* source, const char* flags) {
        return Call("@@new@@", {regexp, Str(source), flags ? Str(flags) : RValue_Undefined()});
    };
    // exec: groups, index, lastIndex at the end of the whole match.
    RValue abc = make("a(b)c", nullptr);
    // The match in "xabc" starts at 1 and ends at 4, which gives index and lastIndex. A failed
    // exec puts lastIndex back to 0, even for this pattern without the "g" flag.
    RValue m = Method(abc, "exec", {Str("xabc")});
    EXPECT_EQ(Text(m), "abc,b");
    EXPECT_EQ(Get(m, "index").val, 1);
    EXPECT_EQ(Get(abc, "lastIndex").val, 4);
    EXPECT_EQ(Method(abc, "exec", {Str("0123456789")}).Kind(), RValueKind::Null);
    EXPECT_EQ(Get(abc, "lastIndex").val, 0);
    // A group PCRE does not report is undefined; length is the group count plus one.
    RValue optional = Method(make("(x)?(y)", nullptr), "exec", {Str("y")});
    EXPECT_EQ(Get(optional, "length").val, 3);
    EXPECT_EQ(ArrayStore_Element(optional.pObj, 1)->Kind(), RValueKind::Undefined);

    // A global pattern continues from lastIndex; test does not move it.
    RValue g = make("o", "g");
    // In "foo" the letters are at 1 and 2. The first exec leaves lastIndex at 2, the second at 3,
    // test starts at 3 and fails without changing it, and the third exec fails and resets it to 0.
    // Reordering these lines changes the answers.
    EXPECT_EQ(Get(Method(g, "exec", {Str("foo")}), "index").val, 1);
    EXPECT_EQ(Get(Method(g, "exec", {Str("foo")}), "index").val, 2);
    EXPECT_EQ(Text(Method(g, "test", {Str("foo")})), "false") << "from lastIndex 3";
    EXPECT_EQ(Get(g, "lastIndex").val, 3);
    EXPECT_EQ(Method(g, "exec", {Str("foo")}).Kind(), RValueKind::Null);
    EXPECT_EQ(Get(g, "lastIndex").val, 0);

    // Flags and construction errors.
    EXPECT_EQ(Text(Method(make("a+b", "gi"), "toString")), "/a+b/gi");
    make("a", "gg");
    EXPECT_EQ(TakeException(), "SyntaxError: malformed flags in RegExp");
    make("a", "x");
    EXPECT_EQ(TakeException(), "SyntaxError: malformed flags in RegExp");
    // A pattern object brings its own flags, so giving flags as well is refused. The next
    // construction leaves them out and takes over both source and flags.
    Call("@@new@@", {regexp, abc, Str("g")});
    EXPECT_EQ(TakeException(), "TypeError: flags is not undefined at RegExp construction");
    EXPECT_EQ(Text(Method(Call("@@new@@", {regexp, make("q", "im")}), "toString")), "/q/im");
    make("(", nullptr);
    // Only the start is compared, because the rest of the message is not pinned here.
    EXPECT_EQ(TakeException().rfind("SyntaxError: ", 0), 0u);
    // Catastrophic backtracking ends instead of hanging.
    RValue slow = make("(a+)+$", nullptr);
    EXPECT_EQ(Text(Method(slow, "test", {Str("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab")})), "false");

    // The replacement builder's "$" forms.
    const struct
    {
        const char* pattern;
        const char* flags;
        const char* subject;
        const char* replacement;
        // For "b" in "abc", $' inserts the text after the match, giving a+c+c, and $` the text
        // before it, a+a+c. A two-digit reference depends on the group count: with one group "$12"
        // is group 1 followed by "2", with twelve it is group 12. "$13" with twelve groups, like
        // "$5" with two, inserts nothing.
        const char* result;
    } kReplace[] = {
        {"b", nullptr, "abc", "$$", "a$c"},
        {"b", nullptr, "abc", "[$&]", "a[b]c"},
        {"b", nullptr, "abc", "$'", "acc"},
        {"b", nullptr, "abc", "$`", "aac"},
        {"(b)(c)", nullptr, "abcd", "$5", "ad"},
        {"(b)", nullptr, "abc", "$12", "ab2c"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", nullptr, "abcdefghijkl", "$12", "l"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", nullptr, "abcdefghijkl", "$1x", "ax"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", nullptr, "abcdefghijkl", "$13", ""},
        {"b", nullptr, "abc", "x$", "ax$c"},
        {"o", "g", "foo boo", "0", "f00 b00"},
        {"(\\w+)@(\\w+)", nullptr, "me@home", "$2 at $1", "home at me"},
    };
    for (const auto& c : kReplace) {
        RValue re = make(c.pattern, c.flags);
        EXPECT_EQ(Text(Method(KeptStr(c.subject), "replace", {re, Str(c.replacement)})), c.result)
            << c.pattern << " " << c.replacement;
    }
    EXPECT_EQ(Text(Method(KeptStr("a.b.c"), "replace", {Str("."), Str("-")})), "a-b.c") << "a text pattern";
    // A replacement function gets the groups, the offset and the subject.
    RValue upper = Method(KeptStr("x1y2"), "replace", {make("\\d", "g"), Global("isNaN")});
    EXPECT_EQ(Text(upper), "xfalseyfalse");
    EXPECT_EQ(Text(Method(KeptStr("a1b22"), "match", {make("\\d+", "g")})), "1,22");
    EXPECT_EQ(Method(KeptStr("abc"), "search", {make("c", nullptr)}).val, 2);
}

TEST_F(StandardObjects, DateArithmeticAcrossMonthsAndLeapYears)
{
    // Time values are UTC: there is no local zone, so local and UTC parts agree.
    RValue date = Global("Date");
    // Calls the constructor's hook directly, since the number of parts varies by row. A single
    // number is a time in milliseconds; two or more are year, month from 0, day, hours, minutes,
    // seconds and milliseconds.
    auto iso = [&](const std::vector<double>& parts) {
        std::vector<RValue> args;
        for (double p : parts)
            args.push_back(Num(p));
        RValue d = RValue_Undefined();
        static_cast<CScriptRef*>(date.pObj)->m_constructHook(&d, date.pObj, nullptr, int(args.size()), args.data());
        Keep(d);
        return Text(Method(d, "toISOString"));
    };
    // Parts out of range carry over: 29 February 2021 becomes 1 March, month -1 the previous
    // December, and second 60 at the end of 31 January runs on through minute, hour and day into
    // February. 2000 is a leap year and 1900 is not. A year of 99 means 1999.
    const struct
    {
        std::vector<double> parts;
        const char* text;
    } kCases[] = {
        {{2020, 1, 29}, "2020-02-29T00:00:00.000Z"},   {{2021, 10, 1}, "2021-11-01T00:00:00.000Z"},
        {{2021, 1, 29}, "2021-03-01T00:00:00.000Z"},   {{2020, 12, 1}, "2021-01-01T00:00:00.000Z"},
        {{2019, -1, 31}, "2018-12-31T00:00:00.000Z"},  {{2000, 1, 29}, "2000-02-29T00:00:00.000Z"},
        {{1900, 1, 29}, "1900-03-01T00:00:00.000Z"},   {{2024, 0, 31, 23, 59, 60}, "2024-02-01T00:00:00.000Z"},
        {{99, 0}, "1999-01-01T00:00:00.000Z"},         {{2024, 1, 1, 25, 0, 0, 1}, "2024-02-02T01:00:00.001Z"},
        {{1969, 11, 31, 23, 59, 59, 999}, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(iso(c.parts), c.text);
    // One millisecond before the epoch belongs to the day before, so the split into days must
    // round down and not towards zero.
    EXPECT_EQ(iso({-1}), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(iso({951782400000.0 + 86400000.0}), "2000-03-01T00:00:00.000Z") << "a day after 29 Feb 2000";

    // An offset is taken off to reach UTC: 12:30:15.250 at -02:30 is 15:00:15.250, hence the
    // 9000000 added. Text that cannot be read gives 0, the same as the epoch itself, so a caller
    // cannot tell the two apart.
    const struct
    {
        const char* text;
        double time;
    } kParse[] = {
        {"1970-01-02T00:00:00.000Z", 86400000}, {"1970-01-01T01:00:00.000+01:00", 0},
        {"not a date", 0},                     {"2000-01", 946684800000.0},
        {"2020-02-29T12:30:15.250-02:30", 1582979415250.0 + 9000000.0},
    };
    for (const auto& c : kParse)
        EXPECT_EQ(Method(date, "parse", {Str(c.text)}).val, c.time) << c.text;
    EXPECT_EQ(Method(date, "UTC").val, -2208988800000.0) << "1 January 1900";
    EXPECT_EQ(std::fmod(Method(date, "now").val, 1000), 0) << "whole seconds";

    RValue d = Call("@@new@@", {date, Num(0)});
    Method(d, "getTime");
    EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");
    Method(Get(date, "prototype"), "toISOString");
    EXPECT_EQ(TakeException(), "RangeError: NoMessage");
}

TEST_F(StandardObjects, ComparisonsAndGlobalFunctions)
{
    // The return value only reports success; the answer is written to out. Starting from -1 keeps
    // an unwritten result from passing as false's 0 in a debugger, though both read as "not equal"
    // here.
    auto loose = [&](const RValue& x, const RValue& y) {
        RValue out = RValue_Real(-1);
        EXPECT_EQ(JS_AbstractEquals(&out, &x, &y), 0);
        return out.val == 1;
    };
    RValue null = Call("@@Null@@", {});
    RValue undefined = RValue_Undefined();
    RValue one = KeptStr("1");
    RValue word = KeptStr("x");
    EXPECT_TRUE(loose(null, undefined));
    EXPECT_TRUE(loose(undefined, null));
    EXPECT_FALSE(loose(null, Num(0)));
    EXPECT_TRUE(loose(one, Num(1)));
    EXPECT_TRUE(loose(RValue_Bool(true), Num(1)));
    EXPECT_FALSE(loose(word, Num(0))) << "a text that is NaN equals nothing";
    EXPECT_FALSE(loose(Num(NAN), Num(NAN)));
    // Two equal Int32 values are not loosely equal, while the strict comparison below accepts an
    // Int32 against a real of the same value. The value's kind matters here, not just its number.
    EXPECT_FALSE(loose(RValue_Int32(3), RValue_Int32(3)));
    EXPECT_TRUE(JS_StrictEquals(&one, &one));
    RValue i3 = RValue_Int32(3);
    RValue n3 = Num(3);
    EXPECT_TRUE(JS_StrictEquals(&i3, &n3));
    EXPECT_TRUE(JS_StrictEquals(&n3, &i3));
    RValue arr = Call("@@NewTSLArray@@", {});
    EXPECT_FALSE(JS_StrictEquals(&arr, &arr));
    EXPECT_FALSE(loose(arr, arr));

    // Gives three answers, because a comparison with NaN is neither true nor false: the engine
    // reports it as Undefined, and folding it into "false" would hide that.
    auto less = [&](const RValue& x, const RValue& y) {
        RValue out = RValue_Real(-1);
        JS_RelationalCompare(&out, &x, &y, true);
        return out.Kind() == RValueKind::Undefined ? std::string("undefined") : out.val == 1 ? "true" : "false";
    };
    EXPECT_EQ(less(KeptStr("ab"), KeptStr("abc")), "true");
    EXPECT_EQ(less(KeptStr("abc"), KeptStr("ab")), "false");
    EXPECT_EQ(less(KeptStr("b"), KeptStr("a")), "false");
    EXPECT_EQ(less(RValue_Bool(false), RValue_Bool(true)), "true");
    EXPECT_EQ(less(RValue_Bool(true), Num(2)), "true");
    EXPECT_EQ(less(Num(NAN), Num(1)), "undefined");
    ::testing::internal::CaptureStderr();
    // Standard error is captured around this call so that anything printed for the expected
    // failure stays out of the test's output. A return of 1 goes with a pending exception.
    RValue out = RValue_Real(0);
    EXPECT_EQ(JS_RelationalCompare(&out, &arr, &n3, true), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(TakeException(), "TypeError: Comparison failed to convert left argument to primitive value.");

    // The sign comes before the 0x prefix, so "-0x1F" is -31. "9" has no digit valid in base 8,
    // and 1 is no usable radix, so both are NaN. 4294967297 is 2^32 + 1 and comes back as 1, its
    // low 32 bits. parseFloat skips leading spaces but not a vertical tab, and a value too large
    // for a double gives NaN.
    const struct
    {
        const char* name;
        const char* text;
        double radix;  // 0: not given
        double result; // NaN marks NaN
    } kParse[] = {
        {"parseInt", "  -0x1F", 0, -31},     {"parseInt", "12abc", 0, 12},    {"parseInt", "z", 36, 35},
        {"parseInt", "9", 8, NAN},           {"parseInt", "12", 1, NAN},      {"parseInt", "4294967297", 0, 1},
        {"parseFloat", "  3.5e2xyz", 0, 350}, {"parseFloat", "\v1", 0, NAN}, {"parseFloat", "1e999", 0, NAN},
        {"parseFloat", "", 0, NAN},
    };
    for (const auto& c : kParse) {
        RValue f = Global(c.name);
        RValue r = c.radix == 0 ? Method(f, "call", {RValue_Undefined(), Str(c.text)})
                                : Method(f, "call", {RValue_Undefined(), Str(c.text), Num(c.radix)});
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(r.val)) << c.name << " " << c.text;
        else
            EXPECT_EQ(r.val, c.result) << c.name << " " << c.text;
    }
    Method(Global("decodeURI"), "call", {RValue_Undefined(), Str("%20")});
    EXPECT_EQ(TakeException(), "ReferenceError: unimplemented function");

    // bind: the bound this and arguments come first; "length" shrinks by the bound arguments.
    RValue max = Get(Global("Math"), "max");
    RValue bound = Method(max, "bind", {RValue_Undefined(), Num(10), Num(20)});
    EXPECT_EQ(Get(bound, "length").val, 0);
    RValue self = RValue_Undefined();
    RValue r = RValue_Undefined();
    RValue five = Num(5);
    // The call is max(10, 20, 5): the answer 20 can only come from a bound argument, not from the
    // 5 passed here.
    JS_CallValue(&self, &r, &bound, 1, &five);
    EXPECT_EQ(r.val, 20);
    // Called from native code too (here by map), the bound arguments come first: parseInt("ff", 16).
    RValue hex = Method(Global("parseInt"), "bind", {RValue_Undefined(), Str("ff")});
    // map passes element, index and array, and these follow the bound "ff", so each element serves
    // as the radix: "ff" is 255 in base 16 and has no valid digit in base 10.
    EXPECT_EQ(Text(Method(Array({Num(16), Num(10)}), "map", {hex})), "255,NaN");
}

// The standard library lives as long as the game: the collector's frame
// steps, young and old generations in turn, never take it away, however many
// frames pass before game code first reaches for it.
TEST_F(StandardObjects, TheStandardLibraryOutlivesTheFramesCollections)
{
    // This test looks nothing up before the steps run, so no earlier reference of its own can be
    // what keeps the library alive. The checks afterwards then reach String, Math and Array in
    // turn.
    for (int frame = 0; frame < 400; ++frame)
        GC_FrameStep();
    RValue s = Str("abc");
    EXPECT_EQ(Text(Method(s, "charAt", {Num(1)})), "b");
    EXPECT_EQ(Get(Global("Math"), "PI").val, M_PI);
    EXPECT_EQ(Text(Method(KeptStr("a,b"), "split", {Str(",")})), "a,b");
    RValue_Free(&s);
}
