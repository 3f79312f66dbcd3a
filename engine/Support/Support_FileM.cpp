// File, folder and process services over host/fs and host/os.
#include "Support/Support_FileM.h"

#include "Runner/Main.h"

#include "host/clock/Clock.h"
#include "host/fs/Fs.h"
#include "host/os/MessageBox.h"
#include "host/os/System.h"
#include "host/window/Window.h"

namespace {

// The position just after the last "/" or "\", or npos when there is none.
size_t LastSeparator(const std::string& name)
{
    const size_t at = name.find_last_of("/\\");
    return at;
}

// Works on a copy, so the caller's text keeps its backslashes; a null path becomes "", which is
// why the callers test for null and empty first.
std::string Slashes(const char* path)
{
    std::string text = path != nullptr ? path : "";
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

}  // namespace

bool Support_FileExists(const char* path)
{
    return path != nullptr && *path != '\0' && host::Fs_Host().Kind(Slashes(path)) == host::FsKind::Regular;
}

bool Support_DirectoryExists(const char* path)
{
    return path != nullptr && *path != '\0' && host::Fs_Host().Kind(Slashes(path)) == host::FsKind::Directory;
}

bool Support_CreateDirectory(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    // One level only: the parent must exist.
    const std::string text = Slashes(path);
    // The search starts one character before the end, so a trailing "/" is not taken for the
    // parent's separator: for "saves/a/" it starts at index 6, finds the "/" at 5 and tests
    // "saves".
    const size_t slash = text.find_last_of('/', text.size() > 1 ? text.size() - 2 : 0);
    // A path without a separator, or with its only one at index 0 as in "/a", has no parent to
    // test here.
    if (slash != std::string::npos && slash > 0 && !Support_DirectoryExists(text.substr(0, slash).c_str()))
        return false;
    return host::Fs_Host().CreateFoldersIn("", text);
}

bool Support_CreateDirectoryTree(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    return host::Fs_Host().CreateFoldersIn("", Slashes(path));
}

bool Support_DeleteDirectory(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    std::string text = Slashes(path);
    // A POSIX path ending in "/" names the folder behind a symbolic link instead of the link
    // itself, so the ending goes first. One character is left at least, so "/" does not turn into
    // "".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return host::Fs_Host().RemoveTreeIn("", text);
}

std::string Support_FilenameDrive(const char*) { return std::string(); }

// Cuts the text as given, without Slashes, so "a\b/c.txt" gives "a\b".
std::string Support_FilenamePath(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    const size_t at = LastSeparator(text);
    if (at == std::string::npos || at == 0) return std::string();
    return text.substr(0, at);
}

std::string Support_FilenameName(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    const size_t at = LastSeparator(text);
    return at == std::string::npos ? text : text.substr(at + 1);
}

std::string Support_FilenameExt(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    const size_t at = text.rfind('.');
    return at == std::string::npos ? std::string() : text.substr(at);
}

std::string Support_GetCurrentDirectory() { return host::Fs_Host().CurrentDirectory(); }

const std::string& Support_GetTempDirectory()
{
    // Worked out on the first call and kept, so the reference stays valid and a later change of
    // TMPDIR has no effect.
    static const std::string dir = [] {
        std::string d = host::Fs_Host().Environment("TMPDIR");
        if (d.empty()) d = "/tmp";
        // back() needs a non-empty text, which the "/tmp" default has just ensured.
        if (d.back() != '/') d += '/';
        return d;
    }();
    return dir;
}

// One pass over the characters: -f "my file" "" gives three words, -f, my file and an empty one.
std::vector<std::string> Support_SplitArguments(const char* arguments)
{
    std::vector<std::string> words;
    if (arguments == nullptr) return words;
    std::string word;
    // Kept apart from word.empty(), because a pair of quotes with nothing between them is still an
    // argument.
    bool inWord = false;
    bool quoted = false;
    for (const char* p = arguments; *p != '\0'; ++p) {
        const char c = *p;
        // Tested before the plain quote, or the quote after the backslash would switch grouping.
        // p[1] is at worst the terminator.
        if (c == '\\' && p[1] == '"') {
            word += '"';
            inWord = true;
            ++p;
        } else if (c == '"') {
            // A quote only switches grouping and does not end the word, so a"b c"d is the one word
            // ab cd.
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t' || c == '\n' || c == '\r') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it; an unclosed quote simply runs to the end of the text.
    if (inWord) words.push_back(word);
    return words;
}

bool Support_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait)
{
    if (program == nullptr || *program == '\0') return false;
    // The program is a single element and is never split, so its path may contain blanks.
    std::vector<std::string> argv = {Slashes(program)};
    for (std::string& word : Support_SplitArguments(arguments))
        argv.push_back(std::move(word));
    const int64_t id = host::Fs_Host().StartProcess(argv, folder != nullptr ? folder : "");
    if (id < 0) return false;
    // Without wait the id is dropped here and the program runs on by itself.
    if (wait) {
        while (host::Fs_Host().ProcessRunning(id)) {
            Timing_SleepMicroseconds(50000);
            ProcessMessages();
        }
    }
    return true;
}

// The second argument is ignored; the result is the host's answer.
bool Support_ShellOpen(const char* file, const char*, const char* folder)
{
    if (file == nullptr || *file == '\0') return false;
    return host::Os_ShellOpen(file, folder != nullptr ? folder : "");
}

int Support_ShowMessageBox(const char* text)
{
    return host::Os_ShowMessageBox(host::Window_Host().GetCaption(), text ? text : "");
}
