// The controller's initialisation scripts: the settings table, the particle
// systems and types, the story flags, the best-time table and the fixed ship
// and character tables.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/dialogue/Language.h"
#include "game/kit/Value.h"

#include <string>

namespace {

const kit::Builtin audio_master_gain("audio_master_gain");
const kit::Builtin part_system_create("part_system_create");
const kit::Builtin part_system_depth("part_system_depth");
const kit::Builtin part_type_create("part_type_create");
const kit::Builtin part_type_sprite("part_type_sprite");
const kit::Builtin part_type_size("part_type_size");
const kit::Builtin part_type_scale("part_type_scale");
const kit::Builtin part_type_colour1("part_type_colour1");
const kit::Builtin part_type_colour2("part_type_colour2");
const kit::Builtin part_type_colour3("part_type_colour3");
const kit::Builtin part_type_alpha2("part_type_alpha2");
const kit::Builtin part_type_alpha3("part_type_alpha3");
const kit::Builtin part_type_speed("part_type_speed");
const kit::Builtin part_type_direction("part_type_direction");
const kit::Builtin part_type_gravity("part_type_gravity");
const kit::Builtin part_type_orientation("part_type_orientation");
const kit::Builtin part_type_blend("part_type_blend");
const kit::Builtin part_type_life("part_type_life");

// These tables and ids are written through Global(), so what the scripts below fill belongs to the
// game and not to the instance passed as self. setting, hiscore, ss and charray are indexed by row
// and column, flag by one index.
const kit::Var setting("setting");
const kit::Var flag("flag");
const kit::Var hiscore("hiscore");
const kit::Var ss("ss");
const kit::Var charray("charray");
const kit::Var room_last("room_last");
const kit::Var Sname("Sname");
const kit::Var Bname("Bname");
const kit::Var particle1("particle1");
const kit::Var particle2("particle2");
const kit::Var particle3("particle3");
const kit::Var particle4("particle4");
const kit::Var particlejump("particlejump");
const kit::Var particlejumpl("particlejumpl");
const kit::Var particlejumpr("particlejumpr");

using kit::Real;

// A language text as it is now (a copy is taken).
kit::Value Text(const kit::Var& v) { return kit::Value::Copy(*v.Global()); }

// Writes one row of the settings table.
void SettingRow(int row, kit::Value name, kit::Value description, int value, std::initializer_list<const char*> labels,
                std::initializer_list<const kit::Var*> labelTexts = {})
{
    // Row layout: column 0 is the name, 1 the description, 2 the current choice, and the labels
    // start at 3. With five labels the highest column is 2 + 5 = 7; with none it is 2, the choice
    // itself.
    RValue* table = setting.Global();
    // The row's last cell first: the row is made at its full length at once
    // rather than grown a cell at a time.
    kit::At(table, row, 2 + int(labelTexts.size() + labels.size()));
    kit::Put(kit::At(table, row, 0), std::move(name));
    kit::Put(kit::At(table, row, 1), std::move(description));
    // The choice is stored as the column of the chosen label, not as a count from zero. In row 1,
    // a value of 4 points at "Mandrill Regular", the second label.
    kit::Put(kit::At(table, row, 2), value);
    int col = 3;
    // Translated labels come before fixed ones and col runs on through both loops, so a row given
    // both kinds would have its translated labels in the lower columns.
    for (const kit::Var* t : labelTexts)
        kit::Put(kit::At(table, row, col++), Text(*t));
    for (const char* l : labels)
        kit::Put(kit::At(table, row, col++), l);
}

// A fresh string goes in with Take because nothing else refers to it; Text uses Copy because the
// language variable keeps its own value.
kit::Value Literal(const char* text) { return kit::Value::Take(kit::Str(text)); }
kit::Value OffLabel(const char* percent)
{
    // Builds, for example, "0% (" + the current word for off + ")". The word is copied into a
    // std::string while the temporary Value that holds it still exists, and the joined string
    // lasts until Literal has returned.
    return Literal((std::string(percent) + " (" + std::string(Text(lang::l_off).Text()) + ")").c_str());
}

}  // namespace

