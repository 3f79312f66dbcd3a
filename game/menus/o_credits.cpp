// The credits o_credits: a picture, a column of centred lines and a closing
// picture scrolling up the screen. From the options menu they return there;
// in room 2, after the game's ending, they add the final time and lead on to
// the warp room.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Scrolls a column of texts up the screen and closes itself once the column's end has passed the
// top. Draw packs the line table and the final time into an argument list, hands it to
// scr_drawcredits and stores the returned bottom position in length. Step moves y and destroys the
// instance when length is negative, so the two events work together through those two variables.
// Create has to seed length, since Step reads it before a Draw has measured anything. Destroy then
// chooses what follows by the current room.
const kit::Builtin audio_get_name("audio_get_name");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin draw_sprite("draw_sprite");
const kit::Builtin draw_text("draw_text");
const kit::Builtin draw_text_ext("draw_text_ext");
const kit::Builtin string_height_ext("string_height_ext");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");

const kit::Var length_("length");
const kit::Var y_("y");
const kit::Var room("room");
const kit::Var track1("track1");
const kit::Var globaltime("globaltime");
const kit::Var saveroom("saveroom");
const kit::Var savex("savex");
const kit::Var savey("savey");
const kit::Var l_creditscontrol("l_creditscontrol");
const kit::Var l_yourfinaltime("l_yourfinaltime");

using kit::Real;

constexpr double kGreyHint = 8421504, kGreyLine = 7566195;
constexpr const char* kEpilogue = ">>>";

enum Action { Down = 3, Confirm = 7, Pause = 9 };

// Mode 1 asks for a fresh press and mode 0 for a key that is held down.
bool Key(CInstance* self, CInstance* other, int action, int mode)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(mode), Real(0)}));
}
// Falls back to 0 when the global does not exist, so callers need no null test of their own.
kit::Value Global(const kit::Var& v)
{
    const RValue* p = v.Global();
    return p ? kit::Value::Copy(*p) : kit::Value(0.0);
}
double View(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}

// One entry of the column. A "#" in the text becomes a line break when drawn, so one entry can
// hold several rows, and an entry of just "#" serves as a spacer.
struct Line
{
    int font;
    const char* text;
};

// The column, in order; the lines after ">>>" are the epilogue's.
const Line kLines[] = {
    {0, "Velocara!"},
    {4, "Credits#Version 1.2.0.0"},
    {0, "#"},
    {3, "Game by"},
    {0, "Mira Kestrel"},
    {3, "@mirakestrel"},
    {0, "#"},
    {3, "Additional world & level design"},
    {0, "Oskar Venn"},
    {0, "#"},
    {3, "Music"},
    {0, "Luca Andrade"},
    {3, "lucaandrade.example.com"},
    {0, "#"},
    {0, "Code Resources"},
    {3, "#"},
    {4, "Tove Lind's"},
    {2, "Rich Text Box"},
    {3, "richtext.example.com"},
    {3, "#"},
    {4, "Pavel Horak's"},
    {2, "Video Export Extension"},
    {3, "videoexport.example.com"},
    {3, "#"},
    {4, "Ines Duarte's"},
    {2, "Key Name Function"},
    {3, "keynames.example.com"},
    {3, "#"},
    {4, "Sam Okafor's"},
    {2, "Loading Bar Script"},
    {3, "loadingbar.example.com"},
    {3, "#"},
    {4, "Hana Mori's"},
    {2, "Mandrill (dialogue font)"},
    {3, "mandrill.example.com"},
    {3, "#"},
    {2, "OpenDyslexic"},
    {3, "opendyslexic.org"},
    {3, "#"},
    {2, "Sound Effects"},
    {4, "Public domain dedication (creativecommons.org/publicdomain/zero/1.0)"},
    {3, "sounds.example.com/blip#sounds.example.com/whoosh"},
    {4, "Attribution 3.0 Unported (creativecommons.org/licenses/by/3.0)"},
    {3, "sounds.example.com/door#sounds.example.com/spring"},
    {4, "Sampling Plus 1.0 (creativecommons.org/licenses/sampling+/1.0)"},
    {3, "sounds.example.com/static"},
    {0, "#"},
    {0, "Velocara was made using"},
    {3, "Tessarine#GIMP#Audacity#Tiled"},
    {0, "#"},
    {0, "Playtesters"},
    {3, "Ada Brook#Joris Veld#Nell Quist#Rui Santos"},
    {0, "#"},
    {0, "Thank you for playing!"},
    {3, "If you enjoyed the game, telling a friend about it helps a lot!"},
    {4, "store.example.com/app/velocara"},
    {0, kEpilogue},
};

}  // namespace

