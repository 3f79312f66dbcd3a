// Opening addresses in the desktop's browser, digests of texts and files as
// hexadecimal text, and base64.
#include "Base/Base64.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_Internal.h"
#include "Function/Function_OS.h"
#include "Function/Function_String.h"
#include "IO/LoadSave.h"
#include "Support/Support_Digest.h"

#include "host/os/System.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Backs the script functions that open addresses, hash text or files and convert base64. The
// url_open routines go through OpenUrl, which checks the argument, turns a bare file name into a
// file address and passes the result to Browser_Open to be normalised and launched. The digest
// routines gather bytes from a string, from 16-bit units or from a named file, run them through
// Md5Of or Sha1Of and return the hexadecimal text. Kito_RegisterUrlAndDigests ties the routines to
// their script names.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Returns -1 when the argument check has reported an error, otherwise 0 or the result of
// Browser_Open. The callers store only results of 0 or more.
int OpenUrl(int argc, RValue* args)
{
    if (argc != 1) {
        Error_ReportRuntime("Illegal argument count", false);
        return -1;
    }
    if (args[0].Kind() != RValueKind::String) {
        Error_ReportRuntime("Illegal argument type", false);
        return -1;
    }
    const char* raw = KTGetString(args, 0);
    const std::string address = raw ? raw : "";
    const size_t colon = address.find(':');
    // A colon at index 1 marks a drive letter, as in "C:/notes.txt", so such text is looked up as
    // a file and not taken for a protocol.
    if (colon == std::string::npos || colon == 1) {
        // A file name: one the game saved, else one it ships with.
        std::string path;
        if (LoadSave_SaveFileExists(address.c_str()))
            LoadSave_ResolveWritePath(path, address.c_str());
        else if (LoadSave_BundleFileExists(address.c_str()))
            LoadSave_ResolveReadPath(path, address.c_str());
        else {
            Error_ReportRuntime("Protocol missing from URL. Should start with http, https, mailto etc or reference a "
                                "saved or included file.",
                                false);
            return 0;
        }
        // "/home/a.txt" becomes "file:/home/a.txt" and "C:/a.txt" becomes "file:/C:/a.txt". An
        // empty path falls through and the address is opened as it was given.
        if (!path.empty()) {
            // "file:/" and the absolute path without its first "/".
            return Browser_Open(("file:/" + path.substr(path[0] == '/' ? 1 : 0)).c_str());
        }
    }
    // Resolved file names have already returned above, so this refuses only file addresses written
    // by the script, in upper or lower case.
    if (StartsWithNoCase(address, "file:/")) {
        Error_ReportRuntime("file URI protocol not support.", false);
        return 0;
    }
    return Browser_Open(address.c_str());
}

BUILTIN(F_UrlOpen)
{
    Result_Real(result, 0.0);
    const int r = OpenUrl(argc, args);
    if (r >= 0) Result_Real(result, r);
}
// The target and options of the longer forms are not read.
BUILTIN(F_UrlOpenMore)
{
    Result_Real(result, 0.0);
    // OpenUrl insists on exactly one argument, so longer calls are cut to one. A call with none
    // keeps its count and still gets the error.
    const int r = OpenUrl(argc >= 1 ? 1 : argc, args);
    if (r >= 0) Result_Real(result, r);
}

void Text(RValue& result, const std::string& text) { RValue_MakeString(&result, text.c_str()); }

// The text is read only after MD5_Final has closed the digest. The context is local, so calls
// share no state.
std::string Md5Of(const void* data, size_t size)
{
    MD5Context c;
    MD5_Init(&c);
    MD5_Update(&c, data, size);
    MD5_Final(&c);
    return MD5_Text(&c);
}
std::string Sha1Of(const void* data, size_t size)
{
    SHA1Context c;
    SHA1_Init(&c);
    SHA1_Update(&c, data, size);
    SHA1_Final(&c);
    return SHA1_Text(&c);
}

BUILTIN(F_Md5Utf8)
{
    const char* t = KTGetString(args, 0);
    // A null string is hashed as zero bytes, and the terminator is never part of the input.
    Text(result, Md5Of(t ? t : "", t ? std::strlen(t) : 0));
}
BUILTIN(F_Sha1Utf8)
{
    const char* t = KTGetString(args, 0);
    Text(result, Sha1Of(t ? t : "", t ? std::strlen(t) : 0));
}
BUILTIN(F_Md5Unicode)
{
    const std::string units = Digest_UnicodeBytes(KTGetString(args, 0));
    Text(result, Md5Of(units.data(), units.size()));
}
BUILTIN(F_Sha1Unicode)
{
    const std::string units = Digest_UnicodeBytes(KTGetString(args, 0));
    Text(result, Sha1Of(units.data(), units.size()));
}

