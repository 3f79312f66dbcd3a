/*
 * Turns a line-based text of bytecode into code entries and writes them, with their scripts,
 * variables and functions, as chunks of a game file. Assemble reads the text twice: CollectScripts
 * numbers the scripts, then Parser emits the words of one entry after another, and FinishEntry
 * fills in an entry's jumps once its labels are known. Names met on the way collect in the
 * AsmProgram, which AddAssembled turns into tables and chains of uses. CODE has to be added before
 * VARI and FUNC, because it yields the code positions those two refer to. AssembleGame runs the
 * whole course and wraps the result in a small game with one room.
 */
#include "tools/datawin/DataWin_Asm.h"

#include "tools/datawin/DataWin_Room.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace datawin {

namespace {

// These three flags sit above the opcode, which has bits 24 to 28, so an opcode must stay below 32
// or it would run into them.
constexpr uint32_t kHasOperand = 1u << 30;
constexpr uint32_t kOffsetForm = 1u << 29;
constexpr uint32_t kOneType = 1u << 31;

// A suffix's place in the list is its code in the instruction word, so the order matters. "e"
// stands apart as 15, the code used for instructions that carry their value in the low 16 bits,
// and -1 means an unknown or missing suffix.
int TypeCode(std::string_view s)
{
    static const char* const kNames[] = {"d", "f", "i", "l", "b", "v", "s", "ds", "~", "u"};
    for (int i = 0; i < 10; ++i)
        if (s == kNames[i]) return i;
    if (s == "e") return 15;
    return -1;
}

int OperandBytes(int type)
{
    static const int kSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    // The mask keeps the index inside the table for any input.
    return kSize[type & 15];
}

// Holds the state of one assembly run. Assemble fills the members by position in a braced list, so
// a new or moved member has to be matched there. The fields from entry on belong to the open
// entry, and FinishEntry empties the four containers for the next one.
struct Parser
{
    DataWin& w;
    AsmProgram& p;
    std::string error;
    int line = 0;

    // Per entry being assembled.
    int entry = -1;
    std::map<std::string, int> labels;
    std::vector<std::pair<int, std::string>> fixups;      // word index, label
    std::vector<std::pair<int, std::string>> offsetUses;  // operand word index, label
    std::vector<std::string> localNames;

    // Returns false so that a caller can record the message and leave in one statement. The line
    // is the one being read: an unknown label is noticed when its entry closes, so the message
    // names the next directive's line or the last line of the text.
    bool Fail(const std::string& what)
    {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // Needs an open entry. The returned reference is good until another entry is added, since
    // p.entries may then move.
    std::vector<uint32_t>& Words() { return p.entries[size_t(entry)].words; }

    static bool Number(const std::string& s, int64_t* out)
    {
        if (s.empty()) return false;
        char* end = nullptr;
        *out = std::strtoll(s.c_str(), &end, 0);
        // The whole text must be used up, so "12x" is refused. Base 0 above accepts 0x for
        // hexadecimal and reads a leading 0 as octal, so 010 is 8.
        return end != nullptr && *end == '\0';
    }

    bool Int(const std::string& s, int64_t* out)
    {
        if (!Number(s, out)) return Fail("not a number: " + s);
        return true;
    }

    // The first use of a name declares it, so a misspelled variable becomes a new one rather than
    // an error. The index goes into the operand and must match the name's place in the list
    // written later.
    int IndexOf(std::vector<std::string>& names, const std::string& name)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return int(i);
        names.push_back(name);
        return int(names.size() - 1);
    }

    // Finds scripts defined further down too, because Assemble fills the list before the first
    // instruction is read. For a repeated name the first one wins.
    int ScriptIndex(const std::string& name) const
    {
        for (size_t i = 0; i < p.scripts.size(); ++i)
            if (p.scripts[i].name == name) return int(i);
        return -1;
    }

