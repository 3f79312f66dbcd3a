// Linked into every test executable and every fuzz target: before anything
// else runs, the process gets a fresh folder of its own as its home, its data,
// configuration and cache folders and its temporary folder, and the folder goes
// when the process ends. A game's save area lies under the home folder, so a
// test or a fuzzed built-in that writes, deletes or lists files can never reach
// the real ~/.local/share or anything else of the user's; programs a test
// starts inherit the same folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

class PrivateHome
{
public:
    PrivateHome()
    {
        // A relative TMPDIR is taken from the working folder, as the tools
        // that set it mean it, not dropped for the system's folder.
        const char* base = std::getenv("TMPDIR");
        std::error_code failed;
        std::filesystem::path root = base != nullptr && base[0] != '\0' ? std::filesystem::absolute(base, failed) : "/tmp";
        if (failed) root = "/tmp";
        std::string pattern = root.string() + "/velocara-home-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("velocara tests: cannot make a private home folder");
            std::_Exit(2);
        }
        m_folder = pattern;
        m_owner = getpid();
        const std::string data = m_folder + "/data";
        const std::string config = m_folder + "/config";
        const std::string cache = m_folder + "/cache";
        const std::string temp = m_folder + "/tmp";
        for (const std::string& folder : {data, config, cache, temp})
            std::filesystem::create_directory(folder);
        setenv("HOME", m_folder.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
    }
    ~PrivateHome()
    {
        // A forked child that exits normally leaves the folder to its parent.
        if (getpid() != m_owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    std::string m_folder;
    pid_t m_owner = 0;
};

// Made before main (and before the fuzzer's initialisation): the environment
// is set before any test or engine code can read it.
[[gnu::init_priority(101)]] PrivateHome s_privateHome;

}  // namespace
