// The open and save file dialogs: UTF-8 filter texts of description|pattern
// pairs ("Images|*.png;*.jpg|Text|*.txt"), the chosen path as UTF-8.
#pragma once

#include <optional>
#include <string>

// Each returns the chosen path, or nothing when the dialog was cancelled.
// folder and title may be null.
std::optional<std::string> Dialog_GetOpenFilename(const char* filter, const char* defaultName, const char* folder,
                                                  const char* title);
std::optional<std::string> Dialog_GetSaveFilename(const char* filter, const char* defaultName, const char* folder,
                                                  const char* title);
// The save dialog's default extension: the text after the first '.' that
// follows the filter's first '|', up to the next separator; empty when none.
std::string Dialog_DefaultExtension(const char* filter);
