// The rich-text box obj_textbox: a text whose characters carry their own
// font, colour, typing speed and alpha, typed out over the steps (or all at
// once behind "[instant]"), shown on the first pause-menu screen of a level
// and in the credits.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/RichText.h"
#include "game/kit/Value.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin asset_get_index("asset_get_index");
const kit::Builtin real_("real");
const kit::Builtin round_("round");
const kit::Builtin string_("string");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin string_width("string_width");
const kit::Builtin draw_get_font("draw_get_font");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_text("draw_text");

// Its own variables.
const kit::Var default_textspeed("default_textspeed");
const kit::Var default_color("default_color");
const kit::Var default_font("default_font");
const kit::Var default_alpha("default_alpha");
const kit::Var maxwidth("maxwidth");
const kit::Var lineheight("lineheight");
const kit::Var text("text");
// How many characters are revealed, counted from the start of charlist. It is also the index of
// the next character to type.
const kit::Var pointer("pointer");
const kit::Var textspeed("textspeed");
// The fraction of a character earned but not yet shown, carried from one step to the next.
const kit::Var rest("rest");
// 0 before any parse, 1 while typing, 2 when the text is complete, 3 when the box is to be
// destroyed.
const kit::Var state("state");
const kit::Var chars("chars");
// The val_ variables from here to val_char hold column numbers of charlist, not values: each row
// is one character. Reading and writing both go through them, so changing one after a parse would
// make the stored rows read wrongly.
const kit::Var val_font("val_font");
const kit::Var val_color("val_color");
const kit::Var val_speed("val_speed");
const kit::Var val_alpha("val_alpha");
const kit::Var val_x("val_x");
const kit::Var val_y("val_y");
const kit::Var val_char("val_char");
const kit::Var actions("actions");
// Column numbers of actionlist, where each row is an action with the pointer position that
// triggers it.
const kit::Var val_start("val_start");
const kit::Var val_type("val_type");
const kit::Var val_value("val_value");
// The pointer position at which the box is destroyed, or -1 for none.
const kit::Var skipat("skipat");
const kit::Var charlist("charlist");
const kit::Var actionlist("actionlist");
const kit::Var cur_alpha("cur_alpha");
const kit::Var i_("i");
const kit::Var i2("i2");
// Built-in variables.
const kit::Var x_("x");
const kit::Var y_("y");
// The controller's.
const kit::Var paused("paused");
const kit::Var pausemenuscreen("pausemenuscreen");

using kit::Real;

constexpr int kHalignCentre = 1;
constexpr int kValignBottom = 2;
constexpr int kActionConfirm = 7;

bool Exists(CInstance* self, CInstance* other, int object)
{
    return kit::Truth(instance_exists.Real(self, other, {Real(object)}));
}
// Reads one property of the view. As the draw event uses them, 0 and 1 are its left and top, 2 and
// 3 its width and height.
double ViewGet(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}
int Column(CInstance* self, const kit::Var& column) { return int(column.Real(self)); }

// Element [row, column] of an array slot, read as a value (undefined when absent).
kit::Value Cell(const RValue* array, int row, int col)
{
    // Rows can differ in length, so the column is checked against its own row. A slot that holds
    // no array, or an index out of range, gives an undefined value, which callers catch with
    // IsString.
    if (array == nullptr || array->Kind() != RValueKind::Array || array->pRefArray == nullptr) return kit::Value();
    const RefArray* a = array->pRefArray;
    if (row < 0 || row >= a->m_rowCount || col < 0 || col >= a->m_pRows[row].m_length) return kit::Value();
    return kit::Value::Copy(a->m_pRows[row].m_pItems[col]);
}

// The engine's side of the markup: colour names through the game's script,
// asset names and numbers through the built-ins, widths in the drawing font.
richtext::Hooks EngineHooks(CInstance* self, CInstance* other)
{
    // The hooks keep the two instance pointers, so they may be used only while both instances
    // exist. The parse event builds them afresh and uses them within the same call.
    richtext::Hooks h;
    h.color = [=](const std::string& name) {
        return kit::ScriptReal(tsl_Script_string_to_color, self, other, {kit::Str(name)});
    };
    h.asset = [=](const std::string& name) { return asset_get_index.Real(self, other, {kit::Str(name)}); };
    h.number = [=](const std::string& value) { return real_.Real(self, other, {kit::Str(value)}); };
    h.width = [=](double font, const std::string& ch) {
        // string_width measures in the current drawing font, so the font is set first, and it
        // stays set afterwards. The text gets the same newline conversion as in the draw event,
        // which keeps measured and drawn widths equal.
        draw_set_font.Do(self, other, {Real(font)});
        kit::Value shown = kit::Call(string_hash_to_newline, self, other, {kit::Str(ch)});
        return string_width.Real(self, other, {shown.Arg()});
    };
    return h;
}

}  // namespace

