// The language string table: one global variable per text, named by its key
// (lang::l_back is the global l_back), filled by scr_loadlanguage.
#pragma once

#include "game/kit/Value.h"

namespace lang {

#define LANG(key, translated, english, dutch, fallback) extern const kit::Var key;
#include "game/dialogue/LanguageTable.def"
#undef LANG

// One row of the table.
struct Row
{
    const kit::Var* var;
    bool translated;  // supplied by a user translation
    const char* english;
    const char* dutch;
    const char* fallback;  // the translation default; null: English with "#" for line breaks
};
extern const int kRowCount;
// Row i (0 <= i < kRowCount). The table keeps its texts in blocks of
// characters rather than as pointers, so a row is put together when asked for.
Row RowAt(int i);

}  // namespace lang
