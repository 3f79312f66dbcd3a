// The rich-text box's markup: its parse into per-character records and timed
// actions, and the word-wrapping layout of those records. Plain C++ with no
// engine state: what needs the engine (colour names, asset names, numbers,
// text widths) comes through the hooks, so the box's user event supplies the
// built-ins and the fuzz target supplies stand-ins.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace richtext {

// One character record (a row of the box's charlist).
struct Char
{
    double font = 0;
    double color = 0;
    double speed = 0;
    double alpha = 0;
    double x = 0;
    double y = 0;
    std::string ch;  // one character (UTF-8), or empty for a placed backslash
};

// One action record (a row of the box's actionlist).
struct Action
{
    double start = 0;  // the record count when the tag was read, plus 1
    std::string type;  // "sound", "music", "sprite" or "background"
    double value = -1; // the asset index of the tag's value
};

struct Defaults
{
    double font = 2;
    double color = 0;
    double speed = 1;
    double alpha = 1;
};

struct Hooks
{
    std::function<double(const std::string&)> color;   // a colour name to a colour
    std::function<double(const std::string&)> asset;   // an asset name to its index, -1 for none
    std::function<double(const std::string&)> number;  // a value text to a number
    // The width of a character drawn in a font (the drawing font is left at that font).
    std::function<double(double font, const std::string&)> width;
};

struct Result
{
    std::vector<Char> chars;
    std::vector<Action> actions;
    int skipat = -1;          // the index of the last skip tag's space, -1 when none
    double alpha = 1;         // the alpha in force at the end of the text
};

// Parses text, appending records after `base` existing ones (their count sets
// the indexes of skip tags and action starts).
void Parse(std::string_view text, const Defaults& defaults, const Hooks& hooks, int base, Result& out);

// Lays out every record: word-wrapped at maxwidth, lineheight apart. `font`
// is the drawing font in force before the layout and is left at the last one
// used. `lastPlaced` is set to the index after the last placed word (-1 when
// no word was placed).
void Layout(std::vector<Char>& chars, double maxwidth, double lineheight, const Hooks& hooks, double& font,
            int& lastPlaced);

// The colour of a colour name, red (255) for a name outside the table.
double ColorOf(std::string_view name);

}  // namespace richtext
