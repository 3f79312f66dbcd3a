// Shared by the modules of the action family: the relative flag's helpers,
// calling another built-in by its name, and the routines that
// InitFunctions_Action registers from the three modules.
#pragma once

#include "Function/Function_Internal.h"

#include <initializer_list>
#include <string>

// Whether the relative flag is set.
bool Action_Relative();
// A coordinate given to an action: with the relative flag set, an offset from
// self's position (added in single precision).
float Action_X(CInstance* self, float x);
float Action_Y(CInstance* self, float y);

// One argument handed to a built-in called by name: a number or a text.
struct ActionArg
{
    ActionArg(double d) : number(d) {}
    ActionArg(int i) : number(i) {}
    ActionArg(const char* t) : text(t != nullptr ? t : ""), isText(true) {}
    double number = 0.0;
    std::string text;
    bool isText = false;
};

// Calls the first built-in row of that name as game code would, with self
// and other passed on. False, and nothing done, when no such row is
// registered. The result is the caller's to free; pass null to drop it.
bool Action_CallBuiltin(const char* name, CInstance* self, CInstance* other, std::initializer_list<ActionArg> args,
                        RValue* result = nullptr);
// The same, answering the result as a number; `none` when the row is missing
// or gave no number.
double Action_CallNumber(const char* name, std::initializer_list<ActionArg> args, double none);

// The text of a value as the dialogs and text actions make it: the value's
// text with "#" turned into a line break ("\#" stays a "#").
std::string Action_ValueText(const RValue* v);

// ---- Motion, paths, instances, sprites, timelines and alarms (Function_Action.cpp)
BUILTIN(F_ActionNothing);
BUILTIN(F_ActionSetRelative);
BUILTIN(F_ActionMove);
BUILTIN(F_ActionSetMotion);
BUILTIN(F_ActionSetHSpeed);
BUILTIN(F_ActionSetVSpeed);
BUILTIN(F_ActionSetGravity);
BUILTIN(F_ActionSetFriction);
BUILTIN(F_ActionMovePoint);
BUILTIN(F_ActionMoveTo);
BUILTIN(F_ActionMoveStart);
BUILTIN(F_ActionMoveRandom);
BUILTIN(F_ActionSnap);
BUILTIN(F_ActionWrap);
BUILTIN(F_ActionReverseXDir);
BUILTIN(F_ActionReverseYDir);
BUILTIN(F_ActionMoveContact);
BUILTIN(F_ActionBounce);
BUILTIN(F_ActionPath);
BUILTIN(F_ActionPathEnd);
BUILTIN(F_ActionPathPosition);
BUILTIN(F_ActionPathSpeed);
BUILTIN(F_ActionLinearStep);
BUILTIN(F_ActionPotentialStep);
BUILTIN(F_ActionKillObject);
BUILTIN(F_ActionCreateObject);
BUILTIN(F_ActionCreateObjectMotion);
BUILTIN(F_ActionCreateObjectRandom);
BUILTIN(F_ActionChangeObject);
BUILTIN(F_ActionKillPosition);
BUILTIN(F_ActionInherited);
BUILTIN(F_ActionSetSprite);
BUILTIN(F_ActionSpriteSet);
BUILTIN(F_ActionSpriteTransform);
BUILTIN(F_ActionSpriteColour);
BUILTIN(F_ActionSetTimeline);
BUILTIN(F_ActionSetTimelinePosition);
BUILTIN(F_ActionSetTimelineSpeed);
BUILTIN(F_ActionTimelineSet);
BUILTIN(F_ActionTimelineStart);
BUILTIN(F_ActionTimelinePause);
BUILTIN(F_ActionTimelineStop);
BUILTIN(F_ActionSetAlarm);

