// The table of the ten best scores, each with a player's name, kept in the
// save area as "hiscore.dat": the bytes "HISC", the file's length, then ten
// entries of a 32-bit name length, the name padded with 0xF0 to a multiple of
// 4 bytes, and the 32-bit score (all little-endian). The file is replaced
// whole (temporary name, then rename), so a save cut short leaves the old
// table; a damaged file is read as far as its entries are sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kHighScoreEntries = 10;

struct HighScoreEntry
{
    bool hasName = false;  // an entry loaded with a name length of 0 has none
    std::string name;
    int32_t score = 0;
};

struct HighScoreTable
{
    HighScoreEntry entries[kHighScoreEntries];  // position 1 first
    bool changed = false;                       // an add since the last load or save
    std::string defaultName = "<nobody>";       // highscore_set_strings replaces it
    // How the table would be shown (no table window on this platform keeps them).
    std::string caption = "Top Ten Players";
    std::string escapeText = "press <Escape> to close";
    int32_t background = -1;
    bool border = true;
    uint32_t backColour = 0xC0C0C0, newColour = 0x0000FF, otherColour = 0x000000;  // 0x00BBGGRR
    std::string fontName = "Times New Roman";
    int32_t fontSize = 10;
};
extern HighScoreTable HighScore_Table;

// Every entry back to the default name and 0; the changed flag stays.
void HighScore_Clear();
// Inserts after every score at least as high; a score lower than all ten changes nothing.
void HighScore_Add(const char* name, int32_t score);
// Entry position 1 to 10: its name (null when it has none) and score; null and
// 0 outside that range.
const char* HighScore_GetName(int position);
int32_t HighScore_GetValue(int position);

// Reads the table from the file at path over the current entries.
void HighScore_Load(const std::string& path);
// The file form of the current table.
std::vector<uint8_t> HighScore_Encode();
// Writes the file; false when it could not be written whole.
bool HighScore_Save(const std::string& path);

// "hiscore.dat" in the save area: loaded at start, saved at shutdown when changed.
void HighScore_Init();
void HighScore_SaveIfChanged();
// No table window on this platform.
void HighScore_Show();

// How a splash screen would be shown; the settings built-ins store them.
struct SplashSettings
{
    std::string caption;
    bool fullScreen = false;
    bool border = true;
    int32_t width = 640, height = 480;
    bool adapt = true;
    bool top = true;
    uint32_t colour = 0;  // 0x00BBGGRR
    bool main = true;
    double scale = 0.0;
    bool cursor = true;
    bool interrupt = true;
    bool stopKey = true;
    bool stopMouse = true;
};
extern SplashSettings Splash_Settings;

// Splash screens show nothing here and report success.
bool Splash_ShowImage();
bool Splash_ShowVideo();
bool Splash_ShowText();

// A fresh table: default name "<nobody>", every entry cleared to it.
void HighScore_Reset();
