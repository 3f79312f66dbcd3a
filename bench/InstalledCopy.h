// The installed game for the start-up benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The program, its physics module and the sample file copied alone into a
// folder of their own, as a player's installed copy holds them. Run from the
// build folder, the start also lists that folder's some hundred and seventy
// build files (it looks there for files to unpack) and reads a freshly linked
// program, whose pages the page cache holds in smaller pieces than those of a
// copied file; neither is the installed game's start.
class InstalledCopy
{
public:
    explicit InstalledCopy(const std::string& buildDir)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velocara-installed-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        std::error_code error;
        for (const char* name : {"velocara", "data.win", "velocara_physics.so"}) {
            const std::filesystem::path from = std::filesystem::path(buildDir) / name;
            if (!std::filesystem::exists(from, error)) continue;
            if (!std::filesystem::copy_file(from, std::filesystem::path(m_dir) / name, error)) {
                Remove();
                return;
            }
        }
    }
    ~InstalledCopy() { Remove(); }
    InstalledCopy(const InstalledCopy&) = delete;
    InstalledCopy& operator=(const InstalledCopy&) = delete;
    // Empty when the copy could not be made.
    const std::string& Dir() const { return m_dir; }

private:
    void Remove()
    {
        std::error_code error;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, error);
        m_dir.clear();
    }
    std::string m_dir;
};