// ---- Tests, score, rooms, game, sound and system (Function_ActionGame.cpp)
BUILTIN(F_ActionIf);
BUILTIN(F_ActionIfEmpty);
BUILTIN(F_ActionIfCollision);
BUILTIN(F_ActionIfObject);
BUILTIN(F_ActionIfNumber);
BUILTIN(F_ActionIfDice);
BUILTIN(F_ActionIfQuestion);
BUILTIN(F_ActionIfMouse);
BUILTIN(F_ActionIfAligned);
BUILTIN(F_ActionIfVariable);
BUILTIN(F_ActionIfScore);
BUILTIN(F_ActionIfLife);
BUILTIN(F_ActionIfHealth);
BUILTIN(F_ActionIfSound);
BUILTIN(F_ActionIfNextRoom);
BUILTIN(F_ActionIfPreviousRoom);
BUILTIN(F_ActionSetScore);
BUILTIN(F_ActionSetLife);
BUILTIN(F_ActionSetHealth);
BUILTIN(F_ActionSetCaption);
BUILTIN(F_ActionAnotherRoom);
BUILTIN(F_ActionCurrentRoom);
BUILTIN(F_ActionNextRoom);
BUILTIN(F_ActionPreviousRoom);
BUILTIN(F_ActionEndGame);
BUILTIN(F_ActionRestartGame);
BUILTIN(F_ActionSaveGame);
BUILTIN(F_ActionLoadGame);
BUILTIN(F_ActionSound);
BUILTIN(F_ActionEndSound);
BUILTIN(F_ActionCdPlay);
BUILTIN(F_ActionCdStop);
BUILTIN(F_ActionCdPause);
BUILTIN(F_ActionCdResume);
BUILTIN(F_ActionCdPresent);
BUILTIN(F_ActionCdPlaying);
BUILTIN(F_ActionMessage);
BUILTIN(F_ActionShowInfo);
BUILTIN(F_ActionShowVideo);
BUILTIN(F_ActionWebpage);
BUILTIN(F_ActionSetCursor);
BUILTIN(F_ActionFullscreen);
BUILTIN(F_ActionSnapshot);
BUILTIN(F_ActionSleep);
BUILTIN(F_ActionHighscoreShow);
BUILTIN(F_ActionHighscoreClear);
BUILTIN(F_ActionExecuteScript);
BUILTIN(F_ActionReplaceSprite);
BUILTIN(F_ActionReplaceSound);
BUILTIN(F_ActionReplaceBackground);

// ---- Drawing and particles (Function_ActionDraw.cpp)
BUILTIN(F_ActionDrawSprite);
BUILTIN(F_ActionDrawBackground);
BUILTIN(F_ActionDrawText);
BUILTIN(F_ActionDrawTextTransformed);
BUILTIN(F_ActionDrawVariable);
BUILTIN(F_ActionDrawScore);
BUILTIN(F_ActionDrawLife);
BUILTIN(F_ActionDrawLifeImages);
BUILTIN(F_ActionDrawHealth);
BUILTIN(F_ActionDrawRectangle);
BUILTIN(F_ActionDrawEllipse);
BUILTIN(F_ActionDrawGradientHor);
BUILTIN(F_ActionDrawGradientVert);
BUILTIN(F_ActionDrawEllipseGradient);
BUILTIN(F_ActionDrawLine);
BUILTIN(F_ActionDrawArrow);
BUILTIN(F_ActionColour);
BUILTIN(F_ActionFont);
BUILTIN(F_ActionEffect);
BUILTIN(F_ActionPartsystCreate);
BUILTIN(F_ActionPartsystDestroy);
BUILTIN(F_ActionPartsystClear);
BUILTIN(F_ActionParttypeCreateOld);
BUILTIN(F_ActionParttypeCreate);
BUILTIN(F_ActionParttypeColour);
BUILTIN(F_ActionParttypeLife);
BUILTIN(F_ActionParttypeSpeed);
BUILTIN(F_ActionParttypeGravity);
BUILTIN(F_ActionParttypeSecondary);
BUILTIN(F_ActionPartemitCreate);
BUILTIN(F_ActionPartemitDestroy);
BUILTIN(F_ActionPartemitBurst);
BUILTIN(F_ActionPartemitStream);
