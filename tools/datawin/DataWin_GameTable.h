// The game's asset table and function list, read from the files the game's
// code is also compiled from (game/GameAssets.def, game/GameFunctions.def),
// so that a data file built from them places every asset at the index the
// code compiled in and binds every event to its compiled function.
//
// Both files are lines of the form MACRO(word, word, ...) with // comments.
#pragma once

#include <string>
#include <vector>

namespace datawin {

struct TableObject
{
    int index = 0;
    std::string name, parent, sprite;  // "none": no parent, no sprite
    int depth = 0;
    bool persistent = false, visible = true;
};
struct TableRoom
{
    int index = 0;
    std::string name;
};
struct TableSprite
{
    int index = 0;
    std::string name;
    int width = 16, height = 16, frames = 1, originX = 0, originY = 0;
};
struct TableSound
{
    int index = 0;
    std::string name;
    bool music = false;
};
struct TableFont
{
    int index = 0;
    std::string name;
    int size = 12;
    bool bold = false;
};
struct GameTable
{
    std::vector<TableObject> objects;
    std::vector<TableRoom> rooms;
    std::vector<TableSprite> sprites;
    std::vector<TableSound> sounds;
    std::vector<TableFont> fonts;
};

// One compiled function of the list; its code index is its place in the list.
struct TableFunction
{
    enum class Kind
    {
        Script,
        Event,
        Global,
        RoomCode  // the creation code of a room or of a placed instance
    };
    Kind kind = Kind::Script;
    std::string name;     // the compiled function's name (tsl_Script_x, tsl_Object_o_x_Create_0, ...)
    std::string script;   // Script: the script's name
    std::string object;   // Event: the object's name
    int eventType = 0;    // Event: the event's type
    int number = 0;       // Event: the subtype; Global: its number
};

// False with a message naming the line when a file cannot be read or a line
// is not one of the table's forms; every kind's indexes must run 0, 1, 2, ...
bool ReadGameTable(const std::string& path, GameTable* table, std::string* error);
bool ReadFunctionList(const std::string& path, std::vector<TableFunction>* functions, std::string* error);

// The type number of an event name (Create 0 ... PreCreate 14), -1 for another name.
int EventTypeOf(const std::string& name);

}  // namespace datawin