// Takes x, the top y and then pairs of font and text. It walks the pairs with c as the running y
// and returns the y of the closing picture, which the caller uses to tell when everything has
// scrolled past.
RValue& tsl_Script_scr_drawcredits(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_drawcredits");
    const double x = kit::ArgReal(argc, args, 0);
    const double w = View(self, other, 2) - 200, h = View(self, other, 3);
    const bool epilogue = kit::Equal(room.Real(self), rm::rm_credits);
    double c = kit::ArgReal(argc, args, 1);
    trace.Line(2);
    // Arguments 0 and 1 are the position, so pairs start at 2; testing i + 1 leaves out a last
    // font that has no text.
    for (int i = 2; i + 1 < argc; i += 2) {
        const RValue* text = &kit::Arg(argc, args, i + 1);
        const char* s = RValue_StringPtr(text);
        // The null test has to come first, because a string_view cannot be built from a null
        // pointer.
        if (s != nullptr && std::string_view(s) == kEpilogue) {
            if (!epilogue) break;
            // The marker itself is not drawn. In the ending room i moves on to the pair behind it,
            // so that pair's font and text are used; in other rooms the column stops here.
            i += 2;
            // A marker closing the list has no pair after it to take.
            if (i + 1 >= argc) break;
            text = &kit::Arg(argc, args, i + 1);
        }
        // The font is set for rows outside the screen too, because string_height_ext measures with
        // the current font.
        draw_set_font.Do(self, other, {kit::Value::Copy(kit::Arg(argc, args, i)).Arg()});
        const kit::Value lines = kit::Call(string_hash_to_newline, self, other, {kit::Value::Copy(*text).Arg()});
        // Skips only the drawing of rows well outside the view. With a view height of 270, a row
        // is drawn while c lies between -250 and 320; the upper margin leaves room for tall
        // wrapped rows that start above the screen.
        if (c > -250 && c < h + 50) {
            kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other,
                            {Real(x), Real(c), kit::Value::Copy(*text).Arg(), Real(kGreyLine), Real(w)});
            draw_text_ext.Do(self, other, {Real(x), Real(c), lines.Arg(), Real(-1), Real(w)});
        }
        // Added for skipped rows as well, or the column would jump and the returned end would be
        // wrong as rows leave the view.
        c += string_height_ext.Real(self, other, {lines.Arg(), Real(-1), Real(w)});
    }
    trace.Line(3);
    draw_sprite.Do(self, other, {Real(spr::spr_logo), Real(0), Real(x), Real(c + 270)});
    return kit::Return(result, c + 270);
}

void tsl_Object_o_credits_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_credits_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_credits_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_credits_Create_0");
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    // Starts the column 300 lower than the instance was placed, so that it scrolls in.
    y_.Set(self, y_.Real(self) + 300);
    const kit::Value name = kit::Call(audio_get_name, self, other, {Global(track1).Arg()});
    if (name.Text() != "a_credits")
        kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(snd::a_credits), Real(snd::a_credits)});
    length_.Set(self, 1000);
    // Top alignment makes rows grow downwards from c. Draw sets no vertical alignment of its own
    // and relies on this.
    draw_set_valign.Do(self, other, {Real(0)});
}

void tsl_Object_o_credits_Step_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_credits_Step_0");
    if (Key(self, other, Pause, 1)) {
        instance_destroy.Do(self, other, {});
        return;
    }
    trace.Line(2);
    // length is the y of the closing picture. With a column 2000 high and y at 300 it is 300 +
    // 2000 + 270 = 2570, which takes about 4280 steps at 0.6 each to fall below 0.
    if (length_.Real(self) < 0) instance_destroy.Do(self, other, {});
    const bool fast = Key(self, other, Confirm, 0) || Key(self, other, Down, 0);
    y_.Set(self, y_.Real(self) - (fast ? 3.5 : 0.6));
}

