// Opening a conversation: the one speech box is made at the speaker and its
// page table filled from a dialogue string ("|" ends a page, the first "&" of
// a page hands the word to the other speaker, line breaks vanish).
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <string>

namespace {

// Opens a conversation by creating one o_dialog box and cutting a text into the rows of its dialog
// table. The text is first closed with a bar, stripped of line breaks and, in fartmode, has some
// words swapped; only then is it split. Column 0 of a row holds the page's text and column 1 tells
// whether the speaker changes there. The script returns the box and leaves the page count in the
// caller's variable i.
const kit::Builtin instance_exists("instance_exists");
const kit::Builtin string_("string");

const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var i_("i");
const kit::Var altx("altx");
const kit::Var alty("alty");
const kit::Var dialog("dialog");
const kit::Var fartmode("fartmode");

// Searches the original text once and builds the result apart, so inserted text is not searched
// again. The searched string must not be empty: it would match without moving forward, and the
// loop would not end.
void ReplaceAll(std::string& text, const std::string& found, const std::string& with)
{
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(found); at != std::string::npos; at = text.find(found, from)) {
        out.append(text, from, at - from);
        out += with;
        from = at + found.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

RValue& tsl_Script_scr_opendialog(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_opendialog");
    kit::Return(result, 0);
    // While a box exists the call gives 0 and leaves that box and the caller's i untouched.
    if (kit::Truth(instance_exists.Real(self, other, {kit::Real(obj::o_dialog)}))) return result;
    kit::Value made = kit::CallScript(tsl_Script_instance_create, self, other,
                                      {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1), kit::Real(obj::o_dialog)});
    const int box = int(made.Real());
    // The box's alarm 0 moves it to altx, alty when the second speaker has the word, and to its
    // own start position otherwise.
    altx.SetOn(box, x_.Of(obj::o_hero));
    alty.SetOn(box, y_.Of(obj::o_hero));

    kit::Value given = kit::Value::Copy(kit::Arg(argc, args, 2));
    if (!given.IsString()) given = kit::Call(string_, self, other, {given.Arg()});
    std::string text(given.Text());
    // With this bar each page ends in one, so counting bars counts pages: "Hi|Bye" becomes
    // "Hi|Bye|" with 2 pages, and an empty text still gives one empty page.
    text += "|";
    ReplaceAll(text, "\r\n", "");
    ReplaceAll(text, "\n", "");
    ReplaceAll(text, "\r", "");
    int pages = 0;
    for (char c : text)
        pages += c == '|';
    if (kit::Truth(RValue_ToReal(fartmode.Global()))) {
        ReplaceAll(text, "ship", "fart");
        ReplaceAll(text, "Ship", "Fart");
        ReplaceAll(text, "space", "gas");
        ReplaceAll(text, "Space", "Gas");
    }
    // The loop works on these copies, so self still means the caller when i is set at the end.
    CInstance* with = self;
    CInstance* withOther = other;
    for (kit::With w(with, withOther, box); w.Next();) {
        RValue* table = dialog.On(with);
        std::string rest = text;
        for (int p = 0; p < pages; ++p) {
            const size_t bar = rest.find('|');
            std::string page = rest.substr(0, bar);
            const size_t amp = page.find('&');
            const bool changes = amp != std::string::npos;
            // Only the first "&" is cut out; later ones stay in the page. "&Hi|Bye" gives the rows
            // "Hi", 1 and "Bye", 0.
            if (changes) page.erase(amp, 1);
            kit::Put(kit::At(table, p, 1), changes ? 1 : 0);
            kit::Put(kit::At(table, p, 0), page.c_str());
            rest.erase(0, bar + 1);
        }
    }
    // The page counter is the caller's own variable.
    if (self != nullptr) i_.Set(self, pages);
    return kit::Return(result, box);
}