void tsl_Object_obj_textbox_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_obj_textbox_PreCreate_0");
    Direct_EventInherited(self, other);
}

// Leaves state at 0, so nothing is typed or drawn until user event 0 runs. The defaults and the
// text are read only there, so values changed between creation and that event still take effect.
void tsl_Object_obj_textbox_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_obj_textbox_Create_0");
    default_textspeed.Set(self, 1);
    default_color.Set(self, 0);
    default_font.Set(self, fnt::fnt_menu);
    default_alpha.Set(self, 1);
    // With a view 640 wide this gives 500. As the draw event centres the block in the view, 70
    // pixels stay free on each side.
    maxwidth.Set(self, ViewGet(self, other, 2) - 140);
    lineheight.Set(self, 24);
    text.Set(self, kit::Value::Take(kit::Str("")));
    pointer.Set(self, 0);
    textspeed.Set(self, 1);
    rest.Set(self, 0);
    state.Set(self, 0);
    chars.Set(self, 0);
    val_font.Set(self, 0);
    val_color.Set(self, 1);
    val_speed.Set(self, 2);
    val_alpha.Set(self, 3);
    val_x.Set(self, 4);
    val_y.Set(self, 5);
    val_char.Set(self, 6);
    actions.Set(self, 0);
    val_start.Set(self, 0);
    val_type.Set(self, 1);
    val_value.Set(self, 2);
    skipat.Set(self, -1);
    textspeed.Set(self, default_textspeed.Get(self));
}

// User event 0: parses `text` into character and action records, lays the
// characters out and starts the typing. Records are appended after those of
// an earlier parse, and all of them are laid out again.
void tsl_Object_obj_textbox_Other_10(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_obj_textbox_Other_10");
    kit::Value source = text.Get(self);
    if (!source.IsString()) source = kit::Call(string_, self, other, {source.Arg()});
    const std::string marked(source.Text());
    // Typing starts or resumes, but pointer is left as it is. If 10 characters were already shown
    // and this parse adds 5, typing goes on from the eleventh.
    state.Set(self, 1);

    const richtext::Hooks hooks = EngineHooks(self, other);
    const richtext::Defaults defaults{default_font.Real(self), default_color.Real(self),
                                      default_textspeed.Real(self), default_alpha.Real(self)};
    const int cFont = Column(self, val_font), cColor = Column(self, val_color), cSpeed = Column(self, val_speed),
              cAlpha = Column(self, val_alpha), cX = Column(self, val_x), cY = Column(self, val_y),
              cChar = Column(self, val_char);

    // The records of an earlier parse come first.
    const int before = std::max(0, int(chars.Real(self)));
    std::vector<richtext::Char> records;
    {
        const RValue* list = charlist.On(self);
        // Position is not read back, because the layout below computes it anew for every record.
        for (int r = 0; r < before; ++r) {
            richtext::Char c;
            c.font = kit::RealAt(list, r, cFont);
            c.color = kit::RealAt(list, r, cColor);
            c.speed = kit::RealAt(list, r, cSpeed);
            c.alpha = kit::RealAt(list, r, cAlpha);
            kit::Value ch = Cell(list, r, cChar);
            if (ch.IsString()) c.ch = std::string(ch.Text());
            records.push_back(std::move(c));
        }
    }

    richtext::Result parsed;
    parsed.alpha = defaults.alpha;
    // Action starts and skipat are compared with pointer, which counts across all parses, so the
    // parser is told how many characters come before this text.
    richtext::Parse(marked, defaults, hooks, before, parsed);
    cur_alpha.Set(self, parsed.alpha);
    // A text that sets no skip position leaves one from an earlier parse in force.
    if (parsed.skipat != -1) skipat.Set(self, parsed.skipat);
    const int actionBase = std::max(0, int(actions.Real(self)));
    for (size_t k = 0; k < parsed.actions.size(); ++k) {
        const richtext::Action& a = parsed.actions[k];
        // New actions follow the stored ones: with 2 already there, the first new one goes into
        // row 2.
        const int row = actionBase + int(k);
        RValue* list = actionlist.On(self);
        kit::Put(kit::At(list, row, Column(self, val_start)), a.start);
        kit::Put(kit::At(list, row, Column(self, val_type)), a.type.c_str());
        kit::Put(kit::At(list, row, Column(self, val_value)), a.value);
    }
    actions.Set(self, actionBase + int(parsed.actions.size()));
    for (richtext::Char& c : parsed.chars)
        records.push_back(std::move(c));
    // The parsed characters have been moved into records, so from here on only records gives the
    // right count.
    chars.Set(self, int(records.size()));

    double font = draw_get_font.Real(self, other, {});
    int lastPlaced = -1;
    richtext::Layout(records, maxwidth.Real(self), lineheight.Real(self), hooks, font, lastPlaced);
    i_.Set(self, int(records.size()));
    if (lastPlaced != -1) i2.Set(self, lastPlaced);

    // Old rows are written again too, since the layout may have moved them.
    for (size_t r = 0; r < records.size(); ++r) {
        const richtext::Char& c = records[r];
        RValue* list = charlist.On(self);
        const int row = int(r);
        kit::Put(kit::At(list, row, cFont), c.font);
        kit::Put(kit::At(list, row, cColor), c.color);
        kit::Put(kit::At(list, row, cSpeed), c.speed);
        kit::Put(kit::At(list, row, cAlpha), c.alpha);
        kit::Put(kit::At(list, row, cX), c.x);
        kit::Put(kit::At(list, row, cY), c.y);
        kit::Put(kit::At(list, row, cChar), c.ch.c_str());
    }
}

