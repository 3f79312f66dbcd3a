// The set-up code of the four ships' rooms: the doors that join each ship's
// rooms into one, its level doors, characters, timer and map, and the hero
// starts of the levels that begin facing left.
#include "game/rooms/RoomSetup.h"

using namespace rooms;
using namespace lang;

// The Rerevaded: the control room to the right of and between the two wings.
ROOMCC(Rerevaded_TopWing, 0) { Travel(self, 9, 0, 1); }
ROOMCC(Rerevaded_TopWing, 1) { Door(self, 11); }
ROOMCC(Rerevaded_TopWing, 2) { Door(self, 12); }
ROOMCC(Rerevaded_TopWing, 3) { Door(self, 13); }
ROOMCC(Rerevaded_TopWing, 4) { Say(self, l_d_crouch); }
ROOMCC(Rerevaded_TopWing, 5) { Say(self, l_d_blocks); }
ROOMCC(Rerevaded_TopWing, 6) { Travel(self, 10, 1, 1); }
// Turns the speed round by taking it away twice: 3 becomes 3 - 6 = -3, and 0 stays 0. The speed
// must already be set when this runs, and running it a second time would undo the turn.
ROOMCC(Rerevaded_TopWing, 7) { V().spd.Set(self, V().spd.Real(self) - V().spd.Real(self) * 2); }

// Each way between two Rerevaded rooms is entered from both sides with the signs reversed: the top
// wing names 9 with (0, 1), and this line names 8 with (0, -1). Change both ends together.
ROOMCC(Rerevaded_BottomWing, 0) { Travel(self, 8, 0, -1); }
ROOMCC(Rerevaded_BottomWing, 1) { Travel(self, 10, 1, -1); }
ROOMCC(Rerevaded_BottomWing, 2) { Say(self, l_d_blockdiff); }
ROOMCC(Rerevaded_BottomWing, 3) { Door(self, 14); }
ROOMCC(Rerevaded_BottomWing, 4) { Door(self, 15); }
ROOMCC(Rerevaded_BottomWing, 5) { Door(self, 16); }

// This (-1, 1) answers the bottom wing's (1, -1), and the next line's (-1, -1) answers the top
// wing's (1, 1).
ROOMCC(Rerevaded_ControlRoom, 0) { Travel(self, 9, -1, 1); }
ROOMCC(Rerevaded_ControlRoom, 1) { Travel(self, 8, -1, -1); }
// One room of each ship has a door numbered 7: this one, the Gakuzuka, the panorama deck and the
// outer ring. A change to that number has to be made in all four.
ROOMCC(Rerevaded_ControlRoom, 2) { Door(self, 7); }
// The number grows by two with each captain: 4 beside l_f3 here, 6 beside l_f5 in the Nuki and 8
// beside l_f7 on the panorama deck.
ROOMCC(Rerevaded_ControlRoom, 3) { Captain(self, l_f3, 4, l_ahcaptain); }
ROOMCC(Rerevaded_ControlRoom, 4) { Say(self, l_d_ahdifficulty); }

ROOMCC(Neon, 0) { FaceLeft(self); }

// The Dezori: the Kasagi on top, the Gakuzuka below it, the Nuki further down
// between the two Hashira rooms.
ROOMCC(Dezori_Kasagi, 0) { Travel(self, 20, 0, 1); }
// Unlike the Travel lines around it, this one also gives a point, (75, 70), ahead of the direction
// (0, 1).
ROOMCC(Dezori_Kasagi, 1) { Arrival(self, 19, 75, 70, 0, 1); }
ROOMCC(Dezori_Kasagi, 2) { Travel(self, 21, 0, 1); }
ROOMCC(Dezori_Kasagi, 3) { Say(self, l_d_difficulties); }
ROOMCC(Dezori_Kasagi, 4) { Say(self, l_d_sleepy); }
ROOMCC(Dezori_Kasagi, 5) { Door(self, 22); }
ROOMCC(Dezori_Kasagi, 6) { Door(self, 25); }