    // Parses SCOPE.NAME[] into the scope value, the reference word and whether the scope goes in the word.
    bool Variable(const std::string& text, int* scope, uint32_t* ref, bool* builtinName, std::string* name)
    {
        std::string t = text;
        bool indexed = false;
        if (t.size() > 2 && t.compare(t.size() - 2, 2, "[]") == 0) {
            indexed = true;
            t.resize(t.size() - 2);
        }
        const size_t dot = t.find('.');
        if (dot == std::string::npos) return Fail("a variable is SCOPE.NAME: " + text);
        const std::string s = t.substr(0, dot);
        *name = t.substr(dot + 1);
        *builtinName = !name->empty() && (*name)[0] == '@';
        // A name with a leading @ is built in: it gets no index here, and its uses are collected
        // under the bare name.
        if (*builtinName) name->erase(0, 1);
        bool inWord = true;
        bool plusId = false;
        int64_t n = 0;
        // The kind picks the name list and so the numbering; scopes that don't set it share the
        // instance names.
        int kind = 1;  // 0 global, 1 instance, 2 local, 3 argument
        if (s == "self")
            *scope = -1;
        else if (s == "other")
            *scope = -2;
        else if (s == "all")
            *scope = -3;
        else if (s == "noone")
            *scope = -4;
        else if (s == "global")
            *scope = -5, kind = 0;
        else if (s == "globalorself")
            *scope = -6;
        else if (s == "local")
            *scope = -7, kind = 2;
        else if (s == "localorself")
            *scope = -8, kind = 2;
        else if (s == "member")
            *scope = -9;
        else if (s == "key")
            *scope = -10;
        else if (s == "chain")
            *scope = -11, kind = 2;
        else if (s == "locals")
            *scope = -12, kind = 2;
        else if (s == "arg")
            *scope = -13, kind = 3;
        else if (s == "none")
            *scope = -14;
        else if (s == "stack")
            *scope = 0, inWord = false;
        else if (Number(s, &n)) {
            // Numbers from 100000 are reduced to fit the 16-bit scope field, and bit 30 of the
            // reference keeps the difference: 100005.x gives scope 5 with the bit set, 5.x gives
            // scope 5 without it.
            if (n >= 100000) {
                plusId = true;
                *scope = int(n - 100000);
            } else {
                *scope = int(n);
            }
        } else
            return Fail("unknown scope " + s);
        uint32_t id = 0;
        if (*builtinName) {
            id = 0;
        } else if (kind == 3) {
            // An argument is named by its number, which goes into the word without the 100000 that
            // named variables have added.
            int64_t a = 0;
            if (!Int(*name, &a)) return false;
            id = uint32_t(a);
        } else if (kind == 0) {
            id = 100000 + uint32_t(IndexOf(p.globals, *name));
        } else if (kind == 2) {
            // Locals are numbered anew in each entry, so the same name can have different ids in
            // two scripts.
            id = 100000 + uint32_t(IndexOf(localNames, *name));
        } else {
            id = 100000 + uint32_t(IndexOf(p.instanceVars, *name));
        }
        *ref = id & 0x0FFFFFFF;
        // Bit 29 says that the scope is in the instruction, and bit 31 that there is no []. The
        // first local of an entry gives 0xA00186A0, which is 100000 plus both bits; with [] it
        // gives 0x200186A0.
        if (inWord) *ref |= 1u << 29;
        if (plusId) *ref |= 1u << 30;
        if (!indexed) *ref |= 1u << 31;
        return true;
    }

    void Emit(uint32_t word) { Words().push_back(word); }

    void Emit64(uint64_t v)
    {
        Emit(uint32_t(v));
        Emit(uint32_t(v >> 32));
    }

    // Puts the opcode in the top byte, then the second type, the first type and 16 low bits. For
    // add.i.v the op is 12 and the types 2 and 5, which makes 0x0C520000. A wider low value is cut
    // without an error, so 70000 becomes 4464.
    uint32_t Word(uint32_t op, int t1, int t2, uint32_t low, bool operand)
    {
        return (op << 24) | (uint32_t(t2 & 15) << 20) | (uint32_t(t1 & 15) << 16) | (low & 0xFFFF) |
               (operand ? kHasOperand : 0);
    }