void tsl_Object_obj_textbox_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_obj_textbox_Step_0");
    // The credits scroll the box up, faster while confirm is held.
    if (Exists(self, other, obj::o_credits)) {
        const bool held = kit::Truth(
            kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(kActionConfirm), Real(0), Real(0)}));
        // Without confirm the box rises one pixel in four steps, with it two pixels in each. The
        // draw event uses this y only when there is no hero.
        y_.Set(self, y_.Real(self) - (held ? 2 : 0.25));
    }
    if (kit::Equal(state.Real(self), 1)) {
        const int count = int(chars.Real(self));
        // An empty text is complete at once. It must not reach the clamp below, whose upper bound
        // would be -1, under its lower bound.
        if (count == 0) {
            state.Set(self, 2);
        } else {
            const int cSpeed = Column(self, val_speed);
            // Normally runs once per step. Characters with speed -1 keep it going, so a whole run
            // of them appears within a single step, up to the first character with another speed.
            do {
                const double p = pointer.Real(self);
                // The speed comes from the character about to be typed. The clamp keeps the index
                // on the last character when pointer already stands at the end.
                const int next = int(std::clamp(p, 0.0, double(count - 1)));
                const double speed = kit::RealAt(charlist.On(self), next, cSpeed);
                textspeed.Set(self, speed);
                if (kit::Equal(speed, -1)) {
                    pointer.Set(self, p + 1);
                } else {
                    // Whole characters of credit are revealed; a credit past the
                    // end finishes the text at once (a huge speed would
                    // otherwise count its way there one character at a time).
                    const double r = rest.Real(self) + speed;
                    // At speed 0.25 the credit reaches 1 on the fourth step and one character
                    // appears. At 2.5 the first step shows two and keeps 0.5, and the next reaches
                    // 3 and shows three. Speed 0 adds nothing, so the pointer waits there.
                    const double whole = std::floor(r);
                    if (whole > 0 && p + whole >= count) {
                        rest.Set(self, 0);
                        pointer.Set(self, count);
                    } else if (whole > 0) {
                        rest.Set(self, r - whole);
                        pointer.Set(self, p + whole);
                    } else {
                        rest.Set(self, r);
                    }
                }
                // Actions timed to the character just reached.
                const int actionCount = int(actions.Real(self));
                // Read after the advance, so an action runs when the pointer arrives at its start.
                // In an instant run the pointer moves by one each time round, so every position is
                // checked in turn.
                const double at = pointer.Real(self);
                for (int a = 0; a < actionCount; ++a) {
                    const RValue* acts = actionlist.On(self);
                    if (!kit::Equal(kit::RealAt(acts, a, Column(self, val_start)), at)) continue;
                    kit::Value type = Cell(acts, a, Column(self, val_type));
                    // Other action types are stored but have no effect here.
                    if (type.IsString() && type.Text() == "background") {
                        const double asset = kit::RealAt(actionlist.On(self), a, Column(self, val_value));
                        kit::CallScript(tsl_Script___background_set, self, other, {Real(2), Real(0), Real(asset)});
                    }
                }
                if (pointer.Real(self) >= count) {
                    // Besides marking the end, the 0 stops the loop: if the last character had
                    // speed -1, textspeed would still be -1 and the loop would go round again.
                    textspeed.Set(self, 0);
                    rest.Set(self, 0);
                    pointer.Set(self, count);
                    state.Set(self, 2);
                }
            } while (kit::Equal(textspeed.Real(self), -1));
        }
        const double skip = skipat.Real(self);
        // Tested after typing so that it overrides the finished state set above. Since pointer can
        // jump several characters in a step, reaching or passing the position counts.
        if (!kit::Equal(skip, -1) && pointer.Real(self) >= skip) state.Set(self, 3);
    }
    // Outside the typing branch, so a box that has just reached skipat is destroyed in the same
    // step.
    if (kit::Equal(state.Real(self), 3)) instance_destroy.Do(self, other, {});
}

