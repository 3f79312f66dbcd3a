// The store's client library: where it is looked for and how it is opened.
// Most installs have none; then opening answers absent and the store stays off.
#pragma once

#include <string>

namespace host {

// The folder of the store's files (the library "libsteam_api.so" and the app
// id file): the executable's folder, unless another was set (tests use a
// temporary folder with a small stand-in library). Ends with "/".
std::string Store_Folder(const std::string& executableFolder);
void Store_SetFolder(const std::string& folder);  // "" restores the default
constexpr const char* kStoreLibraryName = "libsteam_api.so";

// The library, or null with the system's error code in *errorCode.
void* Store_Open(const std::string& path, int* errorCode);
void* Store_Symbol(void* library, const char* name);
void Store_Close(void* library);

}  // namespace host
