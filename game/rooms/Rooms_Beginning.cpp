// The set-up code of the training ship: the barracks where a new game begins,
// the briefing room's tutorial course, and the warp room, whose characters
// follow the chapter and which lies in disarray once RaviDodOV is open.
#include "game/rooms/RoomSetup.h"

using namespace rooms;
using namespace lang;

namespace {

// The chapter's text of a warp room character; gone in chapter 5.
void ByChapter(CInstance* self, CInstance* other, const kit::Var& ch2, const kit::Var& ch3, const kit::Var& ch4,
               const kit::Var* ch6)
{
    // Chapters 1 and 2 share a text. In a chapter with no branch, or in 6 when ch6 is null,
    // nothing is set and the instance keeps the d it had.
    const double c = Chapter(self, other);
    if (kit::Equal(c, 2) || kit::Equal(c, 1))
        Say(self, ch2);
    else if (kit::Equal(c, 3))
        Say(self, ch3);
    else if (kit::Equal(c, 4))
        Say(self, ch4);
    else if (kit::Equal(c, 5))
        Destroy(self, other);
    else if (kit::Equal(c, 6) && ch6 != nullptr)
        Say(self, *ch6);
}

// Scenery knocked askew in chapter 5.
void Askew(CInstance* self, CInstance* other, double angle, double dx, double dy)
{
    // The amounts are added to the angle and position the instance was placed with, so this must
    // run once per instance. Since y grows downwards, a negative dy lifts it.
    if (!kit::Equal(Chapter(self, other), 5)) return;
    V().image_angle.Set(self, V().image_angle.Real(self) + angle);
    V().x.Set(self, V().x.Real(self) + dx);
    V().y.Set(self, V().y.Real(self) + dy);
}

// The figures lie side by side in row 0 of the global table.
double Stat(int i) { return kit::RealAt(V().stats.Global(), 0, i); }

}  // namespace

ROOMCC(Beginning_Barracks, 0)
{
    // With permadeath on, the door leads straight to 7, also the target of the second door in
    // Beginning_BriefingRoom, and sets an arrival point. The zero camera values leave camflickx
    // and camflicky untouched.
    if (kit::Truth(RValue_ToReal(V().permadeath.Global())))
        Arrival(self, 7, 175, 200, 0, 0);
    else
        Door(self, 6);
}
ROOMCC(Beginning_Barracks, 1) { Say(self, l_staticnoise); }
// 0 is a real function number here and gets set; -1 is the value that leaves a field alone, as
// with the subfunction in the next tooltip.
ROOMCC(Beginning_Barracks, 2) { Tooltip(self, 0, 1, l_tut1); }
ROOMCC(Beginning_Barracks, 3) { Tooltip(self, 3, -1, l_tut3); }
ROOMCC(Beginning_Barracks, 4)
{
    // Chapters below 6 share one text and the rest get the other, so unlike ByChapter this sets a
    // text in each case.
    if (Chapter(self, other) < 6)
        Say(self, l_d_barracks1);
    else
        Say(self, l_d_barracks2);
}
ROOMCC(Beginning_Barracks, 5) { Door(self, 3); }
ROOMCC(Beginning_Barracks, 6) { Tooltip(self, 3, -1, l_tut2); }

ROOMCC(Beginning_BriefingRoom, 0) { Door(self, 5); }
ROOMCC(Beginning_BriefingRoom, 1) { Door(self, 7); }
ROOMCC(Beginning_BriefingRoom, 2) { Tooltip(self, 4, -1, l_tut4); }
ROOMCC(Beginning_BriefingRoom, 3) { Tooltip(self, 5, -1, l_tut5); }
ROOMCC(Beginning_BriefingRoom, 4) { Tooltip(self, 4, -1, l_tut7); }
// Sets both numbers, while its neighbours pass -1 and keep the subfunction they had.
ROOMCC(Beginning_BriefingRoom, 5) { Tooltip(self, 3, 4, l_tut9); }
ROOMCC(Beginning_BriefingRoom, 6) { Tooltip(self, 4, -1, l_tut8); }
ROOMCC(Beginning_BriefingRoom, 7) { Tooltip(self, 5, -1, l_tut6); }
// With -1 twice, this one sets its text and nothing else.
ROOMCC(Beginning_BriefingRoom, 8) { Tooltip(self, -1, -1, l_tut10); }

