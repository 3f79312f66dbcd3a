// The rich-text box's scripts: colour names, the empty macro script and the
// box that shows a whole text at once.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/RichText.h"
#include "game/kit/Value.h"

#include <string>

namespace {

// Looks up colours by name and opens a text box that shows its text without typing.
// instant_textbox swaps words when fartmode is on, creates an obj_textbox, stores the text in it
// behind an "[instant]" tag and then runs the box's user event 0. The order matters: the text has
// to be in the box before that event runs. The macro script takes no part in this and gives 0 for
// any arguments.
const kit::Builtin string_("string");
const kit::Builtin string_replace_all("string_replace_all");
const kit::Builtin event_user("event_user");

const kit::Var fartmode("fartmode");
const kit::Var text("text");

}  // namespace

RValue& tsl_Script_string_to_color(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_string_to_color");
    const RValue& name = kit::Arg(argc, args, 0);
    // For a null s the lookup below gets "\x01", which matches no name in the colour table, so
    // ColorOf ends at its default, 0x0000FF.
    const char* s = name.Kind() == RValueKind::String ? RValue_StringPtr(&name) : nullptr;
    // Only a string can name a colour; anything else is the default.
    return kit::Return(result, richtext::ColorOf(s != nullptr ? std::string_view(s) : std::string_view("\x01")));
}

RValue& tsl_Script_macros(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_macros");
    return kit::Return(result, 0);
}

RValue& tsl_Script_instant_textbox(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_instant_textbox");
    kit::Return(result, 0);
    kit::Value shown = kit::Value::Copy(kit::Arg(argc, args, 0));
    // Only an empty string ends the call with 0 and no box; a value of another kind goes on and is
    // turned into text further down.
    if (shown.IsString() && shown.Text().empty()) return result;
    if (kit::Truth(RValue_ToReal(fartmode.Global()))) {
        // The match is case-sensitive, hence a small and a capital spelling of each word.
        static const char* const kSwaps[][2] = {{"ship", "fart"}, {"Ship", "Fart"}, {"space", "gas"}, {"Space", "Gas"}};
        for (const auto& swap : kSwaps)
            shown = kit::Call(string_replace_all, self, other, {shown.Arg(), kit::Str(swap[0]), kit::Str(swap[1])});
    }
    kit::Value made = kit::CallScript(tsl_Script_instance_create, self, other,
                                      {kit::Real(0), kit::Real(0), kit::Real(obj::obj_textbox)});
    const int box = int(made.Real());
    kit::Value asText = kit::Call(string_, self, other, {shown.Arg()});
    // The tag gives the characters after it a speed of -1 until a closing tag in the text itself
    // takes it back.
    text.SetOn(box, kit::Value::Take(kit::Str("[instant]" + std::string(asText.Text()))));
    for (kit::With w(self, other, box); w.Next();)
        event_user.Do(self, other, {kit::Real(0)});
    return kit::Return(result, box);
}
