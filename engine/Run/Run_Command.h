// The command cores behind the instance, collision, motion and room built-ins
// (and the action built-ins): collision and placement queries, counting and
// nearest queries, contact motion, creating, changing and destroying
// instances, room changes and the game's end, and unzipping an archive.
//
// Targets: -3 every active instance of the room, 0..99999 an object with its
// descendants, 100000 and up one instance id. Destroyed and deactivated
// instances are never found. A query given an output list appends every match
// to it and answers none; otherwise it answers the first match.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CInstance;

using InstanceList_Out = std::vector<CInstance*>;

// ---- Collision queries --------------------------------------------------------
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int target, bool precise, bool notMe,
                                  InstanceList_Out* list);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                      bool notMe, InstanceList_Out* list);
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                    bool notMe, InstanceList_Out* list);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                 bool notMe, InstanceList_Out* list);

// ---- Placement ---------------------------------------------------------------------
// Self placed at (x, y): which instance of target it would meet. Self's
// position and bounding box are put back exactly.
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int target, InstanceList_Out* list);
bool Command_PlaceMeeting(CInstance* self, int target, float x, float y);
CInstance* Command_InstancePosition(float x, float y, int target, InstanceList_Out* list);
bool Command_PositionMeeting(float x, float y, int target);
bool Command_PlaceEmpty(CInstance* self, float x, float y, int target);
// No solid instance met at (x, y).
bool Command_PlaceFree(CInstance* self, float x, float y);

// ---- Counting and distance -----------------------------------------------------------
int Command_InstanceNumber(int target);
CInstance* Command_InstanceNearest(float x, float y, int target);
CInstance* Command_InstanceFurthest(float x, float y, int target);

// ---- Motion ---------------------------------------------------------------------------
// all: meet any instance; otherwise only solid ones. A maximum distance of 0
// or less means 1000 pixels.
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
void Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
void Command_MoveBounce(CInstance* self, bool advanced, bool all);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical);

// ---- Instances -----------------------------------------------------------------------
// The new instance after its pre-create and create events, or null.
CInstance* Command_InstanceCreate(float x, float y, int object);
CInstance* Command_InstanceCreateDepth(float x, float y, int depth, int object);
CInstance* Command_InstanceCreateLayer(float x, float y, int layerId, int object);
CInstance* Command_InstanceCreateLayerName(float x, float y, const char* layerName, int object);
void Command_InstanceChange(CInstance* self, int object, bool performEvents);
void Command_PositionChange(float x, float y, int object, bool performEvents);
// Performs the destroy and clean-up events and marks the instance for removal.
void Instance_Destroy(CInstance* instance);
void Command_PositionDestroy(float x, float y);
void Command_SetSprite(CInstance* self, int sprite);

// ---- Rooms and the game ----------------------------------------------------------------
// Each only requests: the frame loop acts on the pending room change.
void Run_GotoRoom(int room);
void Run_RestartRoom();
void Run_GotoNextRoom();
void Run_GotoPreviousRoom();
void Run_RestartGame();
// Runs the game-end code once and asks for the game's end.
void Command_GameEnd();
bool Command_GameEndRunning();

// ---- Other -----------------------------------------------------------------------------
// Writes one file of an archive; true when every byte reached it. name is
// "<destination>/<entry name>".
using UnzipWriter = bool (*)(const char* name, const void* data, size_t size, void* user);
// Extracts every file of the zip archive at zipPath through write (null: the
// save-area writer, LoadSave_WriteSaveFile), naming each "<destination>/<entry>". Entries whose names are absolute or
// climb with
// ".." and entries that are symbolic links are refused and not written.
// names (optional) receives "<destination>/<entry>" of every entry. Answers
// the number of entries, 0 when the archive cannot be opened.
int Command_Unzip(const char* zipPath, const char* destination, std::vector<std::string>* names, UnzipWriter write,
                  void* user);
// Whether an archive entry's name stays inside the folder it is extracted to.
bool Unzip_EntryNameIsSafe(const char* name);
// Saves the back buffer as a PNG file; false when nothing was written.
bool Command_SaveScreenshot(const char* fileName);
// The text with the number appended.
std::string Command_MessageWithNumber(const char* text, double number);

// Forgets the game-end pass state (engine reset).
void Command_Reset();