ROOMCC(Beginning_WarpRoom, 0)
{
    Door(self, 28);
    // Set on top of the target; a door that only calls Door keeps the unlockflag it already had.
    V().unlockflag.Set(self, 6);
}
ROOMCC(Beginning_WarpRoom, 1) { Askew(self, other, 5, 10, 10); }
ROOMCC(Beginning_WarpRoom, 2)
{
    Door(self, 6);
    // In chapter 5 the door is turned by 25 degrees and lifted by 200, but its target stays 6.
    Askew(self, other, 25, 0, -200);
}
ROOMCC(Beginning_WarpRoom, 3) { Door(self, 10); }
ROOMCC(Beginning_WarpRoom, 4)
{
    Door(self, 19);
    V().unlockflag.Set(self, 4);
}
ROOMCC(Beginning_WarpRoom, 5) { ByChapter(self, other, l_d_instructch2, l_d_instructch3, l_d_instructch4, &l_d_instructch6); }
ROOMCC(Beginning_WarpRoom, 6) { Askew(self, other, 1.5, 0, 30); }
ROOMCC(Beginning_WarpRoom, 7) { Askew(self, other, 1.5, 0, 30); }
ROOMCC(Beginning_WarpRoom, 8) { Askew(self, other, 1.5, 0, 30); }
ROOMCC(Beginning_WarpRoom, 9) { Askew(self, other, 10, 0, 0); }
ROOMCC(Beginning_WarpRoom, 10) { Askew(self, other, 5, 10, 10); }
ROOMCC(Beginning_WarpRoom, 11) { Say(self, l_staticnoise); }
ROOMCC(Beginning_WarpRoom, 12) { ByChapter(self, other, l_d_toungech2, l_d_toungech3, l_d_toungech4, &l_d_toungech6); }
ROOMCC(Beginning_WarpRoom, 13)
{
    const double c = Chapter(self, other);
    // Chapter 6 is built below, so ByChapter gets a null ch6. It still removes the character in
    // chapter 5.
    if (!kit::Equal(c, 6)) {
        ByChapter(self, other, l_d_captch2, l_d_captch3, l_d_captch4, nullptr);
        return;
    }
    // Chapter 6: the whole game's statistics, as they stand now.
    kit::Value first = kit::CallScript(
        tsl_Script_scr_stringtogether, self, other,
        {kit::Value::Copy(*l_d_captch6_1.Global()).Arg(), kit::Real(Stat(0)), kit::Real(Stat(1)), kit::Real(Stat(5)), kit::Real(Stat(2)),
         kit::Real(Stat(3) + Stat(4)), kit::Real(Stat(3)), kit::Real(Stat(4)), kit::Real(Stat(6))});
    // The arguments fill the text in order, so their sequence matters more than the index: each
    // total comes right before its parts. With 3, 2 and 1 in figures 7 to 9, the text receives 6,
    // 3, 2, 1. The first half does the same with 3 + 4 and takes figure 5 ahead of 2.
    kit::Value second = kit::CallScript(
        tsl_Script_scr_stringtogether, self, other,
        {kit::Value::Copy(*l_d_capch_6_2.Global()).Arg(), kit::Real(Stat(7) + Stat(8) + Stat(9)), kit::Real(Stat(7)),
         kit::Real(Stat(8)), kit::Real(Stat(9)), kit::Real(Stat(10) + Stat(11) + Stat(12)), kit::Real(Stat(10)),
         kit::Real(Stat(11)), kit::Real(Stat(12))});
    // Both halves stay alive until the joined string has been built from their text. The result is
    // a snapshot: figures that change later do not alter it.
    V().d.Set(self, kit::Value::Take(kit::Str(std::string(first.Text()) + std::string(second.Text()))));
}
ROOMCC(Beginning_WarpRoom, 14)
{
    Door(self, 40);
    V().unlockflag.Set(self, 8);
}
ROOMCC(Beginning_WarpRoom, 15) { Askew(self, other, 1.5, 20, -30); }
ROOMCC(Beginning_WarpRoom, 16) { Askew(self, other, 1.5, 0, 30); }
// The negative angle tilts this piece the opposite way to its neighbours.
ROOMCC(Beginning_WarpRoom, 17) { Askew(self, other, -1.5, 40, 10); }
ROOMCC(Beginning_WarpRoom, 18) { Askew(self, other, 1.5, 0, 30); }