ROOMCC(Dezori_Nuki, 0) { Travel(self, 19, 0, -1); }
ROOMCC(Dezori_Nuki, 1) { Say(self, l_d_grindrails); }
ROOMCC(Dezori_Nuki, 2) { Door(self, 23); }
ROOMCC(Dezori_Nuki, 3) { Door(self, 24); }
ROOMCC(Dezori_Nuki, 4) { Say(self, l_d_coffee); }
// The Nuki and the two Hashira rooms are joined by Door instead of Travel, so these links carry no
// direction: 20 and 21 here, and 18 in each Hashira room.
ROOMCC(Dezori_Nuki, 5) { Door(self, 20); }
ROOMCC(Dezori_Nuki, 6) { Door(self, 21); }
ROOMCC(Dezori_Nuki, 7) { Captain(self, l_f5, 6, l_stcaptain); }
ROOMCC(Dezori_Nuki, 8) { Timer(self, 1); }

ROOMCC(Dezori_Gakuzuka, 0) { Travel(self, 18, 0, 1); }
ROOMCC(Dezori_Gakuzuka, 1) { Door(self, 7); }

ROOMCC(Dezori_LeftHashira, 0) { Travel(self, 17, 0, -1); }
ROOMCC(Dezori_LeftHashira, 1) { Door(self, 26); }
ROOMCC(Dezori_LeftHashira, 2) { Door(self, 18); }
ROOMCC(Dezori_LeftHashira, 3) { Say(self, l_d_technology); }
ROOMCC(Dezori_LeftHashira, 4) { Map(self, 2); }
ROOMCC(Dezori_LeftHashira, 5) { Map(self, 2); }

ROOMCC(Dezori_RightHashira, 0) { Travel(self, 17, 0, -1); }
ROOMCC(Dezori_RightHashira, 1) { Door(self, 27); }
ROOMCC(Dezori_RightHashira, 2) { Door(self, 18); }
ROOMCC(Dezori_RightHashira, 3)
{
    // The explorer is not there while the player plays as that character.
    if (kit::Equal(RValue_ToReal(V().char_.Global()), 2)) Destroy(self, other);
    // Destroy does not leave this function, so the text is set even when the instance has just
    // been destroyed.
    Say(self, l_d_cameo);
}

// The Dazezid: the panorama deck on top, the dinner room below it, the engine
// room to its lower left and the library to its lower right.
void tsl_Room_Dazezid_PanoramaDeck_Create(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Room_Dazezid_PanoramaDeck_Create");
    // All four Dazezid rooms make this same call, while the other ships' rooms here have no create
    // code at all.
    DimBackground(self, other);
}
void tsl_Room_Dazezid_DinnerRoom_Create(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Room_Dazezid_DinnerRoom_Create");
    DimBackground(self, other);
}
void tsl_Room_Dazezid_EngineRoom_Create(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Room_Dazezid_EngineRoom_Create");
    DimBackground(self, other);
}
void tsl_Room_Dazezid_Library_Create(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Room_Dazezid_Library_Create");
    DimBackground(self, other);
}

ROOMCC(Dazezid_PanoramaDeck, 0) { Travel(self, 29, 0, 1); }
ROOMCC(Dazezid_PanoramaDeck, 1) { Door(self, 7); }
ROOMCC(Dazezid_PanoramaDeck, 2) { Captain(self, l_f7, 8, l_mecaptain); }
ROOMCC(Dazezid_PanoramaDeck, 3) { Timer(self, 2); }
ROOMCC(Dazezid_PanoramaDeck, 4) { Tooltip(self, 3, 4, l_tut9); }

ROOMCC(Dazezid_DinnerRoom, 0) { Travel(self, 28, 0, -1); }
// The dinner room has two ways to 31, told apart by their points and directions. This one, with
// (1, 0.5), is answered by the library's instance 1 with (-1, -0.5); instance 3, with (1, 1), is
// answered by the library's instance 0 with (-1, -1).
ROOMCC(Dazezid_DinnerRoom, 1) { Arrival(self, 31, 620, 345, 1, 0.5); }
ROOMCC(Dazezid_DinnerRoom, 2) { Arrival(self, 30, 120, 325, -0.5, 1); }
ROOMCC(Dazezid_DinnerRoom, 3) { Arrival(self, 31, 120, 355, 1, 1); }
ROOMCC(Dazezid_DinnerRoom, 4) { Door(self, 32); }
ROOMCC(Dazezid_DinnerRoom, 5) { Door(self, 33); }
ROOMCC(Dazezid_DinnerRoom, 6) { Say(self, l_d_table); }
ROOMCC(Dazezid_DinnerRoom, 7) { Say(self, l_d_doublejump); }