// Fills rows 0 to 23 with their defaults, runs the load script over the finished table, then
// applies the master gain. The labels are copies of the language texts, so a later change of
// language shows in the table only after the rows are written again.
RValue& tsl_Script_controller_init_settings(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_init_settings");
    kit::Return(result, 0);
    using namespace lang;
    // Rows with this single label have nothing to choose between: their value is 3, the column of
    // the label itself.
    const char* action = ">>>";
    SettingRow(0, Text(l_s0), Text(l_sd0), 3, {}, {&l_top, &l_bottom, &l_belowmiddle, &l_timeroff, &l_alloff});
    SettingRow(1, Text(l_s1), Text(l_sd1), 4, {"Mandrill Bold", "Mandrill Regular", "Arial", "OpenDyslexic"});
    SettingRow(2, Text(l_s2), Text(l_sd2), 3, {}, {&l_defaultcolors, &l_bitlighter, &l_alwayswhite, &l_nobackground});
    SettingRow(3, Text(l_s3), Text(l_sd3), 4, {"x1 (640x360)", "x2 (1280x720)"});
    // The third label is a language text and has to follow two fixed ones, an order SettingRow
    // cannot give, so it is put in column 5 by hand. The default of 4 is the x2 size.
    kit::Put(kit::At(setting.Global(), 3, 5), Text(l_fullscreen));
    SettingRow(4, Text(l_s4), Text(l_sd4), 3, {}, {&l_off, &l_on});
    SettingRow(5, Text(l_s5), Text(l_sd5), 8, {"0%", "20%", "40%", "60%", "80%", "100%"});
    // The default of 8 lies one column past the five labels written here, which end at 7. It
    // becomes valid once the block below has moved "100%" into column 8.
    SettingRow(6, Text(l_s6), Text(l_sd6), 8, {"20%", "40%", "60%", "80%", "100%"});
    // The lowest label carries the language's word for off; the others move up one.
    {
        RValue* t = setting.Global();
        // Runs from the top down so that each label is copied before its own cell is overwritten:
        // 7 goes to 8 first and 3 to 4 last. Going upwards would spread "20%" over the whole row.
        for (int c = 8; c >= 4; --c)
            kit::Put(kit::At(t, 6, c), kit::Value::Copy(*kit::At(t, 6, c - 1)));
        kit::Put(kit::At(t, 6, 3), OffLabel("0%"));
    }
    SettingRow(7, Text(l_s7), Text(l_sd7), 3, {}, {&l_off, &l_on});
    SettingRow(8, Text(l_s8), Text(l_sd8), 6, {"40%", "60%", "80%"});
    // Here the word for off belongs to the highest percentage, in column 6, which is also the
    // default.
    kit::Put(kit::At(setting.Global(), 8, 6), OffLabel("100%"));
    SettingRow(9, Text(l_s9), Text(l_sd9), 3, {action});
    // No labels are passed, so SettingRow makes only columns 0 to 2 and the block below adds 3 to
    // 8. The default of 6 then stands for "60%".
    SettingRow(10, Text(l_s10), Text(l_sd10), 6, {});
    {
        RValue* t = setting.Global();
        kit::Put(kit::At(t, 10, 3), OffLabel("0%"));
        int c = 4;
        for (const char* l : {"20%", "40%", "60%", "80%", "100%"})
            kit::Put(kit::At(t, 10, c++), l);
    }
    SettingRow(11, Text(l_s11), Text(l_sd11), 3, {}, {&l_off, &l_on});
    SettingRow(12, Text(l_s12), Text(l_sd12), 3, {action});
    SettingRow(13, Text(l_s13), Text(l_sd13), 4, {}, {&l_off, &l_on});
    SettingRow(14, Text(l_s14), Text(l_sd14), 3, {action});
    SettingRow(15, Text(l_s15), Text(l_sd15), 3, {}, {&l_off, &l_onwarning});
    SettingRow(16, Text(l_s16), Text(l_sd16), 3, {action});
    SettingRow(17, Text(l_s17), Text(l_sd17), 3, {action});
    SettingRow(18, Text(l_s18), Text(l_sd18), 3, {action});
    SettingRow(19, Text(l_s19), Text(l_sd19), 3, {action});
    SettingRow(20, Text(l_s20), Text(l_sd20), 3, {action});
    SettingRow(21, Text(l_s21), Text(l_sd21), 4, {}, {&l_off, &l_on});
    // Name and description are fixed English texts here, not language variables; only the two
    // labels are translated.
    SettingRow(22, Literal("V-Sync"), Literal("Disable as final resort if the game is running slowly."), 4, {},
               {&l_off, &l_on});
    SettingRow(23, Text(l_language), Text(l_sd23), 3, {action});

    // The whole table must exist before this call, and the gain is read after it so that a choice
    // it stores in row 5 is the one that gets applied.
    kit::CallScript(tsl_Script_scr_loadsettings, self, other, {});
    const double master = kit::RealAt(setting.Global(), 5, 2);
    // Turns the label column into a gain: column 3 ("0%") gives 0, column 5 ("40%") gives 0.4 and
    // column 8 ("100%") gives 1. Adding or removing a label in row 5 would break this sum.
    audio_master_gain.Do(self, other, {Real((master - 3) * 0.2)});
    return result;
}

