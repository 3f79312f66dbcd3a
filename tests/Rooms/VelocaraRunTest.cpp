// The real executable on a game data file with three rooms, headless.
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Tests the built executable from outside the process. One test parses its ELF section table and
// checks which symbols it imports; the other writes a small game to a temporary folder, spawns the
// program on it and watches its output file for the main loop message. The child runs until it is
// killed, so the second test must track whether it has already been reaped. POSIX leaves the
// declaration of environ to the program.
extern char** environ;

namespace {

std::vector<uint8_t> ThreeRoomsWithoutCode()
{
    using namespace datawin;
    DataWin w;
    // Each known tag gets a chunk, an empty one where the game has nothing to say.
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "RoomsHeadless";
            h.roomOrder = {0, 1, 2};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "OBJT") {
            std::vector<Object> objects(1);
            objects[0].name = "o_thing";
            AddObjects(w, objects);
        } else if (tag == "ROOM") {
            std::vector<Room> rooms(3);
            for (int r = 0; r < 3; ++r) {
                rooms[r].name = "rm_" + std::to_string(r);
                RoomLayer layer;
                layer.name = "Instances";
                layer.id = r + 1;
                // Object 0 is the single o_thing above. The layer lists its instances by id, so
                // the same id has to appear in the room's instance list and in the layer.
                RoomInstance inst{8, 8, 0, 100001 + r};
                rooms[r].instances = {inst};
                layer.instances = {inst.id};
                rooms[r].layers = {layer};
            }
            AddRooms(w, rooms);
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

// The names of the functions an ELF64 executable takes from shared libraries
// (its undefined dynamic symbols).
std::vector<std::string> ImportedFunctions(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    Elf64_Ehdr header;
    // A missing or short file yields an empty list, not a failure; the caller has to notice that.
    if (file.size() < sizeof header) return out;
    std::memcpy(&header, file.data(), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (header.e_shoff + sections.size() * sizeof(Elf64_Shdr) > file.size()) return out;
    std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        // For a dynamic symbol section, sh_link is the index of the string table that holds its
        // names.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
        const Elf64_Shdr& names = sections[section.sh_link];
        if (section.sh_offset + section.sh_size > file.size() || names.sh_offset + names.sh_size > file.size())
            return out;
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + section.sh_offset + at, sizeof symbol);
            // An undefined section index marks a symbol that another library must supply. Entries
            // without a name, or with one starting beyond the string table, are skipped.
            if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= names.sh_size) continue;
            const char* name = file.data() + names.sh_offset + symbol.st_name;
            out.emplace_back(name, strnlen(name, names.sh_size - symbol.st_name));
        }
    }
    return out;
}

}  // namespace

// SDL with the forty libraries behind it, libzip with OpenSSL's crypto
// library, and the decoders and parsers only some built-ins use (FreeType,
// libjpeg, giflib, json-c, utf8proc, Tremor) are loaded when first needed, not
// by the program loader: a call to one of their functions that the host does
// not load by name would bring them back into every start-up (where the linker
// keeps only the libraries used).
TEST(VelocaraHeadless, StartsWithoutLoadingLibrariesItMayNeverUse)
{
    const std::vector<std::string> imported = ImportedFunctions(std::string(VELOCARA_BINARY_DIR) + "/velocara");
    // Nearly any program imports malloc. Without this check an empty list would let the loop below
    // pass without testing anything.
    ASSERT_NE(std::find(imported.begin(), imported.end(), "malloc"), imported.end())
        << "the executable's imported functions could not be read";
    const char* const prefixes[] = {"SDL_", "zip_", "FT_", "jpeg_", "DGif", "json_", "utf8proc_", "ov_"};
    for (const std::string& name : imported)
        for (const char* prefix : prefixes)
            EXPECT_NE(name.rfind(prefix, 0), 0u) << name;
}

TEST(VelocaraHeadless, EntersTheMainLoopOnAGameOfThreeRooms)
{
    std::string dirText = TestTempPath("velocara_rooms_XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
    // dir is valid as long as dirText is not changed.
    char* dir = dirText.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string game = std::string(dir) + "/rooms.win";
    const std::string out = std::string(dir) + "/out.txt";
    {
        datawin::DataWin w;
        std::vector<uint8_t> image = ThreeRoomsWithoutCode();
        FILE* f = std::fopen(game.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
        // Closing flushes the data, so the child finds a complete file.
        std::fclose(f);
    }
    const std::string exe = std::string(VELOCARA_BINARY_DIR) + "/velocara";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the file, and the next action points standard error at
    // the same place. The order matters: the duplicate must be taken after the redirection.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("-game"),
                               const_cast<char*>(game.c_str()), const_cast<char*>("-headless"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Wait for the main loop, then let it run a little.
    std::string text;
    bool entered = false;
    int status = 0;
    bool exited = false;
    // At most 200 waits of 50 ms, about ten seconds, for the message to appear.
    for (int i = 0; i < 200 && !entered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // WNOHANG makes this a poll. Once it returns pid, the child is reaped and must be neither
        // killed nor waited for again, which is what exited records.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        FILE* f = std::fopen(out.c_str(), "rb");
        if (f != nullptr) {
            char buf[4096];
            size_t n;
            // The file is read from its start on each pass, so the text of the last pass is
            // dropped first.
            text.clear();
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            std::fclose(f);
        }
        entered = text.find("Entering main loop.") != std::string::npos;
    }
    if (entered) {
        // A game that enters the loop and stops at once would otherwise pass; this gives it time
        // to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // EXPECT and not ASSERT, so that the files are still removed. The folder goes last, because
    // rmdir only removes an empty one.
    EXPECT_TRUE(entered) << text;
    EXPECT_FALSE(exited) << "the game stopped on its own: " << text;
    std::remove(game.c_str());
    std::remove(out.c_str());
    rmdir(dir);
}