// Answers the dinner room's instance 2: (-0.5, 1) there, (0.5, -1) here. The next line pairs in
// the same way with the library's instance 2.
ROOMCC(Dazezid_EngineRoom, 0) { Arrival(self, 29, 135, 680, 0.5, -1); }
ROOMCC(Dazezid_EngineRoom, 1) { Arrival(self, 31, 685, 650, 1, -0.5); }
ROOMCC(Dazezid_EngineRoom, 2) { Door(self, 34); }
ROOMCC(Dazezid_EngineRoom, 3) { Door(self, 35); }
ROOMCC(Dazezid_EngineRoom, 4) { Say(self, l_d_introvert); }
ROOMCC(Dazezid_EngineRoom, 5) { Door(self, 39); }

ROOMCC(Dazezid_Library, 0) { Arrival(self, 29, 165, 680, -1, -1); }
ROOMCC(Dazezid_Library, 1) { Arrival(self, 29, 785, 450, -1, -0.5); }
ROOMCC(Dazezid_Library, 2) { Arrival(self, 30, 720, 650, -1, 0.5); }
ROOMCC(Dazezid_Library, 3) { Door(self, 37); }
ROOMCC(Dazezid_Library, 4) { Door(self, 36); }
ROOMCC(Dazezid_Library, 5) { Say(self, l_d_library); }
ROOMCC(Dazezid_Library, 6) { Say(self, l_d_spinjump); }
ROOMCC(Dazezid_Library, 7) { Say(self, l_d_meteorehistory); }
ROOMCC(Dazezid_Library, 8) { Map(self, 3); }
ROOMCC(Dazezid_Library, 9) { Door(self, 38); }

ROOMCC(Canis, 0) { FaceLeft(self); }
ROOMCC(Gloria, 0) { FaceLeft(self); }
ROOMCC(Gladio, 0) { FaceLeft(self); }
ROOMCC(Vectis, 0) { FaceLeft(self); }

// RaviDodOV: the outer ring with the prisoners, the inner ring, and the core
// behind a door that opens once the ship is complete.
namespace {

// Prisoners are freed once the CEO is defeated.
void Prisoner(CInstance* self, CInstance* other, const kit::Var& text)
{
    Say(self, text);
    // The chapter is read once, when the room sets the instance up. The test is for exactly 6, so
    // a prisoner stays in any other chapter.
    if (kit::Equal(Chapter(self, other), 6)) Destroy(self, other);
}
void UntilFlag12(CInstance* self, CInstance* other)
{
    // The flag is read only when this code runs, so one that is set while the player is in the
    // room has no effect here until the instance is set up again. Instances 13 and 14 of the outer
    // ring share the test and go together.
    if (kit::Truth(kit::RealAt(V().flag.Global(), 0, 12))) Destroy(self, other);
}

}  // namespace

ROOMCC(RaviDodOV_OuterRing, 0) { Arrival(self, 41, 565, 60, 0, 1); }
ROOMCC(RaviDodOV_OuterRing, 1) { Door(self, 7); }
ROOMCC(RaviDodOV_OuterRing, 2) { Prisoner(self, other, l_d_prison3); }
ROOMCC(RaviDodOV_OuterRing, 3)
{
    V().function.Set(self, -1);
    V().txt.Set(self, kit::Value::Copy(*l_starfixslogan.Global()));
    V().color.Set(self, 0);
    V().mode.Set(self, 1);
}
ROOMCC(RaviDodOV_OuterRing, 4) { Door(self, 44); }
ROOMCC(RaviDodOV_OuterRing, 5) { Door(self, 43); }
ROOMCC(RaviDodOV_OuterRing, 6) { Say(self, l_d_diary1); }
ROOMCC(RaviDodOV_OuterRing, 7) { Map(self, 4); }
ROOMCC(RaviDodOV_OuterRing, 8) { Prisoner(self, other, l_d_prison4); }
ROOMCC(RaviDodOV_OuterRing, 9) { Prisoner(self, other, l_d_prison2); }
ROOMCC(RaviDodOV_OuterRing, 10) { Prisoner(self, other, l_d_prison1); }
ROOMCC(RaviDodOV_OuterRing, 11) { Timer(self, 3); }
// Answered by the inner ring's instance 8, which names 40 with the opposite direction, (-1, 0).
ROOMCC(RaviDodOV_OuterRing, 12) { Arrival(self, 41, 45, 650, 1, 0); }
ROOMCC(RaviDodOV_OuterRing, 13) { UntilFlag12(self, other); }
ROOMCC(RaviDodOV_OuterRing, 14) { UntilFlag12(self, other); }