// A file the game saved wins over one it ships with; neither gives "".
bool ReadNamedFile(const char* name, std::vector<uint8_t>& data)
{
    if (name == nullptr) return false;
    // Once a saved file exists its read result is final; a failed read does not fall back to the
    // bundled file.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, data);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, data);
    return false;
}
BUILTIN(F_Md5File)
{
    std::vector<uint8_t> data;
    // Missing or unreadable files give "", while an empty file that was read gives the digest of
    // zero bytes.
    Text(result, ReadNamedFile(KTGetString(args, 0), data) ? Md5Of(data.data(), data.size()) : std::string());
}
BUILTIN(F_Sha1File)
{
    std::vector<uint8_t> data;
    Text(result, ReadNamedFile(KTGetString(args, 0), data) ? Sha1Of(data.data(), data.size()) : std::string());
}

BUILTIN(F_Base64Encode)
{
    const char* t = KTGetString(args, 0);
    const size_t len = t ? std::strlen(t) : 0;
    // Four characters for each started group of three bytes, plus a terminator: 4 bytes need 4 * 2
    // + 1 = 9.
    std::string out(4 * ((len + 2) / 3) + 1, '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(t ? t : ""), len, out.data());
    Text(result, out.c_str());
}
BUILTIN(F_Base64Decode)
{
    const char* t = KTGetString(args, 0);
    const size_t len = t ? std::strlen(t) : 0;
    std::vector<uint8_t> out(len * 3 / 4 + 4, 0);
    // One byte less than the buffer holds is offered, which leaves room for the terminator written
    // at out[n].
    const size_t n = Base64_Decode(t ? t : "", out.data(), out.size() - 1);
    out[n] = 0;
    Text(result, reinterpret_cast<const char*>(out.data()));
}

}  // namespace

std::string Browser_NormaliseAddress(const std::string& address)
{
    std::string a = address;
    for (char& c : a)
        if (c == '\\') c = '/';
    for (size_t i = 0; i + 1 < a.size();) {
        if (a[i] == '/' && a[i + 1] == '/' && (i == 0 || a[i - 1] != ':')) {
            a.erase(i, 1);
            continue;  // a third slash is looked at again
        }
        ++i;
    }
    return a;
}

// Returns 0 when the host accepted the address. Otherwise it logs the cause to the console,
// reports a runtime error and returns 1.
int Browser_Open(const char* address)
{
    const std::string a = Browser_NormaliseAddress(address ? address : "");
    const char* failure = nullptr;
    if (a.empty() || a.find('"') != std::string::npos) {
        failure = "OpenURL: ShellExecute failed.\n";
    } else if (a[0] == '-') {
        // The launcher would take it for one of its own options.
        failure = "OpenURL: an address may not begin with \"-\".\n";
    } else if (!host::Os_OpenUrl(a)) {
        failure = "OpenURL: ShellExecute failed.\n";
    }
    if (failure == nullptr) return 0;
    g_pDebugConsole->Output("%s", failure);
    Error_ReportRuntime("Could not launch openUrl", false);
    return 1;
}

// Writes each unit low byte first, so "A" gives 41 00. Null counts as empty text, and reading
// stops at the terminator.
std::string Digest_UnicodeBytes(const char* text)
{
    std::string bytes;
    const char* p = text ? text : "";
    auto unit = [&bytes](uint32_t u) {
        bytes.push_back(char(u & 0xFF));
        bytes.push_back(char((u >> 8) & 0xFF));
    };
    for (;;) {
        const uint32_t c = uint32_t(Utf8_ReadChar(&p));
        if (c == 0) break;
        unit(c & 0xFFFF);
        if (c > 0xFFFF) unit(c >> 16);
    }
    return bytes;
}

// The last argument is the number of script arguments; the two- and three-argument forms share one
// routine.
void Kito_RegisterUrlAndDigests()
{
    Function_Register(NameKey("url_open"), F_UrlOpen, 1);
    Function_Register(NameKey("Kito_OpenURL"), F_UrlOpen, 1);
    Function_Register(NameKey("url_open_ext"), F_UrlOpenMore, 2);
    Function_Register(NameKey("Kito_OpenURL_ext"), F_UrlOpenMore, 2);
    Function_Register(NameKey("url_open_full"), F_UrlOpenMore, 3);
    Function_Register(NameKey("Kito_OpenURL_full"), F_UrlOpenMore, 3);
    FUNCTION_REGISTER("md5_string_utf8", F_Md5Utf8, 1);
    FUNCTION_REGISTER("md5_string_unicode", F_Md5Unicode, 1);
    FUNCTION_REGISTER("md5_file", F_Md5File, 1);
    FUNCTION_REGISTER("sha1_string_utf8", F_Sha1Utf8, 1);
    FUNCTION_REGISTER("sha1_string_unicode", F_Sha1Unicode, 1);
    FUNCTION_REGISTER("sha1_file", F_Sha1File, 1);
    FUNCTION_REGISTER("base64_encode", F_Base64Encode, 1);
    FUNCTION_REGISTER("base64_decode", F_Base64Decode, 1);
}
