#include "host/store/Store.h"

#include "host/dynlib/Dynlib.h"

#include <cerrno>

namespace host {

namespace {
std::string g_folder;
}

std::string Store_Folder(const std::string& executableFolder)
{
    std::string folder = g_folder.empty() ? executableFolder : g_folder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void Store_SetFolder(const std::string& folder) { g_folder = folder; }

void* Store_Open(const std::string& path, int* errorCode)
{
    errno = 0;
    std::string error;
    void* library = Dynlib_Open(path.c_str(), &error);
    // The loader does not always leave errno set; a missing file is the usual cause.
    if (library == nullptr && errorCode != nullptr) *errorCode = errno != 0 ? errno : ENOENT;
    return library;
}

void* Store_Symbol(void* library, const char* name) { return Dynlib_Symbol(library, name); }

void Store_Close(void* library) { Dynlib_Close(library); }

}  // namespace host