RValue& tsl_Script_controller_init_flags(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_init_flags");
    kit::Return(result, 0);
    // The upper bound is included, so 22 flags are cleared, 0 to 21. A new flag needs this bound
    // raised to start at 0.
    for (int i = 0; i <= 21; ++i)
        kit::Put(kit::At(flag.Global(), i), 0);
    return result;
}

// Works in two passes over four columns a row: every row below room_last gets -2, then the level
// rows are overwritten with -1. The order matters, since the first pass would wipe the marks of
// the second. Row 16 ends as -1, row 17 stays at -2.
RValue& tsl_Script_controller_init_highscores(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_init_highscores");
    kit::Return(result, 0);
    // The last room's own row is left out: the pass stops one short of it.
    const int last = int(room_last.Real(self));
    // The global's cell stays where it is made: it is looked up once.
    RValue* const table = hiscore.Global();
    // Each row is written from its last cell back, so that it is made at its
    // full length at once; the last row first makes the table of rows at once.
    for (int i = last - 1; i >= 0; --i)
        for (int m = 3; m >= 0; --m)
            kit::Put(kit::At(table, i, m), -2);
    // These are row numbers in the same table, written as plain numbers, so they must be kept in
    // step by hand if the rooms are reordered.
    static constexpr int kLevels[] = {11, 12, 13, 14, 15, 16, 22, 23, 24, 25, 26, 27, 32, 33, 34, 35, 36, 37,
                                      38, 39, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58};
    // Checks only how many entries there are; a wrong or repeated number would still compile.
    static_assert(sizeof kLevels / sizeof kLevels[0] == 36, "the game has 36 levels");
    for (int m = 0; m <= 3; ++m)
        for (int r : kLevels)
            kit::Put(kit::At(table, r, m), -1);
    return result;
}

