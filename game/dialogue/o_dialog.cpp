// The speech box o_dialog: a panel above the speaker of each page with a tail
// pointing at them. It freezes the hero while it is open, rises and fades in
// at every page, turns pages on confirm, cancel or down released (or pause
// held), and on closing hands the controls back and may start a room change.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Dialogue.h"
#include "game/kit/Value.h"

namespace {

const kit::Builtin instance_exists("instance_exists");
const kit::Builtin instance_destroy("instance_destroy");
const kit::Builtin random_range("random_range");
const kit::Builtin round_("round");
const kit::Builtin string_hash_to_newline("string_hash_to_newline");
const kit::Builtin string_height_ext("string_height_ext");
const kit::Builtin draw_set_font("draw_set_font");
const kit::Builtin draw_set_colour("draw_set_colour");
const kit::Builtin draw_set_alpha("draw_set_alpha");
const kit::Builtin draw_set_halign("draw_set_halign");
const kit::Builtin draw_set_valign("draw_set_valign");
const kit::Builtin draw_rectangle("draw_rectangle");
const kit::Builtin draw_sprite_ext("draw_sprite_ext");
const kit::Builtin draw_text_ext("draw_text_ext");

// Its own variables.
const kit::Var dialog("dialog");
const kit::Var dialogid("dialogid");
const kit::Var talker("talker");
const kit::Var altx("altx");
const kit::Var alty("alty");
const kit::Var gotoroom("gotoroom");
const kit::Var timealive("timealive");
const kit::Var yoffset("yoffset");
const kit::Var alph("alph");
const kit::Var alphinc("alphinc");
const kit::Var wdt("wdt");
const kit::Var offset("offset");
const kit::Var arrowoffsetx("arrowoffsetx");
// Built-in variables.
const kit::Var x_("x");
const kit::Var y_("y");
const kit::Var xstart("xstart");
const kit::Var ystart("ystart");
const kit::Var visible("visible");
const kit::Var alarm("alarm");
const kit::Var sprite_index("sprite_index");
const kit::Var image_index("image_index");
// Other objects' and the globals.
const kit::Var controlable("controlable");
const kit::Var stepssincestart("stepssincestart");
const kit::Var s_("s");
const kit::Var eschold("eschold");
const kit::Var interactable("interactable");
const kit::Var setting("setting");
const kit::Var permadeath("permadeath");

using kit::Real;

constexpr int kSpeechSound = 21;
constexpr int kConfirm = 7, kCancel = 8, kDown = 3, kPause = 9;
constexpr int kHeld = 0, kReleased = 2;
constexpr int kFontOptionDyslexic = 6;

double ViewGet(CInstance* self, CInstance* other, int property)
{
    return kit::ScriptReal(tsl_Script___view_get, self, other, {Real(property), Real(0)});
}
bool Key(CInstance* self, CInstance* other, int action, int mode)
{
    return kit::Truth(kit::ScriptReal(tsl_Script_scr_keycheck, self, other, {Real(action), Real(mode), Real(0)}));
}
bool AnyKey(CInstance* self, CInstance* other, int mode)
{
    return Key(self, other, kConfirm, mode) || Key(self, other, kCancel, mode) || Key(self, other, kDown, mode);
}
double FontOption() { return kit::RealAt(setting.Global(), 1, 2); }

// The text font of the settings' font option: Mandrill Bold, Mandrill
// Regular (the default), Arial, OpenDyslexic.
void SetTextFont(CInstance* self, CInstance* other)
{
    const double option = FontOption();
    int font = 2;
    if (kit::Equal(option, 3))
        font = 0;
    else if (kit::Equal(option, 5))
        font = 1;
    else if (kit::Equal(option, kFontOptionDyslexic))
        font = 5;
    draw_set_font.Do(self, other, {Real(font)});
}

void Speak(CInstance* self, CInstance* other, double low, double high)
{
    const double pitch = random_range.Real(self, other, {Real(low), Real(high)});
    kit::CallScript(tsl_Script_scr_sound, self, other, {Real(kSpeechSound), Real(pitch), Real(0.7)});
}

double Alarm0(CInstance* self)
{
    RValue out;
    Variable_GetValue(self, alarm.Id(), 0, &out);
    const double v = RValue_ToReal(&out);
    RValue_Free(&out);
    return v;
}
void SetAlarm0(CInstance* self, double steps)
{
    RValue v = RValue_Real(steps);
    Variable_SetValue(self, alarm.Id(), 0, &v);
}

// The page shown, as drawn: "#" breaks its lines.
kit::Value PageText(CInstance* self, CInstance* other)
{
    const int page = int(dialogid.Real(self));
    const RValue* table = dialog.On(self);
    kit::Value text;
    if (table != nullptr && table->Kind() == RValueKind::Array && table->pRefArray != nullptr &&
        page >= 0 && page < table->pRefArray->m_rowCount && table->pRefArray->m_pRows[page].m_length > 0)
        text = kit::Value::Copy(table->pRefArray->m_pRows[page].m_pItems[0]);
    else
        text = kit::Value::Take(kit::Str(""));
    return kit::Call(string_hash_to_newline, self, other, {text.Arg()});
}
double PageHeight(CInstance* self, CInstance* other)
{
    kit::Value page = PageText(self, other);
    return string_height_ext.Real(self, other, {page.Arg(), offset.Get(self).Arg(), wdt.Get(self).Arg()});
}

// How far the page's text stands above the panel's top line: the text is
// drawn from the panel's top down, but the dyslexic font 8 pixels higher.
double TextOverhang() { return kit::Equal(FontOption(), kFontOptionDyslexic) ? 8 : 0; }

// Moves the box away from the view's edges by 100 pixels; the tail stays at the speaker.
void Nudge(CInstance* self, CInstance* other)
{
    const double vx = ViewGet(self, other, 0), vw = ViewGet(self, other, 2);
    if (x_.Real(self) - vx < 130) {
        x_.Set(self, x_.Real(self) + 100);
        arrowoffsetx.Set(self, arrowoffsetx.Real(self) - 100);
    }
    if (x_.Real(self) - vx > vw - 130) {
        x_.Set(self, x_.Real(self) - 100);
        arrowoffsetx.Set(self, arrowoffsetx.Real(self) + 100);
    }
}

void MoveTo(CInstance* self, const kit::Var& ax, const kit::Var& ay)
{
    x_.Set(self, ax.Get(self));
    y_.Set(self, ay.Get(self));
    arrowoffsetx.Set(self, 0);
}

}  // namespace

