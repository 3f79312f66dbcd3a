/*
 * Keeps one process-wide random generator, and converts or copies text. Seeding fills the state
 * words, each draw rewrites two of them and moves the index, and the integer and real forms each
 * consume exactly one draw. The state has no lock.
 */
#include "Base/Common.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMask = 0xDA442D24u;
constexpr uint32_t kOldMask = 0xDA442D20u;

uint32_t s_state[16];
uint32_t s_index = 0;
int32_t s_seed = 0;
uint32_t s_mask = kMask;

struct SeedAtStart
{
    // An all-zero state would yield zeros forever, so it is seeded before any explicit call.
    SeedAtStart() { Random_SetSeed(0); }
} s_seedAtStart;

}  // namespace

void Random_SetSeed(int32_t seed)
{
    s_seed = seed;
    uint32_t x = uint32_t(seed);
    for (uint32_t& word : s_state) {
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFFFFFu;
        word = x;
    }
    s_index = 0;
}

int32_t Random_GetSeed() { return s_seed; }

uint32_t Random_Next()
{
    uint32_t a = s_state[s_index];
    uint32_t c = s_state[(s_index + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s_state[(s_index + 9) & 15];
    c ^= c >> 11;
    a = s_state[s_index] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & s_mask);
    // Adding 15 modulo 16 steps back one slot, so 0 goes to 15.
    s_index = (s_index + 15) & 15;
    a = s_state[s_index];
    s_state[s_index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s_state[s_index];
}

uint32_t Random_Int(int32_t n)
{
    // Negating as unsigned keeps INT32_MIN valid: it becomes 2147483648.
    const uint32_t m = n < 0 ? uint32_t(0) - uint32_t(n) : uint32_t(n);
    // Drawn before the zero test, so n = 0 still advances the sequence.
    const uint32_t r = Random_Next();
    return m == 0 ? 0 : r % m;
}

double Random_Real(double x)
{
    const double r = double(Random_Next()) * (1.0 / 4294967296.0);
    if (x == 1.0) return r;
    const double v = r * x;
    // The product can round up to x itself for large x; step back below it.
    if (v == x && x != 0.0 && std::isfinite(x)) return std::nextafter(x, 0.0);
    return v;
}

// Leaves the state alone; the mask applies from the next draw.
void Random_SetOldVersion(bool flag) { s_mask = flag ? kOldMask : kMask; }

std::string Text_FromWide(const wchar_t* w)
{
    std::string out;
    if (!w) return out;
    for (; *w; ++w)
        out.push_back(char(uint32_t(*w) & 0xFF));
    return out;
}

char* Text_Copy(const char* s)
{
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    // Callers get null only for null input.
    if (c == nullptr) std::abort();
    std::memcpy(c, s, n);
    return c;
}
