// The language string table and its loader, and the filling of numbered
// placeholders.
#include "Code/Code_TextBlock.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"

#include <array>
#include <iterator>
#include <string>

namespace lang {

// Expands one table once per column: a variable handle for every key, pointers to those handles,
// the translated flags and three blocks of texts, all sharing the same row index. RowAt joins the
// columns again, and scr_loadlanguage walks the rows and writes a text into each chosen global.
// The languages "en" and "nl" come straight from the table, while -1 reads an ini file and falls
// back on the table. scr_stringtogether works apart from the table and only fills "%0", "%1" and
// so on in a text it is given.
#define LANG(key, translated, english, dutch, fallback) const kit::Var key(#key);
#include "game/dialogue/LanguageTable.def"
#undef LANG

namespace {

// The variables stay pointers (each is an object of its own); the texts are in
// blocks of characters made by the compiler, which the loader need not write.
const kit::Var* const kVars[] = {
#define LANG(key, translated, english, dutch, fallback) &key,
#include "game/dialogue/LanguageTable.def"
#undef LANG
};
// Adding or removing a row of the table needs this number changed with it, or the build stops
// here.
static_assert(std::size(kVars) == 217, "the table has 217 texts");

constexpr bool kTranslated[] = {
#define LANG(key, translated, english, dutch, fallback) translated != 0,
#include "game/dialogue/LanguageTable.def"
#undef LANG
};

constexpr auto kEnglish = MakeTextBlock([] {
    return std::to_array<const char*>({
#define LANG(key, translated, english, dutch, fallback) english,
#include "game/dialogue/LanguageTable.def"
#undef LANG
    });
});

constexpr auto kDutch = MakeTextBlock([] {
    return std::to_array<const char*>({
#define LANG(key, translated, english, dutch, fallback) dutch,
#include "game/dialogue/LanguageTable.def"
#undef LANG
    });
});

// An entry may be null, and null must stay distinct from an empty text: the loader derives a
// default from the English text only for null.
constexpr auto kFallback = MakeTextBlock([] {
    return std::to_array<const char*>({
#define LANG(key, translated, english, dutch, fallback) fallback,
#include "game/dialogue/LanguageTable.def"
#undef LANG
    });
});

}  // namespace

const int kRowCount = int(std::size(kVars));

Row RowAt(int i)
{
    const auto at = static_cast<size_t>(i);
    return {kVars[at], kTranslated[at], kEnglish[at], kDutch[at], kFallback[at]};
}

}  // namespace lang

namespace {

const kit::Builtin ini_open("ini_open");
const kit::Builtin ini_read_string("ini_read_string");
const kit::Builtin ini_close("ini_close");
const kit::Builtin string_("string");
const kit::Builtin string_replace_all("string_replace_all");

// An ini value cannot span lines: a translation writes each line break "#".
std::string HashBreaks(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Only the pair "\r\n" becomes one "#", so "a\r\nb" gives "a#b"; a lone "\r" or "\n" is
        // copied as it is. Looking at p[1] stays within the string, because p[0] is not the
        // terminator here.
        if (p[0] == '\r' && p[1] == '\n') {
            out += '#';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

RValue& tsl_Script_scr_loadlanguage(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_loadlanguage");
    kit::Return(result, 0);
    const RValue& which = kit::Arg(argc, args, 0);
    const char* text = which.Kind() == RValueKind::String ? RValue_StringPtr(&which) : nullptr;
    const std::string_view id = text ? text : "";
    if (text != nullptr && (id == "en" || id == "nl")) {
        // Both built-in languages write every row, translated or not. Any other string changes no
        // global.
        for (int i = 0; i < lang::kRowCount; ++i) {
            const lang::Row row = lang::RowAt(i);
            kit::Put(row.var->Global(), id == "en" ? row.english : row.dutch);
        }
    } else if (text == nullptr && which.Kind() != RValueKind::Array && kit::Equal(RValue_ToReal(&which), -1)) {
        // A user translation: every translated key from "language.ini", else its default.
        ini_open.Do(self, other, {kit::Str("language.ini")});
        for (int i = 0; i < lang::kRowCount; ++i) {
            const lang::Row row = lang::RowAt(i);
            // Rows not open to translation keep the text they already hold, so the language loaded
            // before this call still shows in them.
            if (!row.translated) continue;
            const std::string fallback = row.fallback ? row.fallback : HashBreaks(row.english);
            kit::Put(row.var->Global(), kit::Call(ini_read_string, self, other,
                                                  {kit::Str("Strings"), kit::Str(row.var->Name()),
                                                   kit::Str(fallback)}));
        }
        ini_close.Do(self, other, {});
    }
    return result;
}

RValue& tsl_Script_scr_stringtogether(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_stringtogether");
    kit::Return(result, 0);
    kit::Value text = kit::Value::Copy(kit::Arg(argc, args, 0));
    // Value k is argument k + 1: with three arguments k runs over 0 and 1, and "%0 of %1" with 3
    // and 5 becomes "3 of 5". The second test ends the loop at once when argc is 0, where argc - 1
    // is -1 and the first test would not stop it.
    for (int k = 0; k != argc - 1 && k < argc; ++k) {
        kit::Value number = kit::Call(string_, self, other, {kit::Real(k)});
        kit::Value value = kit::Call(string_, self, other, {kit::Arg(argc, args, k + 1)});
        text = kit::Call(string_replace_all, self, other,
                         {text.Arg(), kit::Str("%" + std::string(number.Text())), value.Arg()});
    }
    return kit::Return(result, std::move(text));
}