    // Splits "op.a.b" into the op and the suffixes.
    static std::vector<std::string> Split(const std::string& s, char c)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            const size_t at = s.find(c, start);
            parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        return parts;
    }

    // Emits an instruction and its reference word. Variable runs first and may fail, so nothing is
    // emitted for a bad name.
    bool VarInstruction(uint32_t op, int t1, int t2, const std::string& var, uint32_t extraLow = 0)
    {
        int scope = 0;
        uint32_t ref = 0;
        bool builtin = false;
        std::string name;
        if (!Variable(var, &scope, &ref, &builtin, &name)) return false;
        // Taken before the emit, so it is the index of the instruction; its operand is the word
        // after it.
        const int at = int(Words().size());
        // Opcode 5 is the store, which uses both type fields, so it goes without the one-type
        // flag.
        Emit(Word(op, t1, t2, uint32_t(scope) | extraLow, true) | (op == 5 ? 0 : kOneType));
        if (builtin) {
            // The chain's step goes in the low bits; the load writes the id there.
            p.builtinVarUses[name].push_back({entry, at});
            // The low 28 bits stay 0 for AddAssembled to fill; the flags above them are final.
            Emit(ref & 0xF0000000u);
        } else {
            Emit(ref);
        }
        return true;
    }

    // The label may come later in the text, so the word goes out with an empty count and is
    // remembered. The caller's flags must lie above the low 23 bits, which FinishEntry overwrites.
    bool Branch(uint32_t op, const std::string& label, uint32_t flags = 0)
    {
        fixups.push_back({int(Words().size()), label});
        Emit((op << 24) | kOffsetForm | flags | kOneType);
        return true;
    }

    // Resolves the open entry's labels and resets the per-entry state. It runs before a new entry
    // opens and once at the end of the text; without an open entry it does nothing.
    bool FinishEntry()
    {
        if (entry < 0) return true;
        for (auto& [at, label] : fixups) {
            auto it = labels.find(label);
            if (it == labels.end()) return Fail("unknown label " + label);
            // The distance is in words and counts from the branch itself. In fib, "bf recurse" is
            // word 5 and the label is at word 9, so the count is 4 and the word 0xB8000004. A
            // backward jump is negative and kept in 23 bits: -6 becomes 0x7FFFFA.
            const int32_t count = it->second - at;
            uint32_t& word = Words()[size_t(at)];
            word = (word & ~0x7FFFFFu) | (uint32_t(count) & 0x7FFFFFu);
        }
        for (auto& [at, label] : offsetUses) {
            auto it = labels.find(label);
            if (it == labels.end()) return Fail("unknown label " + label);
            // Labels count words, while this operand is a byte offset.
            Words()[size_t(at)] = uint32_t(it->second * 4);
        }
        if (!localNames.empty()) p.locals.push_back({p.entries[size_t(entry)].name, localNames});
        // A locals= value can reserve more slots than the named locals need, but not fewer.
        p.entries[size_t(entry)].locals =
            uint16_t(std::max<size_t>(localNames.size(), p.entries[size_t(entry)].locals));
        labels.clear();
        fixups.clear();
        offsetUses.clear();
        localNames.clear();
        return true;
    }