// Fills two independent tables: ss, a row for each ship with its name, targets and levels, and
// charray, a row for each character. Ship rows differ in length, because the levels come last.
RValue& tsl_Script_controller_init_metadata(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_init_metadata");
    kit::Return(result, 0);
    struct Ship
    {
        const char* name;
        // For the first ship, 158 seconds times 1.1 is 173.8, which rounds up to 175; times 1.5 is
        // 237, giving 240; times 2.5 is exactly 395.
        double targets[3];
        // The list only refers to its elements and does not own them, so a Ship must not be kept
        // beyond this function.
        std::initializer_list<int> levels;
    };
    // Each ship's targets come from its levels' recordings on Contact: the
    // steps each plays until its level is complete, added up over the ship,
    // at 30 steps a second (158, 175, 216 and 220 seconds), times 1.1, 1.5
    // and 2.5, each rounded up to 5 seconds. A run as tight as the recordings
    // earns every crown; one with a slip or two in each level the last.
    const Ship ships[] = {
        {"Rerevaded", {175, 240, 395}, {rm::Ferrum, rm::Cuprum, rm::Neon, rm::Argon, rm::Helium, rm::Xenon}},
        {"Dezori", {195, 265, 440}, {rm::Akari, rm::Hikari, rm::Kaze, rm::Mizu, rm::Tsuki, rm::Hoshi}},
        {"Dazezid",
         {240, 325, 540},
         {rm::Canis, rm::Gloria, rm::Gladio, rm::Vectis, rm::Lupus, rm::Aquila, rm::Draco, rm::Corvus}},
        {"RaviDodOV",
         {245, 330, 550},
         {rm::Magna, rm::Epica, rm::Tarde, rm::Orbis, rm::Dolor, rm::Ultima, rm::FinalBoss}},
    };
    int row = 0;
    for (const Ship& s : ships) {
        // The row's last cell first, so that the row is made at its full length at once.
        kit::At(ss.Global(), row, 3 + int(s.levels.size()));
        kit::Put(kit::At(ss.Global(), row, 0), s.name);
        for (int t = 0; t < 3; ++t)
            kit::Put(kit::At(ss.Global(), row, 1 + t), s.targets[t]);
        // Columns 1 to 3 hold the targets, so levels start at 4. A ship with six levels ends at
        // column 9, matching the 3 + 6 used to size the row.
        int col = 4;
        for (int level : s.levels)
            kit::Put(kit::At(ss.Global(), row, col++), level);
        ++row;
    }
    struct Character
    {
        // A pointer to the language variable, so that the name is read when the row is written.
        const kit::Var* name;
        int sprites[5];
    };
    const Character characters[] = {
        {&lang::l_character0, {0, 1, 5, 3, 4}},      {&lang::l_character1, {6, 7, 9, 10, 11}},
        {&lang::l_character2, {12, 14, 13, 15, 16}}, {&lang::l_character3, {49, 50, 52, 53, 54}},
        {&lang::l_character4, {55, 58, 59, 56, 57}},
    };
    row = 0;
    for (const Character& c : characters) {
        kit::At(charray.Global(), row, 6);
        // Only the first character starts with 1 in column 0; the others start with 0. The name
        // follows in column 1 and the five sprites in 2 to 6.
        kit::Put(kit::At(charray.Global(), row, 0), row == 0 ? 1 : 0);
        kit::Put(kit::At(charray.Global(), row, 1), Text(*c.name));
        for (int k = 0; k < 5; ++k)
            kit::Put(kit::At(charray.Global(), row, 2 + k), c.sprites[k]);
        ++row;
    }
    return result;
}

