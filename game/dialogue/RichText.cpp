// The rich-text markup: tags in square brackets change the colour, font,
// typing speed and alpha of the characters they cover, or time an action to a
// character's reveal; every other character becomes one record.
#include "game/dialogue/RichText.h"

#include <cstddef>

namespace richtext {

namespace {

// The byte length of the UTF-8 character that starts at text[0], never past
// the end: a broken sequence still counts as one character.
size_t CharLength(std::string_view text)
{
    // The text must not be empty. The first byte announces the length: 0xC0 to 0xDF two bytes,
    // 0xE0 to 0xEF three, 0xF0 to 0xF7 four; any other byte, a stray continuation byte included,
    // stands alone.
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    size_t n = 1;
    if (lead >= 0xF0 && lead < 0xF8)
        n = 4;
    else if (lead >= 0xE0)
        n = lead < 0xF0 ? 3 : 1;
    else if (lead >= 0xC0)
        n = 2;
    // A sequence cut short ends at the text's end or before the first byte that does not continue
    // it: E2 82 41 gives 2, and the 41 is read next as a character of its own.
    if (n > text.size()) n = text.size();
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return k;
    return n;
}

// The popped value is the one in force before the matching opening tag. A closing tag with nothing
// open gives the default instead of failing.
double Pop(std::vector<double>& stack, double fallback)
{
    if (stack.empty()) return fallback;
    const double top = stack.back();
    stack.pop_back();
    return top;
}

// Values hold blue in the high byte and red in the low one: "blue" is 0xFF0000 and "red" is
// 0x0000FF.
struct ColourName
{
    const char* plain;
    const char* prefixed;
    double value;
};

constexpr ColourName kColours[] = {
    {"aqua", "c_aqua", 0xFFFF00},       {"black", "c_black", 0x000000},   {"blue", "c_blue", 0xFF0000},
    {"dkgray", "c_dkgray", 0x404040},   {"fuchsia", "c_fuchsia", 0xFF00FF}, {"gray", "c_gray", 0x808080},
    {"green", "c_green", 0x008000},     {"lime", "c_lime", 0x00FF00},     {"ltgray", "c_ltgray", 0xC0C0C0},
    {"maroon", "c_maroon", 0x000080},   {"navy", "c_navy", 0x800000},     {"olive", "c_olive", 0x008080},
    {"orange", "c_orange", 0x40A0FF},   {"purple", "c_purple", 0x800080}, {"red", "c_red", 0x0000FF},
    {"silver", "c_silver", 0xC0C0C0},   {"teal", "c_teal", 0x808000},     {"white", "c_white", 0xFFFFFF},
    {"yellow", "c_yellow", 0x00FFFF},
};

}  // namespace

// The match is exact, case included, so "navy" and "c_navy" are found but "Navy" gives the
// default.
double ColorOf(std::string_view name)
{
    for (const ColourName& c : kColours)
        if (name == c.plain || name == c.prefixed) return c.value;
    return 0x0000FF;
}

// Takes one character per turn and stamps it with the font, colour, speed and alpha in force. An
// opening tag pushes the old value and a closing tag pops it, so tags of one kind can nest. Tags
// sharing a stack also close each other: "[/font]" ends a "[b]".
void Parse(std::string_view text, const Defaults& defaults, const Hooks& hooks, int base, Result& out)
{
    double font = defaults.font, color = defaults.color, speed = defaults.speed, alpha = defaults.alpha;
    std::vector<double> fonts, colors, speeds, alphas;
    const auto count = [&] { return base + static_cast<int>(out.chars.size()); };

    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t len = CharLength(rest);
        std::string c(rest.substr(0, len));
        rest.remove_prefix(len);
        if (c == "[") {
            // Emptying c keeps the tag from leaving a record. A "[" without a "]" is dropped
            // alone, and the text after it is read as usual.
            c.clear();
            const size_t close = rest.find(']');
            if (close != std::string_view::npos) {
                const std::string tag(rest.substr(0, close));
                rest.remove_prefix(close + 1);
                // The split is at the first "=", so a value may hold further ones. A tag with an
                // unknown name vanishes without effect.
                const size_t eq = tag.find('=');
                if (eq != std::string::npos) {
                    const std::string name = tag.substr(0, eq), value = tag.substr(eq + 1);
                    if (name == "color") {
                        colors.push_back(color);
                        color = hooks.color(value);
                    } else if (name == "font") {
                        fonts.push_back(font);
                        font = hooks.asset(value);
                    } else if (name == "speed") {
                        speeds.push_back(speed);
                        speed = hooks.number(value);
                    } else if (name == "alpha") {
                        alphas.push_back(alpha);
                        alpha = hooks.number(value);
                    } else if (name == "sound" || name == "music" || name == "sprite" || name == "background") {
                        // In "ab[sound=x]c" with base 0 two records exist when the tag is read, so
                        // start is 3, the count once "c" is added.
                        out.actions.push_back(Action{double(count() + 1), name, hooks.asset(value)});
                    }
                } else if (tag == "instant") {
                    speeds.push_back(speed);
                    speed = -1;
                } else if (tag == "skip" || tag == "next") {
                    // The index is taken before the space is added, so it is that space's own:
                    // "ab[skip]" with base 0 gives 2. A later skip tag overwrites it.
                    out.skipat = count();
                    c = " ";
                } else if (tag == "b" || tag == "24") {
                    fonts.push_back(font);
                    font = 0;
                } else if (tag == "12") {
                    fonts.push_back(font);
                    font = 3;
                } else if (tag == "/color") {
                    color = Pop(colors, defaults.color);
                } else if (tag == "/font" || tag == "/b" || tag == "/24" || tag == "/12") {
                    font = Pop(fonts, defaults.font);
                } else if (tag == "/instant" || tag == "/speed") {
                    speed = Pop(speeds, defaults.speed);
                } else if (tag == "/alpha") {
                    alpha = Pop(alphas, defaults.alpha);
                }
            }
        }
        if (!c.empty()) out.chars.push_back(Char{font, color, speed, alpha, 0, 0, std::move(c)});
    }
    out.alpha = alpha;
}