void tsl_Object_o_credits_Draw_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_credits_Draw_0");
    const double mid = View(self, other, 2) / 2;
    const double y = y_.Real(self);
    draw_sprite.Do(self, other, {Real(spr::spr_panel), Real(0), Real(mid), Real(y - 100)});
    draw_set_halign.Do(self, other, {Real(1)});
    trace.Line(3);
    // The column's pairs, the epilogue's final time last.
    std::vector<kit::Value> values;
    // Room for the two coordinates and for every table line plus the four pairs added below, two
    // values each.
    values.reserve(2 + 2 * (std::size(kLines) + 4));
    values.emplace_back(mid);
    // Whole pixels for the text, so a y of 299.4 draws at 299 while y itself keeps its fraction
    // for the next step.
    values.emplace_back(std::floor(y));
    auto pair = [&](int font, kit::Value text) {
        values.emplace_back(double(font));
        values.push_back(std::move(text));
    };
    for (const Line& l : kLines) pair(l.font, kit::Value::Take(kit::Str(l.text)));
    // These four pairs follow the table's last entry, the epilogue marker, so scr_drawcredits
    // reaches them only in the ending room. New credit lines belong before the marker.
    pair(0, kit::Value::Take(kit::Str("#")));
    pair(0, Global(l_yourfinaltime));
    pair(0, kit::Value::Take(kit::Str("#")));
    pair(2, kit::CallScript(tsl_Script_scr_numbertotimer, self, other, {Global(globaltime).Arg()}));
    std::vector<RValue*> pointers;
    // The pointers refer to elements inside values, so they are gathered only after the last pair
    // has been added; growing the vector later could leave them dangling.
    for (kit::Value& v : values) pointers.push_back(v.Ptr());
    RValue out;
    tsl_Script_scr_drawcredits(self, other, out, int(pointers.size()), pointers.data());
    length_.Set(self, kit::Value::Take(std::move(out)));
    trace.Line(4);
    draw_set_font.Do(self, other, {Real(fnt::fnt_title)});
    draw_set_halign.Do(self, other, {Real(0)});
    const kit::Value pauseKey = kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(Pause), Real(-1)});
    const kit::Value confirmKey = kit::CallScript(tsl_Script_scr_assignedkey, self, other, {Real(Confirm), Real(-1)});
    const kit::Value hint = kit::CallScript(tsl_Script_scr_stringtogether, self, other,
                                            {Global(l_creditscontrol).Arg(), pauseKey.Arg(), confirmKey.Arg()});
    // The hint stays at a fixed place while the column scrolls. The outline goes first so that the
    // text lies on top of it, and left alignment was restored above because the column is centred.
    kit::CallScript(tsl_Script_scr_drawtxtoutline, self, other, {Real(10), Real(14), hint.Arg(), Real(kGreyHint)});
    draw_text.Do(self, other, {Real(10), Real(14), kit::Call(string_hash_to_newline, self, other, {hint.Arg()}).Arg()});
}

void tsl_Object_o_credits_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_credits_Destroy_0");
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    // Outside the ending room the credits were opened from the options, so that menu is created
    // again and the menu music requested.
    if (!kit::Equal(room.Real(self), rm::rm_credits)) {
        kit::CallScript(tsl_Script_instance_create, self, other, {Real(0), Real(0), Real(obj::o_options)});
        kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
        kit::CallScript(tsl_Script_scr_changesoundtrackset, self, other, {Real(snd::a_menu), Real(snd::a_menu)});
        return;
    }
    // Must be stored before the transition is created, because the next call reads the global back
    // as the transition's target.
    kit::Put(saveroom.Global(), rm::Beginning_WarpRoom);
    kit::CallScript(tsl_Script_scr_createwithtarget, self, other,
                    {Real(obj::o_transition), Global(saveroom).Arg(), Real(1), Real(0)});
    kit::Put(savex.Global(), 185);
    kit::Put(savey.Global(), 265);
}