RValue& tsl_Script_controller_init_particles(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_controller_init_particles");
    kit::Return(result, 0);
    // Lets the settings below be written as plain numbers. The arguments of Do are a braced list
    // whose length is fixed when compiling, hence one case for each count. Only two to six
    // arguments are passed on; any other count makes no call.
    auto call = [&](const kit::Builtin& b, std::initializer_list<double> args) {
        RValue values[8];
        int n = 0;
        for (double d : args)
            values[n++] = Real(d);
        switch (n) {
        case 2: b.Do(self, other, {values[0], values[1]}); break;
        case 3: b.Do(self, other, {values[0], values[1], values[2]}); break;
        case 4: b.Do(self, other, {values[0], values[1], values[2], values[3]}); break;
        case 5: b.Do(self, other, {values[0], values[1], values[2], values[3], values[4]}); break;
        case 6: b.Do(self, other, {values[0], values[1], values[2], values[3], values[4], values[5]}); break;
        default: break;
        }
    };
    // Creates a type, stores its id in the global and returns the same id as a number. The calls
    // after each make configure that id through t, so they must stay between it and the next make.
    auto make = [&](const kit::Var& v) {
        kit::Put(v.Global(), kit::Call(part_type_create, self, other, {}));
        return RValue_ToReal(v.Global());
    };

    kit::Put(Sname.Global(), kit::Call(part_system_create, self, other, {}));
    // Higher depths are drawn first, so this system at 100 lies behind the one created further
    // down at -2.
    call(part_system_depth, {RValue_ToReal(Sname.Global()), 100});

    double t = make(particle1);
    call(part_type_sprite, {t, spr::spr_smoke, 0, 0, 0});
    call(part_type_size, {t, 0.2, 0.25, 0, 0});
    call(part_type_scale, {t, 1, 1});
    call(part_type_colour2, {t, 0, 0});
    call(part_type_alpha2, {t, 0.8, 0});
    // Moves right at 4 to 8 pixels a step for 60 steps, covering 240 to 480 pixels. Gravity below
    // is 0, so its direction of 270 has no effect.
    call(part_type_speed, {t, 4, 8, 0, 0});
    call(part_type_direction, {t, 0, 0, 0, 0});
    call(part_type_gravity, {t, 0, 270});
    call(part_type_orientation, {t, 0, 0, 0, 0, 1});
    call(part_type_blend, {t, 0});
    call(part_type_life, {t, 60, 60});

    t = make(particle2);
    call(part_type_sprite, {t, spr::spr_puff, 0, 0, 0});
    // Starts at 0.01 and grows by 0.03 a step while standing still, reaching about 0.28 to 0.37
    // over its life of 9 to 12 steps.
    call(part_type_size, {t, 0.01, 0.01, 0.03, 0});
    call(part_type_scale, {t, 1, 1});
    call(part_type_colour1, {t, 0});
    call(part_type_alpha3, {t, 1, 0.5, 0});
    call(part_type_speed, {t, 0, 0, 0, 0});
    call(part_type_direction, {t, 0, 0, 0, 0});
    call(part_type_gravity, {t, 0, 270});
    call(part_type_orientation, {t, 0, 0, 0, 0, 1});
    call(part_type_blend, {t, 0});
    call(part_type_life, {t, 9, 12});

    t = make(particle3);
    call(part_type_sprite, {t, spr::spr_drop, 0, 0, 0});
    call(part_type_size, {t, 0.3, 0.5, 0, 0});
    call(part_type_scale, {t, 1, 1});
    call(part_type_colour1, {t, 0});
    call(part_type_alpha2, {t, 1, 0});
    call(part_type_speed, {t, 10, 10, 0, 0});
    // Falls almost straight down, 270 being down, with a wobble of 5 degrees. At 10 pixels a step
    // for 15 steps it travels about 150 pixels.
    call(part_type_direction, {t, 269, 271, 0, 5});
    call(part_type_orientation, {t, 0, 359, 1, 0, 1});
    call(part_type_blend, {t, 0});
    call(part_type_life, {t, 15, 15});

    t = make(particle4);
    call(part_type_sprite, {t, spr::spr_puff, 0, 0, 0});
    call(part_type_size, {t, 0.1, 0.1, 0, 0});
    call(part_type_scale, {t, 1, 1});
    call(part_type_colour1, {t, 0});
    call(part_type_alpha2, {t, 0.3, 0});
    call(part_type_speed, {t, 0.5, 0.5, 0, 0});
    call(part_type_direction, {t, 0, 359, 0, 0});
    // A slight upward pull. Over 40 steps it adds 1.2 pixels a step of upward speed, more than the
    // starting 0.5, so even puffs that set out downwards end up rising.
    call(part_type_gravity, {t, 0.03, 90});
    call(part_type_orientation, {t, 0, 0, 0, 0, 1});
    call(part_type_blend, {t, 0});
    call(part_type_life, {t, 40, 40});

    kit::Put(Bname.Global(), kit::Call(part_system_create, self, other, {}));
    call(part_system_depth, {RValue_ToReal(Bname.Global()), -2});

    // The dust fades to the colour of the room the game starts in, taken once.
    const double background = kit::ScriptReal(tsl_Script___background_get_colour, self, other, {});
    struct Dust
    {
        const kit::Var* type;
        double dirMin, dirMax;
    };
    // The three types differ only in their angles: the first sprays evenly about straight up, the
    // second up and to the right, the third from straight up to the left.
    for (const Dust& d : {Dust{&particlejump, 45, 135}, Dust{&particlejumpl, 0, 60}, Dust{&particlejumpr, 90, 150}}) {
        t = make(*d.type);
        call(part_type_sprite, {t, spr::spr_dust, 0, 0, 0});
        call(part_type_size, {t, 1, 1, 0, 0});
        // Stays black for the first half of its life and fades to the background colour in the
        // second, while alpha falls throughout.
        call(part_type_colour3, {t, 0, 0, background});
        call(part_type_alpha2, {t, 1, 0});
        call(part_type_speed, {t, 2, 2, 0, 0});
        call(part_type_direction, {t, d.dirMin, d.dirMax, 0, 0});
        // At a speed of 2, dust sent straight up stops after about 8 steps and then falls back
        // within its life of 15 to 20.
        call(part_type_gravity, {t, 0.25, 270});
        call(part_type_life, {t, 15, 20});
    }
    return result;
}