    bool Directive(const std::vector<std::string>& words)
    {
        // The previous entry must be closed while it is still the open one, or its labels would be
        // looked up among the new entry's words.
        if (!FinishEntry()) return false;
        if (words.size() < 2) return Fail("a code entry needs a name");
        CodeEntry e;
        e.name = words[1];
        int64_t argc = 0, flags = 0, locals = 0;
        for (size_t i = 2; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos) return Fail("expected key=value: " + words[i]);
            const std::string key = words[i].substr(0, eq);
            int64_t v = 0;
            if (!Int(words[i].substr(eq + 1), &v)) return false;
            if (key == "args")
                argc = v;
            else if (key == "flags")
                flags = v;
            else if (key == "locals")
                locals = v;
            else
                return Fail("unknown key " + key);
        }
        // The argument count has the low 13 bits and the flags the top 3, so args=1 flags=4 gives
        // 0x8001.
        e.arguments = uint16_t((argc & 0x1FFF) | ((flags & 7) << 13));
        e.locals = uint16_t(locals);
        p.entries.push_back(e);
        entry = int(p.entries.size() - 1);
        if (words[0] == ".script") p.scripts.push_back({e.name, entry});
        return true;
    }

    bool Instruction(const std::vector<std::string>& words)
    {
        if (entry < 0) return Fail("instruction outside a code entry");
        const std::vector<std::string> parts = Split(words[0], '.');
        const std::string& op = parts[0];
        // Missing words and types come back as an empty string or -1, so the checks below also
        // catch an instruction that is cut short.
        auto arg = [&](size_t i) -> std::string { return i < words.size() ? words[i] : std::string(); };
        auto type = [&](size_t i) { return i < parts.size() ? TypeCode(parts[i]) : -1; };
        int64_t n = 0;

        if (op == "push") {
            const int t = type(1);
            if (t < 0) return Fail("push needs a type");
            if (t == 5) return VarInstruction(0, 5, 0, arg(1));
            // The value travels in the instruction's low 16 bits, with no operand word.
            if (t == 15) {
                if (!Int(arg(1), &n)) return false;
                Emit(Word(0, 15, 0, uint32_t(n), false) | kOneType);
                return true;
            }
            if (t == 6) {
                const std::string& text = arg(1);
                Emit(Word(0, 6, 0, 0, true) | kOneType);
                // The operand is the string's index in the pool, not an address, so it needs no
                // fixup.
                Emit(w.Intern(text));
                return true;
            }
            Emit(Word(0, t, 0, 0, true) | kOneType);
            if (t == 0 || t == 1) {
                // Text that isn't a number reads as 0 here, without an error, unlike the integer
                // forms.
                const double d = std::strtod(arg(1).c_str(), nullptr);
                if (t == 0) {
                    uint64_t bits;
                    std::memcpy(&bits, &d, 8);
                    Emit64(bits);
                } else {
                    const float f = float(d);
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    Emit(bits);
                }
                return true;
            }
            if (t == 2 && !arg(1).empty() && arg(1)[0] == '@') {
                // A label's byte offset in the entry's code (where a try block's handlers start).
                offsetUses.push_back({int(Words().size()), arg(1).substr(1)});
                Emit(0);
                return true;
            }
            if (!Int(arg(1), &n)) return false;
            if (OperandBytes(t) == 8)
                Emit64(uint64_t(n));
            else if (OperandBytes(t) == 4)
                Emit(uint32_t(n));
            return true;
        }
        if (op == "pushv") {
            if (!Int(arg(1), &n)) return false;
            Emit(Word(0, 5, 0, uint32_t(n), false) | kOneType);
            return true;
        }
        if (op == "pushloc" || op == "pushglb") {
            const std::string scope = op == "pushloc" ? "local." : "global.";
            // The scope prefix lets these short forms share the variable code, so "pushloc i" and
            // "push.v local.i" refer to the same local and differ in opcode.
            return VarInstruction(op == "pushloc" ? 1 : 2, 5, 0, scope + arg(1), 0);
        }
        if (op == "pushbltn") {
            const int at = int(Words().size());
            Emit(Word(3, 5, 0, uint32_t(-1), true) | kOneType);
            // The name is given without the @, so these uses join the same chain as @ names in
            // variable instructions.
            p.builtinVarUses[arg(1)].push_back({entry, at});
            Emit(0xA0000000u);
            return true;
        }
        if (op == "pushi") {
            if (!Int(arg(1), &n)) return false;
            Emit(Word(4, 2, 0, uint32_t(n), false) | kOneType);
            return true;
        }
        if (op == "pop") {
            const int t1 = type(1), t2 = type(2);
            if (t1 < 0 || t2 < 0) return Fail("pop needs two types");
            if (t1 == 15) {
                int64_t c = 0, move = 0;
                if (!Int(arg(1), &c) || !Int(arg(2), &move)) return false;
                // Both numbers share the low field: the first has the low byte and the second the
                // next one, so 2 and 1 give 0x0102.
                Emit(Word(5, 15, t2, (uint32_t(c) & 0xFF) | ((uint32_t(move) & 0xFF) << 8), false));
                return true;
            }
            return VarInstruction(5, t1, t2, arg(1));
        }
        if (op == "popz" || op == "ret") {
            const int t = type(1);
            if (t < 0) return Fail(op + " needs a type");
            Emit(Word(op == "popz" ? 30 : 28, t, 0, 0, false) | kOneType);
            return true;
        }
        if (op == "dup" || op == "neg" || op == "not") {
            const int t = type(1);
            if (t < 0) return Fail(op + " needs a type");
            n = 0;
            // The number is optional and defaults to 0, but one that is present must be valid.
            if (!arg(1).empty() && !Int(arg(1), &n)) return false;
            Emit(Word(op == "dup" ? 6 : op == "neg" ? 17 : 18, t, 0, uint32_t(n), false) | kOneType);
            return true;
        }
        // These opcodes use both type fields, so they are emitted without the one-type flag.
        static const std::map<std::string, uint32_t> kBinary = {
            {"conv", 7}, {"mul", 8}, {"div", 9},  {"rem", 10}, {"mod", 11}, {"add", 12}, {"sub", 13},
            {"and", 14}, {"or", 15}, {"xor", 16}, {"shl", 19}, {"shr", 20}, {"set", 21}};
        if (auto it = kBinary.find(op); it != kBinary.end()) {
            const int t1 = type(1), t2 = type(2);
            if (t1 < 0 || t2 < 0) return Fail(op + " needs two types");
            n = 0;
            if (op == "set") {
                static const std::map<std::string, int> kKinds = {{"lt", 1}, {"le", 2}, {"eq", 3},
                                                                  {"ne", 4}, {"ge", 5}, {"gt", 6}};
                auto k = kKinds.find(arg(1));
                if (k != kKinds.end())
                    n = k->second;
                else if (!Int(arg(1), &n))
                    return false;
                // The comparison has the second byte of the low field: lt is 1 and becomes 0x0100,
                // so set.i.v lt is 0x15520100.
                n <<= 8;
            } else if (!arg(1).empty() && !Int(arg(1), &n)) {
                return false;
            }
            Emit(Word(it->second, t1, t2, uint32_t(n), false));
            return true;
        }
        if (op == "b" || op == "bt" || op == "bf") return Branch(op == "b" ? 22 : op == "bt" ? 23 : 24, arg(1));
        // The .obj form sets bit 23, just above the jump count, so filling in the label leaves it
        // alone.
        if (op == "pushenv") return Branch(26, arg(1), parts.size() > 1 && parts[1] == "obj" ? 0x800000u : 0);
        if (op == "popenv") {
            if (parts.size() > 1 && parts[1] == "exit") {
                // This form takes no label: its low bits are fixed, and no fixup is recorded.
                Emit((27u << 24) | kOffsetForm | kOneType | 0xF00000u);
                return true;
            }
            return Branch(27, arg(1));
        }
        if (op == "call") {
            if (parts.size() > 1 && parts[1] == "v") {
                if (!Int(arg(1), &n)) return false;
                Emit(Word(25, 5, 0, uint32_t(n), false) | kOneType);
                return true;
            }
            if (!Int(arg(2), &n)) return false;
            const std::string& name = arg(1);
            const int at = int(Words().size());
            Emit(Word(25, 2, 0, uint32_t(n), true) | kOneType);
            // A script of that name takes precedence over a function, and its operand is final:
            // the first script gives 100000. Other names get a 0, which AddAssembled replaces with
            // the link to the next use.
            if (int s = ScriptIndex(name); s >= 0) {
                Emit(uint32_t(100000 + s));
            } else {
                p.functionUses[name].push_back({entry, at});
                Emit(0);
            }
            return true;
        }
        if (op == "exit") {
            Emit((29u << 24) | kOneType | (2u << 16));
            return true;
        }
        if (op == "break") {
            if (!Int(arg(1), &n)) return false;
            // The top byte sets all three flags and opcode 31.
            Emit(0xFF000000u | (uint32_t(n) & 0xFFFF));
            return true;
        }
        if (op == "word") {
            if (!Int(arg(1), &n)) return false;
            // Puts a raw word into the code, for encodings the other instructions don't offer.
            Emit(uint32_t(n));
            return true;
        }
        return Fail("unknown instruction " + words[0]);
    }
};