// Runs in the Draw End event, after the ordinary draw events, so the letters lie over what those
// have drawn.
void tsl_Object_obj_textbox_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_obj_textbox_Draw_73");
    const bool hero = Exists(self, other, obj::o_hero);
    // The controller's variables are read only when a hero exists, since the test stops at the
    // first false part.
    const bool onPauseMenu = hero && kit::Truth(paused.Of(obj::o_hevendor).Real()) &&
                             kit::Equal(pausemenuscreen.Of(obj::o_hevendor).Real(), 0);
    if (!onPauseMenu && !Exists(self, other, obj::o_credits)) return;
    if (kit::Equal(state.Real(self), 0)) return;
    double x0 = x_.Real(self), y0 = y_.Real(self);
    if (hero) {
        // With a hero the block follows the view and ignores its own position. For a view at 100
        // that is 640 wide and a maxwidth of 500, the left edge is 100 + 320 - 250 = 170.
        x0 = ViewGet(self, other, 0) + ViewGet(self, other, 2) / 2 - maxwidth.Real(self) / 2;
        y0 = ViewGet(self, other, 1) + ViewGet(self, other, 3) / 5;
    }
    draw_set_halign.Do(self, other, {Real(kHalignCentre)});
    // Bottom alignment lets letters of different font sizes on a line share one lower edge.
    draw_set_valign.Do(self, other, {Real(kValignBottom)});
    // Limits the loop to stored records, even if pointer is larger than their count.
    const int shown = int(std::min(pointer.Real(self), chars.Real(self)));
    const int cFont = Column(self, val_font), cColor = Column(self, val_color), cX = Column(self, val_x),
              cY = Column(self, val_y), cChar = Column(self, val_char);
    for (int k = 0; k < shown; ++k) {
        const RValue* list = charlist.On(self);
        // Must come before string_width below, which measures in the font set here.
        draw_set_font.Do(self, other, {Real(kit::RealAt(list, k, cFont))});
        draw_set_colour.Do(self, other, {Real(kit::RealAt(list, k, cColor))});
        const double px = round_.Real(self, other, {Real(x0 + kit::RealAt(list, k, cX))});
        const double py = round_.Real(self, other, {Real(y0 + kit::RealAt(list, k, cY))});
        kit::Value ch = Cell(charlist.On(self), k, cChar);
        kit::Value line = kit::Call(string_hash_to_newline, self, other, {ch.Arg()});
        // The layout gives each letter the left end of its advance; centred
        // on that point, a letter of a proportional font would stand half its
        // width to the left, and its neighbours of other widths would overlap
        // it or leave gaps. Centred on the middle of its own advance (the
        // engine centres a line on half its whole-pixel width), every letter
        // fills its advance as the font spaces it.
        const double half = std::floor(string_width.Real(self, other, {line.Arg()}) / 2);
        // For a letter 7 pixels wide at px = 100, half is 3. It is drawn centred on 103, so its
        // left edge falls back on 100, where the layout put it.
        draw_text.Do(self, other, {Real(px + half), Real(py), line.Arg()});
    }
}
