#include "Graphics/Graphics_AssetFile.h"

#include "IO/LoadSave.h"

#include "host/fs/Fs.h"

#include <string>

bool Graphics_ReadAssetFile(const char* name, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    out.clear();
    if (name == nullptr) return false;
    const std::string path = LoadSave_ResolveExisting(name);
    return !path.empty() && host::Fs_Host().ReadFile(path, out, maxBytes) == host::FsReadStatus::Ok;
}