std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        // A comment starts only where a token would begin, so # or ; inside a word or a quoted
        // text is kept.
        if (i >= line.size() || line[i] == '#' || line[i] == ';') break;
        std::string t;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    // \n becomes a line break; any other escaped character stands for itself,
                    // which is how a quote gets into a text.
                    t += line[i] == 'n' ? '\n' : line[i];
                } else {
                    t += line[i];
                }
                ++i;
            }
            // Steps over the closing quote. Without one the text runs to the end of the line, and
            // the outer loop's test copes with the index past it.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                t += line[i++];
        }
        // An empty quoted text still counts as a token, so push.s "" has its operand.
        out.push_back(t);
    }
    return out;
}

// The script names come first, so calls may name scripts defined further down.
void CollectScripts(std::string_view text, AsmProgram& p)
{
    std::istringstream in{std::string(text)};
    std::string line;
    int entry = 0;
    while (std::getline(in, line)) {
        const auto words = Tokens(line);
        if (words.empty()) continue;
        if (words[0] == ".script" && words.size() > 1) p.scripts.push_back({words[1], entry});
        // Plain code entries count too, because a script stores its index among all entries and
        // that must match the order in which Directive adds them.
        if (words[0] == ".script" || words[0] == ".code") ++entry;
    }
}

}  // namespace