ROOMCC(RaviDodOV_InnerRing, 0)
{
    V().sprite_index.Set(self, spr::spr_title);
    // Half the sprite's width less 7, so a width of 64 gives 25. The sprite must be set first,
    // because sprite_width follows the sprite the instance has at that moment.
    V().arrowoffset.Set(self, V().sprite_width.Real(self) / 2 - 7);
    // The way back is the core's instance 1, which names 41.
    V().target.Set(self, 42);
    V().camflicky.Set(self, -1);
    V().lockflag.Set(self, 11);
}
ROOMCC(RaviDodOV_InnerRing, 1) { Arrival(self, 40, 1260, 380, 0, -1); }
ROOMCC(RaviDodOV_InnerRing, 2) { Door(self, 48); }
ROOMCC(RaviDodOV_InnerRing, 3) { Door(self, 47); }
ROOMCC(RaviDodOV_InnerRing, 4) { Door(self, 45); }
ROOMCC(RaviDodOV_InnerRing, 5) { Door(self, 46); }
ROOMCC(RaviDodOV_InnerRing, 6) { Say(self, l_d_diary2); }
// Holds the same point and direction as instance 1, so a move of that arrival point must be made
// in both lines.
ROOMCC(RaviDodOV_InnerRing, 7) { Arrival(self, 40, 1260, 380, 0, -1); }
ROOMCC(RaviDodOV_InnerRing, 8) { Arrival(self, 40, 370, 1150, -1, 0); }

// Only hides the instance: it still exists and runs its events, unlike one that goes through
// Destroy.
ROOMCC(RaviDodOV_TheCore, 0) { V().visible.Set(self, 0); }
ROOMCC(RaviDodOV_TheCore, 1) { Travel(self, 41, 0, 1); }
ROOMCC(RaviDodOV_TheCore, 2) { Door(self, 49); }
ROOMCC(RaviDodOV_TheCore, 3) { Say(self, l_d_diary3); }
ROOMCC(RaviDodOV_TheCore, 4)
{
    // The CEO is here once the final level has a result at some difficulty.
    bool finished = false;
    // A score of -1 means no result, and any other value, 0 included, counts as one. With scores
    // of -1, -1, 500, -1 for difficulties 0 to 3, the loop passes 3, finds 500 at 2 and stops.
    // With -1 in all four places finished stays false.
    for (int d = 3; d >= 0 && !finished; --d)
        finished = !kit::Equal(kit::RealAt(V().hiscore.Global(), rm::FinalBoss, d), -1);
    if (finished)
        Say(self, l_ceo);
    else
        Destroy(self, other);
    // Checked apart from the scores: playing as character 4 removes the CEO even when the final
    // level has a result.
    if (kit::Equal(RValue_ToReal(V().char_.Global()), 4)) Destroy(self, other);
}

ROOMCC(Magna, 0) { FaceLeft(self); }
ROOMCC(Epica, 0) { FaceLeft(self); }
ROOMCC(Tarde, 0) { FaceLeft(self); }
ROOMCC(Dolor, 0) { FaceLeft(self); }
// Lower depths are drawn nearer the viewer, so -1 puts this instance in front of those at depth 0.
ROOMCC(Ultima, 0) { V().depth.Set(self, -1); }
ROOMCC(FinalBossOld, 0) { V().depth.Set(self, -1); }
