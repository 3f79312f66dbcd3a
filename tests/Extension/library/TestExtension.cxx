// A native library standing in for a game's extension: every signature kind
// the external calls allow, and functions that record what they were given.
#include <cstdio>
#include <cstring>

namespace {
// The text functions build their answer here and return its address, so the next such call
// overwrites it; longer text is cut at 255 characters.
char g_text[256];
int g_initCalls = 0;
int g_finalCalls = 0;
int g_registerCalls = 0;
}  // namespace

extern "C" {

double ext_zero() { return 42.0; }
double ext_add(double a, double b) { return a + b; }
// Null gives -1, which keeps it apart from the empty text's 0.
double ext_length(const char* s) { return s ? double(std::strlen(s)) : -1.0; }
const char* ext_greet(const char* s)
{
    std::snprintf(g_text, sizeof g_text, "hello %s", s ? s : "(null)");
    return g_text;
}
const char* ext_mixed(const char* a, double b, const char* c, double d)
{
    std::snprintf(g_text, sizeof g_text, "%s|%g|%s|%g", a ? a : "(null)", b, c ? c : "(null)", d);
    return g_text;
}
const char* ext_null_text() { return nullptr; }
double ext_sum8(double a, double b, double c, double d, double e, double f, double g, double h)
{
    // Unequal weights make the order count: eight ones give 36, but swapping two unequal arguments
    // changes the sum.
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
double ext_sum16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9,
                 double a10, double a11, double a12, double a13, double a14, double a15, double a16)
{
    // Only the last argument is scaled: 1 to 16 give 120 + 16000 = 16120, so a lost sixteenth
    // shows.
    return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16 * 1000;
}
const char* ext_text5(double a, double b, double c, double d, double e)
{
    std::snprintf(g_text, sizeof g_text, "%g,%g,%g,%g,%g", a, b, c, d, e);
    return g_text;
}

double ext_init() { return double(++g_initCalls); }
double ext_final() { return double(++g_finalCalls); }
double ext_init_calls() { return double(g_initCalls); }
double ext_final_calls() { return double(g_finalCalls); }

using PostEvent = void (*)(int, int);
using CreateMap = int (*)(int, ...);
using AddReal = bool (*)(int, const char*, double);
using AddText = bool (*)(int, const char*, const char*);
int g_lastMap = -1;
// Calls back into the caller: makes a map with one entry, then adds a number and a text under its
// id, which is kept for ext_last_map.
void myRegisterCallbacksNow(PostEvent post, CreateMap create, AddReal addReal, AddText addText)
{
    ++g_registerCalls;
    // A variadic call converts nothing to a parameter type, so 1.0 must be a double and the null a
    // typed pointer.
    g_lastMap = create(1, "first", 1.0, static_cast<const char*>(nullptr));
    addReal(g_lastMap, "second", 2.5);
    addText(g_lastMap, "third", "three");
    (void)post;
}
double ext_register_calls() { return double(g_registerCalls); }
double ext_last_map() { return double(g_lastMap); }
}