void tsl_Object_o_dialog_PreCreate_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dialog_PreCreate_0");
    Direct_EventInherited(self, other);
}

void tsl_Object_o_dialog_Create_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dialog_Create_0");
    dialogid.Set(self, 0);
    alph.Set(self, 1);
    alphinc.Set(self, -1);
    controlable.SetOn(obj::o_hero, 0);
    yoffset.Set(self, 5);
    timealive.Set(self, 0);
    arrowoffsetx.Set(self, 0);
    wdt.Set(self, 250);
    offset.Set(self, kit::Equal(FontOption(), kFontOptionDyslexic) ? 32 : 30);
    Speak(self, other, 0.65, 0.8);
    Nudge(self, other);
    SetAlarm0(self, 1);
    talker.Set(self, 1);
    gotoroom.Set(self, -1);
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
}

// Placement: at the speaker of the page, kept inside the view.
void tsl_Object_o_dialog_Alarm_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dialog_Alarm_0");
    if (kit::Truth(RValue_ToReal(permadeath.Global()))) instance_destroy.Do(self, other, {});
    SetTextFont(self, other);
    const bool changes = kit::Equal(kit::RealAt(dialog.On(self), int(dialogid.Real(self)), 1), 1);
    const bool hero = kit::Equal(talker.Real(self), 2);
    if (changes ? !hero : hero) {
        MoveTo(self, altx, alty);
        talker.Set(self, 2);
    } else {
        MoveTo(self, xstart, ystart);
        talker.Set(self, 1);
    }
    const double h = PageHeight(self, other);
    const double vy = ViewGet(self, other, 1);
    // Kept inside the view: the box's highest pixel, as it will stand once it
    // has risen, at least 4 pixels below the view's top. That pixel is the top
    // line, 16 pixels above y - h, or the first line of text where the text
    // stands out above the panel, and the box still rises by yoffset after
    // this placement; a test of y - h alone let a speaker above the view cut
    // the box off at the top edge.
    const double top = y_.Real(self) - h - 16 - TextOverhang() - yoffset.Real(self);
    if (top < vy + 4) y_.Set(self, y_.Real(self) + (vy + 4 - top));
    Nudge(self, other);
    visible.Set(self, 1);
}

