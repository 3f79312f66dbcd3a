// url_open's refusals and the argument the browser launcher is given, the
// address clean-up, digests and base64.
#include "OSFixture.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

// Checks what url_open refuses and exactly what it hands to the browser launcher, by placing a
// script named xdg-open first on PATH that records its arguments in a file. SetUp installs the
// script and TearDown restores PATH. Launched waits for the record, returns it and deletes it, so
// each call reports one launch. The remaining tests cover address clean-up, digests and base64.
struct UrlTest : OSFixture
{
    void SetUp() override
    {
        OSFixture::SetUp();
        // A launcher of the test's own on PATH that writes down how it was called.
        bin = root + "/bin";
        fs::create_directories(bin);
        log = root + "/launched.txt";
        // The script writes to a ".part" file and then renames it, so a record that exists is
        // complete.
        const std::string script = "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > '" + log + ".part'\nmv '" +
                                   log + ".part' '" + log + "'\n";
        WriteFile(bin + "/xdg-open", script);
        chmod((bin + "/xdg-open").c_str(), 0755);
        const char* old = std::getenv("PATH");
        oldPath = old ? old : "";
        // The old PATH stays behind the new folder because the script itself needs mv.
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        OSFixture::TearDown();
    }

    // What the launcher was given (argument count, then one argument a line); "" if it never ran.
    std::string Launched()
    {
        // The launcher may still be running when url_open returns, so this polls for up to 500 *
        // 10 ms = 5 s. A launch that never happens costs the full wait.
        for (int i = 0; i < 500 && !Exists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string text = Exists(log) ? ReadFile(log) : "";
        fs::remove(log);
        return text;
    }

    std::string bin, log, oldPath;
};

TEST_F(UrlTest, RefusalsAndResults)
{
    struct Case
    {
        const char* what;
        RValue address;
        double result;
        const char* error;
    };
    // The result alone does not tell a refusal from success, since a launched address also gives
    // 0; the error text is compared as well.
    Case cases[] = {
        {"a number", Num(3), 0, "Illegal argument type"},
        {"the file scheme", Str("file:///etc/passwd"), 0, "file URI protocol not support."},
        {"the file scheme in capitals", Str("FILE:///etc/passwd"), 0, "file URI protocol not support."},
        {"a file that exists nowhere", Str("missing.html"), 0,
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"a leading dash", Str("--new-window:x"), 1, "Could not launch openUrl"},
        {"a double quote", Str("http://x/\"y"), 1, "Could not launch openUrl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Real("url_open", {c.address}), c.result);  // the call takes a reference of its own
        EXPECT_EQ(TakeError(), c.error);
    }
    // The table owns the address values, so they are freed here, after the last call that uses
    // them.
    for (Case& c : cases)
        RValue_Free(&c.address);
    EXPECT_NE(TakeConsole().find("may not begin with \"-\""), std::string::npos);
    EXPECT_EQ(Real("url_open", {Str("a"), Str("b")}), 0);
    EXPECT_EQ(TakeError(), "Illegal argument count");
    EXPECT_EQ(Launched(), "") << "no refused address reached the launcher";
}

TEST_F(UrlTest, TheAddressIsOneArgument)
{
    // Through a shell, the space, ";", "$(" and "&" would split the address or run a command. The
    // launcher must count one argument, unchanged.
    EXPECT_EQ(Real("url_open_ext", {Str("https://example.org/a b;$(touch x)&c=1"), Str("_blank")}), 0);
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(Launched(), "1\nhttps://example.org/a b;$(touch x)&c=1\n");
    // A saved file opens as a file address of its full path.
    WriteFile(save + "/page.html", "<p>");
    EXPECT_EQ(Real("url_open", {Str("page.html")}), 0);
    EXPECT_EQ(Launched(), "1\nfile:" + save + "/page.html\n");
}

TEST_F(UrlTest, AddressCleanUp)
{
    // Runs of slashes shrink to one, except for the pair after "http:" or "https:". Backslashes
    // become slashes first or last with the same outcome here: "a\b\c" gives "a/b/c".
    const std::pair<const char*, const char*> cases[] = {
        {"http://a//b", "http://a/b"}, {"https://x///y", "https://x/y"}, {"a\\b\\c", "a/b/c"}, {"///x", "/x"},
        {"mailto:a@b", "mailto:a@b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Browser_NormaliseAddress(in), out) << in;
}

TEST_F(UrlTest, DigestsAndBase64)
{
    EXPECT_EQ(Text("md5_string_utf8", {Str("abc")}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text("sha1_string_utf8", {Str("abc")}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The unicode variants hash two bytes a character, low byte first: "abc" goes in as 61 00 62
    // 00 63 00, hence a digest unlike the one above.
    EXPECT_EQ(Text("md5_string_unicode", {Str("abc")}), "ce1473cf80c6b3fda8e3dfc006adc315");
    EXPECT_EQ(Text("sha1_string_unicode", {Str("abc")}), "9f04f41a848514162050e3d68c1a7abb441dc2b5");
    // A code point past 0xFFFF: its low 16 bits, then the rest (00 F6 01 00).
    EXPECT_EQ(Text("md5_string_unicode", {Str("\xF0\x9F\x98\x80")}), "3a027bf5e5541e10f98dc576cc42b991");
    EXPECT_EQ(Text("md5_file", {Str("nowhere.txt")}), "");
    WriteFile(bundle + "/f.txt", "abc");
    EXPECT_EQ(Text("md5_file", {Str("f.txt")}), "900150983cd24fb0d6963f7d28e17f72");
    WriteFile(save + "/f.txt", "");
    // This is the SHA-1 of no bytes at all, so the empty saved file was read and not the bundle's
    // "abc".
    EXPECT_EQ(Text("sha1_file", {Str("f.txt")}), "da39a3ee5e6b4b0d3255bfef95601890afd80709") << "the saved file wins";
    EXPECT_EQ(Text("base64_encode", {Str("abcd")}), "YWJjZA==");
    EXPECT_EQ(Text("base64_decode", {Str("YWJjZA==")}), "abcd");
    // "YWJj" decodes to "abc"; the "*" ends the work, so the "def" after it is not reached.
    EXPECT_EQ(Text("base64_decode", {Str("YWJj*ZGVm")}), "abc") << "decoding stops outside the alphabet";
}

}  // namespace
