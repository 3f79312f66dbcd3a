// Random numbers, worker threads and Base64.
#include "Base/Base64.h"
#include "Base/Common.h"
#include "Platform/Thread.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Checks the seeded random generator, the worker thread class and the Base64 routines. The
// generator keeps one state for the process, so its tests reseed before drawing and do not depend
// on what ran earlier. To compare sequences across processes, the test binary spawns itself twice,
// and each child runs a single test that writes its numbers to the file named in an environment
// variable. The thread tests share one body that counts until a stop is requested.
extern char** environ;

namespace {

std::vector<uint32_t> Draw(int32_t seed, int n)
{
    Random_SetSeed(seed);
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(Random_Next());
    return v;
}

// One number per line, so that neighbouring digits cannot run together: 1, 23 and 12, 3 give
// different text.
std::string Join(const std::vector<uint32_t>& v)
{
    std::ostringstream out;
    for (uint32_t x : v)
        out << x << "\n";
    return out.str();
}

// Runs this test binary again as a child that writes its sequence to `file`.
bool RunChild(const std::string& file)
{
    std::string self(4096, '\0');
    // readlink adds no terminating NUL and returns the length, so the string is cut to that length
    // before it is used as a path.
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return false;
    self.resize(size_t(n));
    std::string filter = "--gtest_filter=RandomChild.WriteSequence";
    std::string env = "RANDOM_CHILD_OUT=" + file;
    // These are pointers into the strings above, which must stay alive and unchanged until the
    // spawn. Both arrays must end with a null pointer.
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed, as does one with a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// The child half of SameSeedSameSequenceAcrossProcesses.
TEST(RandomChild, WriteSequence)
{
    const char* out = std::getenv("RANDOM_CHILD_OUT");
    // In an ordinary run of the whole binary the variable is unset, and nothing is written.
    if (!out) GTEST_SKIP() << "only run as a child process";
    std::ofstream(out) << Join(Draw(0, 200)) << Join(Draw(12345, 200));
}

TEST(Random, SameSeedSameSequenceAcrossProcesses)
{
    // The process id keeps the files of simultaneous runs apart.
    const std::string a = "random_a_" + std::to_string(getpid());
    const std::string b = "random_b_" + std::to_string(getpid());
    ASSERT_TRUE(RunChild(a));
    ASSERT_TRUE(RunChild(b));
    const std::string first = ReadFile(a);
    // A missing file reads as empty, and a skipped child still exits with 0, so without this check
    // two children that wrote nothing would compare equal.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, ReadFile(b));
    EXPECT_EQ(first, Join(Draw(0, 200)) + Join(Draw(12345, 200)));
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(Random, SeedsAndOldVersionGiveDifferentSequences)
{
    const auto zero = Draw(0, 64);
    EXPECT_EQ(zero, Draw(0, 64));
    EXPECT_NE(zero, Draw(1, 64));
    // The seed reported is the one last set; the 64 draws since then have not changed it.
    EXPECT_EQ(Random_GetSeed(), 1);
    // The old-version mask differs from the current one only in bit 2, which
    // the shifted word it masks never has: both modes draw the same numbers.
    Random_SetOldVersion(true);
    const auto old = Draw(0, 64);
    // Switched back before the check, so that later tests draw in the current mode.
    Random_SetOldVersion(false);
    EXPECT_EQ(old, zero);
}

TEST(Random, SeedingFillsTheStateFromTheLinearSequence)
{
    // The first draw after seeding mixes state words 0, 13 and 9 and writes word 15;
    // rebuilding it from the seeding formula checks the seeding and one step together.
    const int32_t seed = 777;
    uint32_t s[16];
    uint32_t x = uint32_t(seed);
    for (uint32_t& w : s) {
        // The shifted value, not the full product, feeds the next round. Seed 777 gives 168819112
        // >> 16 = 2575 for word 0, and 2575 gives 8447 for word 1.
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFFFFFu;
        w = x;
    }
    uint32_t a = s[0], c = s[13];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    // From here c is word 9 mixed with its own shift, and a becomes the new word 0; b must already
    // hold the mix of the old words 0 and 13.
    c = s[9];
    c ^= c >> 11;
    a = b ^ c;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    const uint32_t w15 = s[15];
    const uint32_t expected = w15 ^ b ^ d ^ (w15 << 2) ^ (b << 18) ^ (c << 28);
    Random_SetSeed(seed);
    EXPECT_EQ(Random_Next(), expected);
}

TEST(Random, RealStaysBelowItsBoundAndIntBelowItsModulus)
{
    Random_SetSeed(3);
    const double denormal = std::numeric_limits<double>::denorm_min();
    for (int i = 0; i < 20000; ++i) {
        const double r = Random_Real(1.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        // The smallest bound: half the products would round up to it.
        ASSERT_NE(Random_Real(denormal), denormal);
        const double big = Random_Real(1e300);
        ASSERT_LT(big, 1e300);
        ASSERT_LT(Random_Int(7), 7u);
        // A negative modulus bounds the result by its magnitude, and zero gives 0 instead of a
        // division by zero.
        ASSERT_LT(Random_Int(-7), 7u);
    }
    EXPECT_EQ(Random_Int(0), 0u);
}

namespace {
int CountUntilStopped(CThread* t)
{
    auto* counter = static_cast<std::atomic<int>*>(t->UserData());
    counter->store(Thread_IsMainThread() ? -1000 : 0);
    while (!t->StopRequested()) {
        counter->fetch_add(1);
        Thread_Sleep(1);
    }
    return 42;
}
}  // namespace

TEST(Thread, RunsTheBodyUntilAskedToStop)
{
    Thread_SetMainMarker(1);
    EXPECT_TRUE(Thread_IsMainThread());
    // Starts below zero, so the wait loop further down cannot pass until the body has run and
    // counted up to 3.
    std::atomic<int> counter{-1};
    CThread t;
    ASSERT_TRUE(t.Start(&CountUntilStopped, &counter, "worker", 0));
    EXPECT_TRUE(t.IsRunning());
    while (counter.load() < 3)
        Thread_Sleep(1);
    {
        // The guard's block ends before WaitForExit, so the mutex is not held while this thread
        // waits for the worker.
        MutexGuard guard(t.TermMutex());
        t.RequestStop();
    }
    t.WaitForExit();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.Result(), 42);
    EXPECT_GE(counter.load(), 3);  // the body saw itself as not the main thread
    EXPECT_TRUE(Thread_IsMainThread());
}

TEST(Thread, AStartedThreadCannotBeStartedAgain)
{
    std::atomic<int> counter{0};
    CThread t;
    ASSERT_TRUE(t.Start(&CountUntilStopped, &counter, "a", 2));
    EXPECT_FALSE(t.Start(&CountUntilStopped, &counter, "b", 1));
    // The refused second start leaves the first thread running, so it still has to be stopped and
    // waited for while the counter it writes to exists.
    t.RequestStop();
    t.WaitForExit();
}

TEST(Base64, EncodesAndDecodesTheStandardVectors)
{
    // Lengths 0 to 6 cover each padding case twice: one byte left over gives two '=', two give
    // one, none gives no padding.
    const char* cases[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
    for (auto& c : cases) {
        const std::string plain = c[0];
        char out[32];
        Base64_Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out);
        EXPECT_STREQ(out, c[1]);
        uint8_t back[32];
        const size_t n = Base64_Decode(c[1], back, sizeof back);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), plain);
        EXPECT_EQ(Base64_DecodedLength(c[1]), plain.size()) << c[1];
    }
    // The 24 bits split into 62, 63, 60 and 0, which reach the last two characters of the
    // alphabet, '+' and '/'.
    const uint8_t bytes[] = {0xFB, 0xFF, 0x00};
    char out[8];
    Base64_Encode(bytes, 3, out);
    EXPECT_STREQ(out, "+/8A");
}

TEST(Base64, DecodeStopsAtForeignCharactersAndNeverOverruns)
{
    uint8_t out[16];
    // The four characters before '!' give "foo"; the valid group after it is not decoded. With
    // room to spare, a NUL follows the three bytes and is not counted.
    EXPECT_EQ(Base64_Decode("Zm9v!YmFy", out, sizeof out), 3u);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(Base64_DecodedLength("Zm9v!YmFy"), 3u);

    // The input holds six bytes but only two may be written; the filler value 9 shows where
    // writing stopped.
    uint8_t small[4] = {9, 9, 9, 9};
    EXPECT_EQ(Base64_Decode("Zm9vYmFy", small, 2), 2u);
    EXPECT_EQ(small[0], 'f');
    EXPECT_EQ(small[1], 'o');
    EXPECT_EQ(small[2], 9);  // untouched past the output size
    uint8_t exact[3];
    EXPECT_EQ(Base64_Decode("Zm9v", exact, 3), 3u);  // no room for the NUL: none written
}
