/*
 * Builds small data files and loads them as if they were the data inside a compiled game.
 * LoadImage hands the bytes over through a link source, then runs RunnerLoadGame,
 * GameData_ReadHeaderChunks and LoadGameData in that order and stops at the first failure. The
 * image is held in a static vector, because the link carries a bare pointer and tests read the
 * loaded data after LoadImage has returned.
 */
#include "LoadFixture.h"

#include "Code/CompiledGameLink.h"
#include "Runner/Runner_Form.h"

#include <algorithm>

using namespace datawin;

void AddMinimalGame(DataWin& w, const std::vector<std::string>& skip)
{
    for (const std::string& tag : KnownTags()) {
        if (std::find(skip.begin(), skip.end(), tag) != skip.end()) continue;
        if (tag == "GEN8") {
            Header h;
            h.gameName = "Minimal";
            h.caption = "Minimal game";
            h.width = 320;
            h.height = 240;
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            Options o;
            o.constants = {{"VersionMajor", "3"}, {"Difficulty", "hard"}};
            AddOptions(w, o);
        } else {
            AddEmpty(w, tag);
        }
    }
    // Added last and used by no chunk, so tests can look for it or damage it without touching
    // another chunk's names.
    w.Intern("hello");
}

std::vector<uint8_t> MinimalGame()
{
    DataWin w;
    AddMinimalGame(w);
    return w.Build();
}

namespace {
std::vector<uint8_t> s_image;

CompiledGameLink* ImageLink(CompiledGameLink* link)
{
    link->dataImage = s_image.data();
    link->dataImageSize = static_cast<uint32_t>(s_image.size());
    return link;
}
}  // namespace

std::string LoadImage(const std::vector<uint8_t>& image)
{
    s_image = image;
    CompiledGameLink_SetSource(ImageLink);
    std::string error;
    if (!RunnerLoadGame(nullptr))
        error = GameData_LastError();
    else if (!GameData_ReadHeaderChunks(GameData_Data(), GameData_Size()))
        error = GameData_LastError();
    else if (!LoadGameData())
        error = GameData_LastError();
    // A message left behind counts as a failure even when the three calls reported success.
    if (error.empty() && GameData_LastError().size()) error = GameData_LastError();
    CompiledGameLink_SetSource(nullptr);
    return error;
}
