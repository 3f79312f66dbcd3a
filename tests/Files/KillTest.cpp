// A process killed (SIGKILL) in the middle of writing a save file, an ini file
// or a buffer leaves the previous file whole: every write goes to a temporary
// name and takes the file's name only once it is complete on the disk.
#include "FilesFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using KillTest = FilesFixture;

// Runs write(i) for i = 0, 1, 2, ... in a child process and kills it after
// `us` microseconds; true when the child was still writing when it died.
template <typename Write> bool KillWhileWriting(Write write, int us)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0;; ++i)
            write(i);
    }
    usleep(useconds_t(us));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Two versions of a large text, told apart by their first letter.
std::string Version(int i) { return std::string(3 << 20, i % 2 == 0 ? 'a' : 'b'); }

TEST_F(KillTest, BufferSave)
{
    const std::string first = Version(0);
    const double b = Real("buffer_create", {Num(double(first.size())), Num(eBuffer_Fixed), Num(1)});
    ASSERT_EQ(Real("buffer_write", {Num(b), Num(eBuffer_Text), Str(first)}), 0);
    ASSERT_EQ(Real("buffer_save", {Num(b), Str("slot.bin")}), 0);
    for (int us : {30000, 90000, 200000}) {
        ASSERT_TRUE(KillWhileWriting(
            [&](int i) {
                const std::string v = Version(i + 1);
                std::memcpy(Buffer_GetById(int(b))->Data(), v.data(), v.size());
                Do("buffer_save", {Num(b), Str("slot.bin")});
            },
            us));
        const std::string now = ReadFile(save + "/slot.bin");
        EXPECT_TRUE(now == Version(0) || now == Version(1)) << "after " << us << " us: " << now.size() << " bytes";
    }
}

TEST_F(KillTest, IniFlush)
{
    Do("ini_open", {Str("settings.ini")});
    Do("ini_write_string", {Str("s"), Str("k"), Str(Version(0))});
    Do("ini_close", {});
    const std::string a = ReadFile(save + "/settings.ini");
    for (int us : {30000, 120000}) {
        ASSERT_TRUE(KillWhileWriting(
            [&](int i) {
                Do("ini_open", {Str("settings.ini")});
                Do("ini_write_string", {Str("s"), Str("k"), Str(Version(i + 1))});
                Do("ini_close", {});
            },
            us));
        const std::string now = ReadFile(save + "/settings.ini");
        EXPECT_TRUE(now == a || now == "[s]\r\nk=\"" + Version(1) + "\"\r\n") << now.size() << " bytes";
    }
}

TEST_F(KillTest, TextFileClose)
{
    const double h = Real("file_text_open_write", {Str("log.txt")});
    Do("file_text_write_string", {Num(h), Str(Version(0))});
    Do("file_text_close", {Num(h)});
    ASSERT_TRUE(KillWhileWriting(
        [&](int i) {
            const double w = Real("file_text_open_write", {Str("log.txt")});
            Do("file_text_write_string", {Num(w), Str(Version(i + 1))});
            Do("file_text_close", {Num(w)});
        },
        60000));
    const std::string now = ReadFile(save + "/log.txt");
    EXPECT_TRUE(now == Version(0) || now == Version(1));
}

}  // namespace
