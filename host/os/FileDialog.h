// Open and save file dialogs. With a display and zenity installed the dialog
// is zenity, started with an argument vector (never through a shell); in
// headless runs, with the null window or without zenity, every dialog is
// cancelled.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct FileDialogFilter
{
    std::string description;
    std::vector<std::string> patterns;  // globs such as "*.png"
};

struct FileDialogRequest
{
    bool save = false;  // save: asks before overwriting
    std::vector<FileDialogFilter> filters;
    std::string defaultName;
    std::string folder;  // empty: the current folder
    std::string title;   // empty: the dialog's own
};

// The chosen path, or nothing when the dialog was cancelled or could not be shown.
std::optional<std::string> Os_FileDialog(const FileDialogRequest& request);
// The argument vector the dialog is started with (tests read it).
std::vector<std::string> Os_FileDialogArguments(const FileDialogRequest& request);

}  // namespace host
