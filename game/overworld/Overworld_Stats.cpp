// What the player has achieved: per ship the levels beaten and the cumulative
// time (a level beaten only on an easier difficulty counts with a penalty),
// the sums over all ships per difficulty, and the play statistics counters.
#include "game/Assets.h"
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

namespace {

// Turns the table of best times into totals on request and keeps no cache, so each call walks the
// tables again. A row of ss describes a ship, with its level rooms from column 4 on, and each room
// number picks a row of hiscore with one time per difficulty. The ship total adds penalties and
// skips rooms marked -2, while the overall totals use the plain times and count every listed room.
// The statistics counters are separate and share only the file.
const kit::Var ss("ss");
const kit::Var hiscore("hiscore");
const kit::Var stats("stats");
const kit::Var tplaymode("tplaymode");

using kit::Real;

// Takes the room first and the difficulty second. A value of -1 means not beaten on that
// difficulty.
double Best(int r, int d) { return kit::RealAt(hiscore.Global(), r, d); }

}  // namespace

RValue& tsl_Script_scr_shiptotaltime(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_shiptotaltime");
    const int ship = int(kit::ArgReal(argc, args, 0));
    const double what = kit::ArgReal(argc, args, 1);
    double total = 0, beaten = 0, penalty = 0;
    // The easier the hardest difficulty a level is beaten on, the more it adds.
    static constexpr double kPenaltySeconds[] = {120, 60, 30, 0};
    // The same penalties as above in minutes, indexed by difficulty; the two tables must stay in
    // step, since one goes into the time and the other is shown beside it.
    static constexpr double kPenaltyMinutes[] = {2, 1, 0.5, 0};
    const int length = kit::Length(ss.Global(), ship);
    for (int i = 4; i < length; ++i) {
        const int r = int(kit::RealAt(ss.Global(), ship, i));
        if (kit::Equal(Best(r, 0), -2)) continue;
        // Searches from the hardest difficulty down and counts only the first one beaten. A level
        // with 50 s on difficulty 1 and nothing harder adds 50 + 60 = 110 s, one level and 1
        // minute of penalty. A level never beaten adds nothing.
        for (int d = 3; d >= 0; --d) {
            if (kit::Equal(Best(r, d), -1)) continue;
            total += Best(r, d) + kPenaltySeconds[d];
            beaten += 1;
            penalty += kPenaltyMinutes[d];
            break;
        }
    }
    // The selector picks the sum: 0 for the time with penalties, 1 for the levels beaten, 2 for
    // the penalty minutes; other values give 0.
    if (kit::Equal(what, 0)) return kit::Return(result, total);
    if (kit::Equal(what, 1)) return kit::Return(result, beaten);
    if (kit::Equal(what, 2)) return kit::Return(result, penalty);
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_totalbeaten(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_totalbeaten");
    const double what = kit::ArgReal(argc, args, 0);
    // Entries 0 to 7 are pairs of count and time for difficulties 0 to 3, 8 and 9 are the count
    // and time of levels at their hardest beaten difficulty, and 10 is the number of levels
    // listed.
    double summary[11] = {};
    const int ships = kit::Height(ss.Global());
    for (int s = 0; s < ships; ++s) {
        const int length = kit::Length(ss.Global(), s);
        for (int i = 4; i < length; ++i) {
            const int r = int(kit::RealAt(ss.Global(), s, i));
            bool found = false;
            for (int d = 3; d >= 0; --d) {
                const double t = Best(r, d);
                // Rejects the negative markers but accepts a time within the comparison's
                // tolerance of 0.
                if (!(t >= 0 || kit::Equal(t, 0))) continue;
                // Unlike the ship total, the search goes on after the first hit, because each
                // beaten difficulty has its own pair. With 50 s on difficulty 1 and 70 s on 2,
                // both pairs grow, but entry 9 gets only the 70.
                if (!found) {
                    found = true;
                    summary[8] += 1;
                    summary[9] += t;
                }
                summary[2 * d] += 1;
                summary[2 * d + 1] += t;
            }
            summary[10] += 1;
        }
    }
    trace.Line(2);
    if (kit::Equal(what, 1))
        return kit::Return(result, kit::CallScript(tsl_Script_str_score, self, other, {Real(summary[9])}));
    if (kit::Equal(what, 0)) return kit::Return(result, summary[8]);
    if (kit::Equal(what, -1)) {
        kit::Value array;
        for (int e = 10; e >= 0; --e)
            kit::Put(kit::At(array.Ptr(), e), summary[e]);
        return kit::Return(result, std::move(array));
    }
    // Selectors 2 to 12 map to entries 0 to 10, so 6 returns entry 4, the count for difficulty 2.
    const double e = what - 2;
    for (int k = 0; k <= 10; ++k)
        if (kit::Equal(e, k)) return kit::Return(result, summary[k]);
    return kit::Return(result, 0);
}

RValue& tsl_Script_scr_statup(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_statup");
    // Set first, so the early exit below also returns a defined 0.
    kit::Return(result, 0);
    // Callers may leave the amount out to count one.
    const double amount = argc >= 2 ? kit::ArgReal(argc, args, 1) : 1;
    // A replay being played back counts nothing.
    (void)self;
    (void)other;
    if (!kit::Equal(tplaymode.Of(obj::o_hero).Real(), 0)) return result;
    // An index without an entry is passed over and nothing is counted.
    RValue* entry = kit::At(stats.Global(), int(kit::ArgReal(argc, args, 0)));
    if (entry != nullptr) kit::Put(entry, RValue_ToReal(entry) + amount);
    return result;
}