void tsl_Object_o_dialog_Step_2(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dialog_Step_2");
    const DialogKeys keys{AnyKey(self, other, kHeld), AnyKey(self, other, kReleased), Key(self, other, kPause, kHeld)};
    Dialog_EndStep(self, other, keys);
}

void Dialog_EndStep(CInstance* self, CInstance* other, const DialogKeys& keys)
{
    timealive.Set(self, timealive.Real(self) + 1);
    const bool firstPage = kit::Equal(dialogid.Real(self), 0);
    const bool mayAct =
        !firstPage || (timealive.Real(self) >= 10 &&
                       !kit::Truth(instance_exists.Real(self, other, {Real(obj::o_transition)})));
    controlable.SetOn(obj::o_hero, 0);
    if (!mayAct) return;
    if (keys.held) {
        if (kit::Equal(yoffset.Real(self), 0)) {
            yoffset.Set(self, 5);
            y_.Set(self, y_.Real(self) + 5);
            alph.Set(self, 1);
            alphinc.Set(self, -1);
        }
        if (kit::Equal(yoffset.Real(self), 4)) {
            yoffset.Set(self, 5);
            y_.Set(self, y_.Real(self) + 1);
            alph.Set(self, 1);
            alphinc.Set(self, -1);
        }
    }
    if (keys.released || (keys.pauseHeld && kit::Equal(Alarm0(self), -1))) {
        if (dialogid.Real(self) < kit::Height(dialog.On(self)) - 1) {
            dialogid.Set(self, dialogid.Real(self) + 1);
            Speak(self, other, 0.65, 0.8);
            visible.Set(self, 0);
            SetAlarm0(self, 1);
        } else {
            Speak(self, other, 1.2, 1.3);
            if (kit::Truth(instance_exists.Real(self, other, {Real(obj::o_teleport)}))) {
                RValue thirty = RValue_Real(30);
                Variable_SetValueOnTargets(obj::o_teleport, alarm.Id(), 0, &thirty);
                interactable.SetOn(obj::o_teleport, 0);
            }
            instance_destroy.Do(self, other, {});
        }
    }
}

