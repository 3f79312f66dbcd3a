/*
 * Turns a filter text and optional names into a dialog request, shows the dialog and grants file
 * access to what the user chose. Both public functions build the request through MakeRequest,
 * which cuts the filter text apart with Split. A path chosen for opening goes on the read list;
 * one for saving goes on the write list after its extension has been completed, so the listed path
 * is the one returned. A cancelled dialog adds nothing.
 */
#include "IO/IO_Dialog.h"

#include "IO/LoadSave.h"

#include "host/os/FileDialog.h"

#include <vector>

namespace {

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one empty part; the
// pairing in MakeRequest depends on this.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

host::FileDialogRequest MakeRequest(bool save, const char* filter, const char* defaultName, const char* folder,
                                    const char* title)
{
    host::FileDialogRequest r;
    r.save = save;
    // The name buffer of the dialog holds 260 bytes.
    r.defaultName = std::string(defaultName ? defaultName : "").substr(0, 260);
    r.folder = folder ? folder : "";
    r.title = title ? title : "";
    const std::vector<std::string> parts = Split(filter ? filter : "", '|');
    for (size_t i = 0; i < parts.size(); i += 2) {
        host::FileDialogFilter f;
        f.description = parts[i];
        // A last description without a pattern part still becomes a filter, with no patterns.
        if (i + 1 < parts.size())
            for (const std::string& p : Split(parts[i + 1], ';'))
                if (!p.empty()) f.patterns.push_back(p);
        // Drops the single empty part that an empty or null filter yields.
        if (f.description.empty() && f.patterns.empty()) continue;
        r.filters.push_back(f);
    }
    return r;
}

}  // namespace

// For "Images|*.png;*.jpg" this gives png; for "All|*.*" it gives *, which the save dialog refuses
// to append.
std::string Dialog_DefaultExtension(const char* filter)
{
    const std::string text = filter ? filter : "";
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return "";
    const size_t dot = text.find('.', bar + 1);
    if (dot == std::string::npos) return "";
    const size_t end = text.find_first_of(";|", dot + 1);
    return text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
}

std::optional<std::string> Dialog_GetOpenFilename(const char* filter, const char* defaultName, const char* folder,
                                                  const char* title)
{
    std::optional<std::string> path = host::Os_FileDialog(MakeRequest(false, filter, defaultName, folder, title));
    // What the user picked may be read for the rest of the run.
    if (path) LoadSave_AddAllowedPath(LoadSaveList::Read, path->c_str(), false);
    return path;
}

std::optional<std::string> Dialog_GetSaveFilename(const char* filter, const char* defaultName, const char* folder,
                                                  const char* title)
{
    std::optional<std::string> path = host::Os_FileDialog(MakeRequest(true, filter, defaultName, folder, title));
    if (!path) return path;
    // A name typed without an extension takes the filter's first one.
    const std::string ext = Dialog_DefaultExtension(filter);
    // Only the leaf is searched for a dot, so a folder such as v1.2 does not pass for an
    // extension.
    const size_t slash = path->rfind('/');
    const std::string leaf = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (!ext.empty() && ext.find_first_of("*?") == std::string::npos && leaf.find('.') == std::string::npos)
        *path += "." + ext;
    // ... and what the user chose to save to may be written.
    LoadSave_AddAllowedPath(LoadSaveList::Write, path->c_str(), false);
    return path;
}
