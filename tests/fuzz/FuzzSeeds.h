// Seeds a fuzz target makes itself: when the corpus folder named on the
// command line is empty, each seed is written into it before the run, so the
// fuzzer starts from small valid inputs of every kind the target reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzzseeds {

struct Seed
{
    std::string name;
    std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> Bytes(uint8_t selector, const std::string& text)
{
    std::vector<uint8_t> bytes{selector};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

inline std::vector<uint8_t> Bytes(uint8_t selector, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes{selector};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The first argument that is not an option and names a folder: the corpus.
inline void WriteIfEmpty(int* argc, char*** argv, const std::vector<Seed>& seeds)
{
    namespace fs = std::filesystem;
    for (int i = 1; argc != nullptr && argv != nullptr && i < *argc; ++i) {
        const std::string arg = (*argv)[i];
        if (arg.empty() || arg[0] == '-') continue;
        std::error_code ec;
        if (!fs::is_directory(arg, ec) || !fs::is_empty(arg, ec)) return;
        for (const Seed& s : seeds) {
            std::ofstream out(fs::path(arg) / s.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
        }
        return;
    }
}

}  // namespace fuzzseeds