// Fills *out from scratch and returns false at the first error. Strings interned up to then remain
// in w, and *error is written only on failure.
bool Assemble(DataWin& w, std::string_view text, AsmProgram* out, std::string* error)
{
    *out = AsmProgram{};
    AsmProgram names;
    CollectScripts(text, names);
    Parser ps{w, *out, {}, 0, -1, {}, {}, {}, {}};
    ps.p.scripts = names.scripts;
    std::istringstream in{std::string(text)};
    std::string line;
    bool ok = true;
    while (ok && std::getline(in, line)) {
        ++ps.line;
        auto words = Tokens(line);
        if (words.empty()) continue;
        if (words[0] == ".script" || words[0] == ".code") {
            // The script list was collected already; the directive only opens the entry.
            const size_t scriptsBefore = ps.p.scripts.size();
            ok = ps.Directive(words);
            // Directive appends the script again, and cutting the list back keeps each one from
            // being listed twice.
            ps.p.scripts.resize(scriptsBefore);
            continue;
        }
        if (words.size() == 1 && words[0].back() == ':') {
            if (ps.entry < 0) {
                ok = ps.Fail("label outside a code entry");
                break;
            }
            // A label stands for the index of the next word to be emitted. Jumps are resolved when
            // the entry closes, so a label given twice counts with its last place for every jump.
            ps.labels[words[0].substr(0, words[0].size() - 1)] = int(ps.Words().size());
            continue;
        }
        ok = ps.Instruction(words);
    }
    if (ok) ok = ps.FinishEntry();
    if (!ok && error != nullptr) *error = ps.error;
    return ok;
}