// Measures a word character by character and places it only when a space, a "#" or the end
// follows, so that it can move to the next line whole. Space and "#" records get no position of
// their own; they only move the pen.
void Layout(std::vector<Char>& chars, double maxwidth, double lineheight, const Hooks& hooks, double& font,
            int& lastPlaced)
{
    const int n = static_cast<int>(chars.size());
    int wordStart = 0;
    double wordWidth = 0, penX = 0, penY = 0;
    // Keeps font in step with the drawing font that the hook leaves set, because spaces are
    // measured in the font used last.
    const auto width = [&](double f, const std::string& ch) {
        font = f;
        return hooks.width(f, ch);
    };
    const auto placeWord = [&](int end) {
        // Reaching maxwidth exactly already wraps: with maxwidth 100, the pen at 60 and a word 40
        // wide, the word starts the next line. A word is never split, however wide.
        if (wordWidth + penX >= maxwidth) {
            penX = 0;
            penY += lineheight;
        }
        for (int k = wordStart; k < end; ++k) {
            Char& c = chars[size_t(k)];
            // A backslash stays as an empty record and does not move the pen. Removing it would
            // shift the indexes that skip tags and actions refer to.
            if (c.ch == "\\") {
                c.ch.clear();
            } else {
                c.x = penX;
                c.y = penY;
                penX += width(c.font, c.ch);
            }
            lastPlaced = k + 1;
        }
    };
    for (int i = 0; i < n; ++i) {
        const Char& c = chars[size_t(i)];
        if (c.ch != " " && c.ch != "#") {
            wordWidth += width(c.font, c.ch);
            continue;
        }
        // The word must be placed before the pen moves for its separator; a "#" then discards the
        // space's width and starts a new line.
        placeWord(i);
        penX += width(font, " ");
        if (c.ch == "#") {
            penX = 0;
            penY += lineheight;
        }
        wordStart = i + 1;
        wordWidth = 0;
    }
    // The last word has no separator behind it to trigger its placing. When the text ends in one,
    // wordStart equals n and nothing is left.
    if (wordStart != n) placeWord(n);
}

}  // namespace richtext
