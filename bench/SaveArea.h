// A save area of a benchmark's own: the game (in process, or a program the
// benchmark starts) writes its settings and saves under a fresh folder rather
// than the user's. The folder is removed, and the previous setting put back, at
// the end of the scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class BenchSaveArea
{
public:
    BenchSaveArea()
    {
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_previous = old;
        char pattern[] = "/tmp/velocara-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        m_path = pattern;
        setenv("XDG_DATA_HOME", m_path.c_str(), 1);
    }
    ~BenchSaveArea()
    {
        if (m_path.empty()) return;
        if (m_previous)
            setenv("XDG_DATA_HOME", m_previous->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    BenchSaveArea(const BenchSaveArea&) = delete;
    BenchSaveArea& operator=(const BenchSaveArea&) = delete;
    bool Ok() const { return !m_path.empty(); }

private:
    std::string m_path;
    std::optional<std::string> m_previous;
};