void tsl_Object_o_dialog_Draw_73(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dialog_Draw_73");
    SetTextFont(self, other);
    const double fy = kit::Equal(FontOption(), kFontOptionDyslexic) ? -8 : 0;
    if (yoffset.Real(self) > 0) {
        y_.Set(self, y_.Real(self) - 1);
        yoffset.Set(self, yoffset.Real(self) - 1);
    }
    const double a = AnyKey(self, other, kHeld) ? 1 : 1 - 0.2 * yoffset.Real(self);
    const double h = PageHeight(self, other);
    alph.Set(self, alph.Real(self) + 0.1 * alphinc.Real(self));
    if (alph.Real(self) >= 1 || kit::Equal(alph.Real(self), 1)) {
        alph.Set(self, 1);
        alphinc.Set(self, -1);
    }
    if (alph.Real(self) <= -1 || kit::Equal(alph.Real(self), -1)) {
        alph.Set(self, -1);
        alphinc.Set(self, 1);
    }
    const double x = x_.Real(self), y = y_.Real(self);
    const double background = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
    draw_set_colour.Do(self, other, {Real(0)});
    draw_set_alpha.Do(self, other, {Real(a)});
    draw_rectangle.Do(self, other, {Real(x - 150), Real(y - h - 16), Real(x + 150), Real(y - h - 15), Real(0)});
    draw_set_colour.Do(self, other, {Real(background)});
    draw_set_alpha.Do(self, other, {Real(0.8 * a)});
    draw_rectangle.Do(self, other, {Real(x - 150), Real(y - 14 - h), Real(x + 150), Real(y - 14), Real(0)});
    draw_set_colour.Do(self, other, {Real(0)});
    draw_set_alpha.Do(self, other, {Real(a)});
    draw_rectangle.Do(self, other, {Real(x - 150), Real(y - 13), Real(x + 150), Real(y - 12), Real(0)});
    const double tailX = x + arrowoffsetx.Real(self);
    draw_sprite_ext.Do(self, other, {Real(spr::spr_speechtail), Real(0), Real(tailX), Real(y), Real(1), Real(1),
                                     Real(0), Real(background), Real(1)});
    const double lit = alph.Real(self) >= 0 ? alph.Real(self) : 0;
    draw_sprite_ext.Do(self, other, {Real(spr::spr_speechtail), Real(1), Real(tailX), Real(y), Real(1), Real(1),
                                     Real(0), Real(background), Real(lit)});
    // The text fills the panel from its top line down. Centred on the panel's
    // middle, text is moved up by half its lines times the separation, which
    // is more than half the panel wherever the separation exceeds the font's
    // line height: the first line then ran through the top line.
    draw_set_halign.Do(self, other, {Real(0)});
    draw_set_valign.Do(self, other, {Real(0)});
    kit::Value page = PageText(self, other);
    const double w = wdt.Real(self), sep = offset.Real(self);
    draw_set_alpha.Do(self, other, {Real(0.2 * a)});
    draw_text_ext.Do(self, other, {Real(round_.Real(self, other, {Real(x - w / 2 + 2)})),
                                   Real(round_.Real(self, other, {Real(y - h - 14 + fy)})), page.Arg(), Real(sep),
                                   Real(w)});
    draw_set_alpha.Do(self, other, {Real(a)});
    draw_text_ext.Do(self, other, {Real(round_.Real(self, other, {Real(x - w / 2)})),
                                   Real(round_.Real(self, other, {Real(y - h - 16 + fy)})), page.Arg(), Real(sep),
                                   Real(w)});
    draw_set_halign.Do(self, other, {Real(0)});
    draw_set_valign.Do(self, other, {Real(0)});
    if (kit::Truth(instance_exists.Real(self, other, {Real(obj::o_hero)}))) {
        kit::Value set = s_.Of(obj::o_hero);
        sprite_index.SetOn(obj::o_hero, kit::RealAt(set.Ptr(), 0, 0));
        image_index.SetOn(obj::o_hero, 0);
    }
    draw_set_alpha.Do(self, other, {Real(1)});
}

void tsl_Object_o_dialog_Destroy_0(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Object_o_dialog_Destroy_0");
    controlable.SetOn(obj::o_hero, 1);
    eschold.SetOn(obj::o_hevendor, 99);
    stepssincestart.SetOn(obj::o_hero, 0);
    kit::CallScript(tsl_Script_scr_inputclear, self, other, {});
    const double room = gotoroom.Real(self);
    if (!kit::Equal(room, -1))
        kit::CallScript(tsl_Script_scr_createwithtarget, self, other,
                        {Real(obj::o_transition), Real(room), Real(1), Real(0)});
}
