// libFuzzer target: the rich-text box's markup. Any text must parse and lay
// out without crashing, hanging or reading out of bounds, and what comes out
// must hold together: no more records than characters, a skip index and
// action starts inside the records, places that are finite.
//
// The first byte picks the wrap width (8 pixels per step), the rest is the
// text. Built and run like fuzz_load (see its opening comment):
//   cmake --build build/fuzz --target fuzz_richtext
//   mkdir -p build/fuzz/richtext && build/fuzz/fuzz_richtext build/fuzz/richtext -max_total_time=300
#include "game/dialogue/RichText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

richtext::Hooks Hooks()
{
    richtext::Hooks h;
    h.color = [](const std::string& name) { return richtext::ColorOf(name); };
    h.asset = [](const std::string& name) { return name.empty() ? -1.0 : double(name.size() % 7); };
    h.number = [](const std::string& value) {
        const double d = std::strtod(value.c_str(), nullptr);
        return std::isfinite(d) ? d : 0.0;
    };
    h.width = [](double font, const std::string& ch) {
        return ch.empty() ? 0.0 : double(ch.size() * 4 + (std::isfinite(font) ? int64_t(std::fabs(font)) % 5 : 0));
    };
    return h;
}

size_t Characters(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const double maxwidth = double(data[0]) * 8;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const richtext::Hooks hooks = Hooks();

    richtext::Result r;
    richtext::Parse(text, richtext::Defaults{}, hooks, 0, r);
    if (r.chars.size() > text.size()) std::abort();
    if (r.chars.size() < Characters(text) / 2 && text.find('[') == std::string::npos) std::abort();
    if (r.skipat < -1 || r.skipat >= int(r.chars.size()) + (r.skipat == -1)) std::abort();
    for (const richtext::Action& a : r.actions)
        if (a.start < 1 || a.start > double(r.chars.size()) + 1) std::abort();
    for (const richtext::Char& c : r.chars)
        if (c.ch.empty() || c.ch.size() > 4) std::abort();

    // A second parse appends after the first, as a box parsed twice does.
    richtext::Result again;
    richtext::Parse(text, richtext::Defaults{}, hooks, int(r.chars.size()), again);
    if (again.chars.size() != r.chars.size()) std::abort();

    double font = 2;
    int last = -1;
    richtext::Layout(r.chars, maxwidth, 24, hooks, font, last);
    if (last > int(r.chars.size())) std::abort();
    for (const richtext::Char& c : r.chars)
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || c.x < 0 || c.y < 0) std::abort();
    return 0;
}
