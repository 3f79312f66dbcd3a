// The set-up code of the debug room, with a door to nearly every room of the
// game, and of the museum of sketches behind it.
#include "game/rooms/RoomSetup.h"

using namespace rooms;
using namespace lang;

namespace {

// The debug room's doors, by instance number; the other numbers are the two
// doors with arrival points, the character and the three timers.
constexpr int kDebugDoors[][2] = {
    {0, 10},  {2, 43},  {3, 11},  {4, 44},  {5, 15},  {6, 27},  {7, 45},  {8, 38},  {9, 35},  {10, 14},
    {11, 37}, {12, 33}, {13, 13}, {14, 25}, {16, 23}, {17, 24}, {18, 34}, {19, 26}, {20, 22}, {21, 9},
    {22, 8},  {23, 19}, {24, 18}, {25, 20}, {26, 21}, {27, 46}, {28, 51}, {29, 29}, {30, 47}, {31, 52},
    {32, 36}, {33, 32}, {34, 53}, {35, 16}, {36, 28}, {37, 31}, {38, 30}, {39, 5},  {40, 6},  {41, 7},
    {43, 41}, {44, 40}, {48, 58}, {49, 49}, {50, 4},  {51, 39}, {52, 54}, {53, 48}, {54, 57}, {55, 55},
};

// Scans the first column for n and passes the second to Door: n = 2 finds {2, 43} and calls
// Door(self, 43). A number without a row does nothing, so a new DEBUG_DOOR line also needs a row.
void DebugDoor(CInstance* self, int n)
{
    // The loop goes on after a match, so a number listed twice would call Door twice; keep the
    // first column unique.
    for (const auto& row : kDebugDoors)
        if (row[0] == n) Door(self, row[1]);
}

}  // namespace

void tsl_Room_DebugRoom_Create(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Room_DebugRoom_Create");
    DimBackground(self, other);
}

// Uses n for both the handler and the lookup, so the two cannot differ: DEBUG_DOOR(5) becomes the
// code of instance 5, which ends in Door(self, 15).
#define DEBUG_DOOR(n) \
    ROOMCC(DebugRoom, n) { DebugDoor(self, n); }
// Instances 1, 15, 42 and 45 to 47 are written out between these lines, as they have no row in the
// table.
DEBUG_DOOR(0)
ROOMCC(DebugRoom, 1) { Arrival(self, 17, 500, 150, 0, 0); }
DEBUG_DOOR(2)
DEBUG_DOOR(3)
DEBUG_DOOR(4)
DEBUG_DOOR(5)
DEBUG_DOOR(6)
DEBUG_DOOR(7)
DEBUG_DOOR(8)
DEBUG_DOOR(9)
DEBUG_DOOR(10)
DEBUG_DOOR(11)
DEBUG_DOOR(12)
DEBUG_DOOR(13)
DEBUG_DOOR(14)
ROOMCC(DebugRoom, 15) { Say(self, l_debugroom); }
DEBUG_DOOR(16)
DEBUG_DOOR(17)
DEBUG_DOOR(18)
DEBUG_DOOR(19)
DEBUG_DOOR(20)
DEBUG_DOOR(21)
DEBUG_DOOR(22)
DEBUG_DOOR(23)
DEBUG_DOOR(24)
DEBUG_DOOR(25)
DEBUG_DOOR(26)
DEBUG_DOOR(27)
DEBUG_DOOR(28)
DEBUG_DOOR(29)
DEBUG_DOOR(30)
DEBUG_DOOR(31)
DEBUG_DOOR(32)
DEBUG_DOOR(33)
DEBUG_DOOR(34)
DEBUG_DOOR(35)
DEBUG_DOOR(36)
DEBUG_DOOR(37)
DEBUG_DOOR(38)
DEBUG_DOOR(39)
DEBUG_DOOR(40)
DEBUG_DOOR(41)
ROOMCC(DebugRoom, 42) { Arrival(self, 42, 520, 460, 0, 0); }
DEBUG_DOOR(43)
DEBUG_DOOR(44)
ROOMCC(DebugRoom, 45) { Timer(self, 1); }
// Timers 1, 2 and 3 are also set up in the Nuki, the panorama deck and the outer ring.
ROOMCC(DebugRoom, 46) { Timer(self, 2); }
ROOMCC(DebugRoom, 47) { Timer(self, 3); }
DEBUG_DOOR(48)
DEBUG_DOOR(49)
DEBUG_DOOR(50)
DEBUG_DOOR(51)
DEBUG_DOOR(52)
DEBUG_DOOR(53)
DEBUG_DOOR(54)
DEBUG_DOOR(55)

void tsl_Room_Museum_Create(CInstance* self, CInstance* other)
{
    kit::TraceGuard trace("tsl_Room_Museum_Create");
    DimBackground(self, other);
}

// Exhibits 1 to 15 are each used once, but not in instance order: instances 9 to 16 take 1 to 8,
// and the earlier ones take 9 to 15.
ROOMCC(Museum, 0) { Exhibit(self, 11); }
ROOMCC(Museum, 1) { Say(self, l_museumintro); }
ROOMCC(Museum, 2) { Exhibit(self, 9); }
ROOMCC(Museum, 3) { Door(self, 3); }
ROOMCC(Museum, 4) { Exhibit(self, 10); }
ROOMCC(Museum, 5) { Exhibit(self, 15); }
ROOMCC(Museum, 6) { Exhibit(self, 12); }
ROOMCC(Museum, 7) { Exhibit(self, 13); }
ROOMCC(Museum, 8) { Exhibit(self, 14); }
ROOMCC(Museum, 9) { Exhibit(self, 1); }
ROOMCC(Museum, 10) { Exhibit(self, 2); }
ROOMCC(Museum, 11) { Exhibit(self, 3); }
ROOMCC(Museum, 12) { Exhibit(self, 4); }
ROOMCC(Museum, 13) { Exhibit(self, 5); }
ROOMCC(Museum, 14) { Exhibit(self, 6); }
ROOMCC(Museum, 15) { Exhibit(self, 7); }
ROOMCC(Museum, 16) { Exhibit(self, 8); }
// The four maps follow as 1, 4, 3, 2, so the map number cannot be worked out from the instance
// number.
ROOMCC(Museum, 17) { Map(self, 1); }
ROOMCC(Museum, 18) { Map(self, 4); }
ROOMCC(Museum, 19) { Map(self, 3); }
ROOMCC(Museum, 20) { Map(self, 2); }
