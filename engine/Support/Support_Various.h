// Small services of the support module: the CSV reader behind load_csv, the
// "#"-as-line-break conversion of older games' texts, and the next power of two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CDS_Grid;

// The rows a text yields: CR and LF end lines, a CR LF pair is one line end,
// and blank lines of CR LF pairs add none; a text ending in a single LF has one
// more, empty row. 0 for an empty text.
int Support_CountLines(std::string_view text);
// The lines of a text: each run of characters other than CR and LF, and an
// empty last line when the text ends with a line end (at most `rows` lines).
std::vector<std::string_view> Support_SplitLines(std::string_view text, int rows);
// The fields of a CSV line (at least 1); commas inside quoted fields do not count.
int Support_CountCSVFields(std::string_view line);
// Stores every field of every line as a string cell (field, line); fields and
// lines beyond the grid are dropped. False for an invalid grid id.
bool Support_FillGridFromCSV(const std::vector<std::string_view>& lines, int gridId);
void Support_SetGridCellText(CDS_Grid* grid, int column, int row, std::string_view text);
// A new grid (first line's field count x row count) holding the text's fields
// as strings; -1 for an empty text or a grid too large.
int Support_LoadCSVText(std::string_view text);
// Support_LoadCSVText of a file read whole from the save area when the name is
// there, else from the game's folder; -1 when it is in neither.
int Support_LoadCSV(const char* name);

// In older games "#" in a text is a line break and "\#" a "#": the text is
// rewritten in place (never longer). Returns its length in code points. In
// the newer mode the text is left as it is.
int Support_HashToNewline(char* text);
// The smallest power of two not below n (n >= 1); 0 gives 0.
uint32_t Support_NextPowerOfTwo(uint32_t n);