// Writes one of the four program chunks. CODE has to come first, as it fills p.codeStarts, and a
// tag other than CODE, VARI or FUNC is written as the script list.
Chunk& AddAssembled(DataWin& w, std::string_view tag, AsmProgram& p)
{
    if (tag == "CODE") {
        Chunk& c = AddCode(w, p.entries, &p.codeStarts);
        // Each use's operand holds the distance to the next use until the file loads.
        auto chain = [&](std::vector<std::pair<int, int>>& uses, bool keepTop) {
            for (size_t k = 0; k < uses.size(); ++k) {
                // Uses are kept as an entry and a word index; this turns them into byte positions
                // in the chunk, with the operand 4 bytes further on.
                const uint32_t at = p.codeStarts[size_t(uses[k].first)].pos + 4 * uint32_t(uses[k].second);
                uint32_t step = 0;
                if (k + 1 < uses.size())
                    step = p.codeStarts[size_t(uses[k + 1].first)].pos + 4 * uint32_t(uses[k + 1].second) - at;
                const uint32_t old = ReadU32(c.Bytes(), at + 4);
                // Uses at 100, 140 and 200 get the steps 40, 60 and 0. Variables keep their four
                // flag bits and have 28 for the step, while functions use the whole word.
                c.PatchU32(at + 4, keepTop ? ((old & 0xF0000000u) | (step & 0x0FFFFFFFu)) : step);
            }
        };
        for (auto& [name, uses] : p.functionUses)
            chain(uses, false);
        for (auto& [name, uses] : p.builtinVarUses)
            chain(uses, true);
        return c;
    }
    auto firstUse = [&](const std::vector<std::pair<int, int>>& uses) {
        Mark m = p.codeStarts.empty() ? Mark{} : p.codeStarts[size_t(uses[0].first)];
        // The list has at least one use, since a name enters these maps together with its first
        // one.
        m.pos += 4 * uint32_t(uses[0].second);
        return m;
    };
    if (tag == "VARI") {
        Variables v;
        v.globalCount = int32_t(p.globals.size());
        v.instanceCount = int32_t(p.instanceVars.size());
        // The index written here must be the one that IndexOf gave out, as the code already holds
        // it plus 100000. That is also why globals and instance variables have a use count of 0:
        // they need no chain.
        for (size_t i = 0; i < p.globals.size(); ++i)
            v.variables.push_back({p.globals[i], -5, int32_t(i), 0, {}});
        for (size_t i = 0; i < p.instanceVars.size(); ++i)
            v.variables.push_back({p.instanceVars[i], -1, int32_t(i), 0, {}});
        // The built-in names carry their use count and first use, from which the chain in the code
        // can be followed.
        for (auto& [name, uses] : p.builtinVarUses)
            v.variables.push_back({name, -6, -6, uint32_t(uses.size()), firstUse(uses)});
        return AddVariables(w, v);
    }
    if (tag == "FUNC") {
        std::vector<FunctionRef> refs;
        for (auto& [name, uses] : p.functionUses)
            refs.push_back({name, uint32_t(uses.size()), firstUse(uses)});
        return AddFunctions(w, refs, p.locals);
    }
    return AddScripts(w, p.scripts);
}

// Assembles the text into a complete image. *image is assigned only on success, so a failure
// leaves the caller's old content in place.
bool AssembleGame(std::string_view text, std::vector<uint8_t>* image, std::string* error, uint32_t infoFlags)
{
    DataWin w;
    AsmProgram program;
    // The header goes first; the program's strings may enter the pool at any time.
    Header h;
    h.gameName = "Bytecode";
    h.roomOrder = {0};
    h.infoFlags = infoFlags;
    bool assembled = false;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            AddHeader(w, h);
            // The program must be assembled before the loop reaches the chunks made from it.
            if (!Assemble(w, text, &program, error)) return false;
            assembled = true;
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "ROOM") {
            // The room order starts at room 0, which the game must hold.
            Room room;
            room.name = "room0";
            AddRooms(w, {room});
        } else if (tag == "CODE" || tag == "SCPT" || tag == "VARI" || tag == "FUNC") {
            if (tag == "SCPT") continue;  // written after CODE, below
            AddAssembled(w, tag, program);
            if (tag == "CODE") AddAssembled(w, "SCPT", program);
        } else {
            AddEmpty(w, tag);
        }
    }
    if (!assembled) return false;
    *image = w.Build();
    return true;
}

}  // namespace datawin
