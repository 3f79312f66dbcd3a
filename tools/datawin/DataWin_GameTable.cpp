/*
 * Reads line-based tables of the form MACRO(word, ...) into records. ReadCalls does the text work
 * for both public readers: it strips comments and splits each line into a macro name and trimmed
 * words. ReadGameTable then sorts the calls into lists by kind and checks their indexes, while
 * ReadFunctionList builds the compiled function's name for each call. Both stop at the first bad
 * line and append to the caller's lists, so after a failure ReadGameTable may leave the rows
 * before that line in the table. The error pointer must not be null.
 */
#include "tools/datawin/DataWin_GameTable.h"

#include <cstdlib>
#include <fstream>

namespace datawin {

namespace {

// One split line. ReadCalls puts at least one word in it, since MACRO() gives a single empty word.
struct Call
{
    std::string macro;
    std::vector<std::string> words;
};

// Strips the carriage return as well, so a line from a file with CRLF endings still ends in its
// closing bracket. A blank string comes back empty.
std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

// The calls of a file, one a line; false with a message for a malformed line.
bool ReadCalls(const std::string& path, std::vector<Call>* calls, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // The comment is cut before the bracket check, so a line may end in one, and a line that
        // is all comment becomes empty and is skipped. The cut is made at the first two slashes,
        // even between the brackets.
        const size_t comment = text.find("//");
        if (comment != std::string::npos) text.resize(comment);
        text = Trim(text);
        if (text.empty()) continue;
        const size_t open = text.find('(');
        if (open == std::string::npos || text.back() != ')') {
            *error = path + ":" + std::to_string(number) + ": not a table line";
            return false;
        }
        Call c;
        c.macro = Trim(text.substr(0, open));
        // The text runs from the first opening bracket to the last character, already known to be
        // the closing one. For "A(1, b)" that is "1, b", and the words are "1" and "b".
        std::string inside = text.substr(open + 1, text.size() - open - 2);
        size_t at = 0;
        while (true) {
            const size_t comma = inside.find(',', at);
            c.words.push_back(Trim(inside.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
            // The last word has no comma after it, so the loop ends here, after the word is
            // stored. A trailing comma therefore adds an empty last word, which counts as a field.
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        calls->push_back(std::move(c));
    }
    return true;
}

// Takes a decimal number that fills the whole word: "-1" passes and "12x" does not. The empty word
// needs its own test, because strtol stops at once there and *end is 0 as well.
bool Int(const std::string& word, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != 0) return false;
    *out = int(v);
    return true;
}

}  // namespace

// The place in the array is the type number, so the order matters: Alarm is 2 and Draw is 8. The
// match is exact, including upper and lower case.
int EventTypeOf(const std::string& name)
{
    static const char* const names[] = {"Create",  "Destroy",  "Alarm",      "Step",    "Collision",
                                        "Keyboard", "Mouse",    "Other",      "Draw",    "KeyPress",
                                        "KeyRelease", "Trigger", "CleanUp",   "Gesture", "PreCreate"};
    for (int i = 0; i < 15; ++i)
        if (name == names[i]) return i;
    return -1;
}

bool ReadGameTable(const std::string& path, GameTable* table, std::string* error)
{
    std::vector<Call> calls;
    if (!ReadCalls(path, &calls, error)) return false;
    auto bad = [&](const Call& c, const char* why) {
        *error = path + ": " + c.macro + "(" + (c.words.empty() ? "" : c.words[0]) + ", ...): " + why;
        return false;
    };
    for (const Call& c : calls) {
        // n runs parallel to the words: ints fills the places it is given and the others stay 0. A
        // word that is not a number is reported with the same message as a wrong field count.
        std::vector<int> n(c.words.size(), 0);
        auto ints = [&](std::initializer_list<size_t> at) {
            for (size_t i : at)
                if (i >= c.words.size() || !Int(c.words[i], &n[i])) return false;
            return true;
        };
        if (c.macro == "GAME_OBJECT") {
            if (c.words.size() != 7 || !ints({0, 3, 4, 5})) return bad(c, "expects 7 fields");
            // The index has to equal the number of rows so far, so 0, 1, 3 fails at the 3. Each
            // kind counts by itself, and lines of different kinds may be mixed.
            if (n[0] != int(table->objects.size())) return bad(c, "out of order");
            // The sprite is the last word of the line but comes before the depth in TableObject.
            table->objects.push_back({n[0], c.words[1], c.words[2], c.words[6], n[3], n[4] != 0, n[5] != 0});
        } else if (c.macro == "GAME_ROOM") {
            if (c.words.size() != 2 || !ints({0})) return bad(c, "expects 2 fields");
            if (n[0] != int(table->rooms.size())) return bad(c, "out of order");
            table->rooms.push_back({n[0], c.words[1]});
        } else if (c.macro == "GAME_SPRITE") {
            if (c.words.size() != 7 || !ints({0, 2, 3, 4, 5, 6})) return bad(c, "expects 7 fields");
            if (n[0] != int(table->sprites.size())) return bad(c, "out of order");
            // Only the size and the frame count are limited; the origin, n[5] and n[6], may be any
            // integer, also outside the sprite.
            if (n[2] < 1 || n[3] < 1 || n[2] > 512 || n[3] > 512 || n[4] < 1 || n[4] > 256)
                return bad(c, "a sprite is 1 to 512 pixels a side with 1 to 256 frames");
            table->sprites.push_back({n[0], c.words[1], n[2], n[3], n[4], n[5], n[6]});
        } else if (c.macro == "GAME_SOUND") {
            if (c.words.size() != 3 || !ints({0, 2})) return bad(c, "expects 3 fields");
            if (n[0] != int(table->sounds.size())) return bad(c, "out of order");
            table->sounds.push_back({n[0], c.words[1], n[2] != 0});
        } else if (c.macro == "GAME_FONT") {
            if (c.words.size() != 4 || !ints({0, 2, 3})) return bad(c, "expects 4 fields");
            if (n[0] != int(table->fonts.size())) return bad(c, "out of order");
            table->fonts.push_back({n[0], c.words[1], n[2], n[3] != 0});
        } else {
            return bad(c, "unknown kind");
        }
    }
    return true;
}

bool ReadFunctionList(const std::string& path, std::vector<TableFunction>* functions, std::string* error)
{
    std::vector<Call> calls;
    if (!ReadCalls(path, &calls, error)) return false;
    for (const Call& c : calls) {
        TableFunction f;
        int number = 0;
        // Each test covers the macro, the field count and the numbers, so a known macro with wrong
        // fields ends in the last branch too.
        if (c.macro == "GAME_SCRIPT" && c.words.size() == 1) {
            f.kind = TableFunction::Kind::Script;
            f.script = c.words[0];
            f.name = "tsl_Script_" + f.script;
        } else if (c.macro == "GAME_EVENT" && c.words.size() == 3 && Int(c.words[2], &number) &&
                   EventTypeOf(c.words[1]) >= 0) {
            f.kind = TableFunction::Kind::Event;
            f.object = c.words[0];
            f.eventType = EventTypeOf(c.words[1]);
            f.number = number;
            // The name takes the number as it is written in the file, not the parsed value, so its
            // spelling must match the compiled function's name.
            f.name = "tsl_Object_" + f.object + "_" + c.words[1] + "_" + c.words[2];
        } else if (c.macro == "GAME_GLOBAL" && c.words.size() == 1 && Int(c.words[0], &number)) {
            f.kind = TableFunction::Kind::Global;
            f.number = number;
            f.name = "tsl_GlobalScript_" + c.words[0];
        } else if (c.macro == "GAME_ROOMCREATE" && c.words.size() == 1) {
            f.kind = TableFunction::Kind::RoomCode;
            f.name = "tsl_Room_" + c.words[0] + "_Create";
        } else if (c.macro == "GAME_ROOMCC" && c.words.size() == 2 && Int(c.words[1], &number)) {
            // The room-level form above leaves number at 0; this one keeps the number from the
            // line.
            f.kind = TableFunction::Kind::RoomCode;
            f.number = number;
            f.name = "tsl_RoomCC_" + c.words[0] + "_" + c.words[1] + "_Create";
        } else {
            *error = path + ": " + c.macro + "(...): not a function of the list";
            return false;
        }
        functions->push_back(std::move(f));
    }
    return true;
}

}  // namespace datawin
