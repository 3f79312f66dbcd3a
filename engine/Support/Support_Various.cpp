// The CSV reader, the "#" conversion and the next power of two.
#include "Support/Support_Various.h"

#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Option/Option_Main.h"

#include <string>

// Turns CSV text into a grid and holds two small text and number helpers. Loading runs in a fixed
// order: count the rows, split the text into at most that many lines, take the width from the
// first line, create the grid and fill it. The lines are views into the loaded bytes, which must
// stay alive until the grid is filled. Counting and filling share one field walker, so both see
// the same field boundaries.
int Support_CountLines(std::string_view text)
{
    if (text.empty()) return 0;
    int rows = 0;
    // Lets the "\n" of a "\r\n" pass uncounted: "a\r\nb" has one break and so 2 rows.
    bool afterCR = false;
    for (char c : text) {
        if (c == '\r') {
            if (!afterCR) ++rows;
            afterCR = true;
        } else if (c == '\n') {
            if (!afterCR) ++rows;
        } else {
            afterCR = false;
        }
    }
    // After a final "\r\n" no further row is begun, but after a bare "\n" one is: "a\r\nb\r\n"
    // gives 2, "a\nb\n" gives 3.
    return afterCR ? rows : rows + 1;
}

// The views point into the text and copy nothing, so the text must outlive them.
std::vector<std::string_view> Support_SplitLines(std::string_view text, int rows)
{
    std::vector<std::string_view> lines;
    if (text.empty() || rows <= 0) return lines;
    size_t i = 0;
    while (i < text.size() && int(lines.size()) < rows) {
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i == text.size()) break;
        const size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n')
            ++i;
        lines.push_back(text.substr(start, i - start));
    }
    const char last = text.back();
    // Supplies the empty last row that the count includes: "a\nb\n" with 3 rows gives "a", "b" and
    // "". With "\r\n" endings the count is 2 and nothing is added.
    if ((last == '\r' || last == '\n') && int(lines.size()) < rows) lines.push_back(std::string_view());
    return lines;
}

namespace {

// Walks the fields of a CSV line, calling field(text) at the end of each.
template <typename F> void ForEachField(std::string_view line, F field)
{
    std::string current;
    bool quoted = false, pendingQuote = false, atFieldStart = true;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only a quote at the very start of a field opens a quoted one, in which commas are text.
        if (atFieldStart && c == '"') {
            quoted = true;
            atFieldStart = false;
            continue;
        }
        atFieldStart = false;
        if (c == '"') {
            // A quote closes the field only before a comma or the end of the line. In "a""b",c the
            // two middle quotes fail this test and give one quote, so the fields are a"b and c.
            if (quoted && (i + 1 == line.size() || line[i + 1] == ',')) {
                quoted = false;  // the closing quote
                continue;
            }
            // A doubled quote gives one: the first is dropped, the second kept.
            if (pendingQuote) current.push_back('"');
            pendingQuote = !pendingQuote;
            continue;
        }
        if (c == ',' && !quoted) {
            field(current);
            current.clear();
            atFieldStart = true;
            continue;
        }
        current.push_back(c);
    }
    // The last field has no comma after it, so an empty line still has one field and "a," has two.
    field(current);
}

}  // namespace

int Support_CountCSVFields(std::string_view line)
{
    int n = 0;
    ForEachField(line, [&](const std::string&) { ++n; });
    return n;
}

void Support_SetGridCellText(CDS_Grid* grid, int column, int row, std::string_view text)
{
    // Cells outside the grid are ignored, so a line with more fields than the first loses the
    // extra ones.
    if (grid == nullptr || !grid->Valid(column, row)) return;
    // A view has no terminator, and RValue_MakeString is given a C string.
    const std::string copy(text);
    RValue v = RValue_Undefined();
    RValue_MakeString(&v, copy.c_str());
    grid->SetCell(column, row, &v);
    RValue_Free(&v);
}

bool Support_FillGridFromCSV(const std::vector<std::string_view>& lines, int gridId)
{
    CDS_Grid* grid = DS_Registry.grids.Get(gridId);
    if (grid == nullptr) return false;
    for (size_t row = 0; row < lines.size() && int(row) < grid->Height(); ++row) {
        int column = 0;
        ForEachField(lines[row],
                     [&](const std::string& text) { Support_SetGridCellText(grid, column++, int(row), text); });
    }
    return true;
}

int Support_LoadCSVText(std::string_view text)
{
    const int rows = Support_CountLines(text);
    const std::vector<std::string_view> lines = Support_SplitLines(text, rows);
    // Only an empty text gives no lines; a lone line break still makes a grid.
    if (lines.empty()) return -1;
    const int columns = Support_CountCSVFields(lines[0]);
    const int id = DS_GridCreate(columns, rows);
    if (id < 0) return -1;
    if (!Support_FillGridFromCSV(lines, id)) {
        // Takes the id back and deletes the grid, so a failed load leaves none behind.
        delete DS_ReleaseGridId(id);
        return -1;
    }
    return id;
}

// The save area's file wins over the bundle's. Answers the grid's id, or -1 when nothing could be
// read or the file is empty.
int Support_LoadCSV(const char* name)
{
    std::vector<uint8_t> bytes;
    bool read = false;
    if (LoadSave_SaveFileExists(name))
        read = LoadSave_ReadSaveFile(name, bytes);
    else if (LoadSave_BundleFileExists(name))
        read = LoadSave_ReadBundleFile(name, bytes);
    if (!read) return -1;
    return Support_LoadCSVText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Rewrites the text in place and answers its length in characters: a\#b#c becomes a#b, a line
// break and c, which counts 5. With newerModel set the text is only counted.
int Support_HashToNewline(char* text)
{
    if (text == nullptr) return 0;
    // UTF-8 continuation bytes have the top bits 10; leaving them out counts a two-byte letter
    // once.
    auto isContinuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    int count = 0;
    if (g_GameInfo.newerModel) {
        for (const char* p = text; *p != '\0'; ++p)
            count += !isContinuation(static_cast<unsigned char>(*p));
        return count;
    }
    // Each character read writes at most one, so out never overtakes p and no unread text is
    // overwritten.
    char* out = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '#') {
            // The backslash was already copied and counted, so it is overwritten and the count
            // stays. The first test keeps a leading "#" from looking before the text.
            if (out > text && out[-1] == '\\') {
                out[-1] = '#';  // "\#" is one "#"
                continue;
            }
            *out++ = '\n';
            ++count;
            continue;
        }
        count += !isContinuation(static_cast<unsigned char>(*p));
        *out++ = *p;
    }
    *out = '\0';
    return count;
}

// Copies the highest set bit of n - 1 into all lower ones, then adds 1: 5 becomes 4, 7, then 8.
// The decrement keeps exact powers, so 16 stays 16. Above 2^31 the sum wraps to 0.
uint32_t Support_NextPowerOfTwo(uint32_t n)
{
    if (n == 0) return 0;
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}
