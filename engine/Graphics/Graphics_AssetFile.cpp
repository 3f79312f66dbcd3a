#include "Graphics/Graphics_AssetFile.h"

#include "Runner/Main.h"

#include "host/fs/Fs.h"

#include <string>

namespace {

bool SafeName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool Graphics_ReadAssetFile(const char* name, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    out.clear();
    if (name == nullptr || !SafeName(name)) return false;
    for (const char* folder : {GetSaveDirectory(), GetBundleDirectory()}) {
        if (folder == nullptr || *folder == '\0') continue;
        const std::string path = std::string(folder) + name;
        if (host::Fs_Host().Stat(path).kind != host::FsKind::Regular) continue;
        return host::Fs_Host().ReadFile(path, out, maxBytes) == host::FsReadStatus::Ok;
    }
    return false;
}
