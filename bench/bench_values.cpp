// Values against plain C++ types doing the same work: copy, add, compare, string
// concatenation and array element write. Each pair is reported as a ratio
// (value time / plain time) after the usual table.
#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The name before _Value has to match that of a _Plain function exactly, because the ratio printer
// finds each pair by name. DoNotOptimize makes the compiler treat the copy as used, so the loop
// body is not removed.
void BM_CopyNumber_Value(benchmark::State& state)
{
    RValue src = RValue_Real(1.5);
    for (auto _ : state) {
        RValue dst(src);
        benchmark::DoNotOptimize(dst);
    }
}
void BM_CopyNumber_Plain(benchmark::State& state)
{
    double src = 1.5;
    for (auto _ : state) {
        double dst = src;
        benchmark::DoNotOptimize(dst);
    }
}

// Releasing the copy is part of the timed work on both sides: RValue_Free here, the std::string
// destructor in the plain version. The source string is made once before the loop and freed after
// it.
void BM_CopyString_Value(benchmark::State& state)
{
    RValue src;
    RValue_MakeString(&src, "a text of moderate length, past any small-string buffer");
    for (auto _ : state) {
        RValue dst(src);
        benchmark::DoNotOptimize(dst);
        RValue_Free(&dst);
    }
    RValue_Free(&src);
}
void BM_CopyString_Plain(benchmark::State& state)
{
    std::string src = "a text of moderate length, past any small-string buffer";
    for (auto _ : state) {
        std::string dst(src);
        benchmark::DoNotOptimize(dst);
    }
}

void BM_Add_Value(benchmark::State& state)
{
    // The sum carries over from one iteration to the next, so each addition depends on the one
    // before and cannot be done ahead of the loop.
    RValue acc = RValue_Real(0), step = RValue_Real(0.5);
    for (auto _ : state) {
        acc += step;
        benchmark::DoNotOptimize(acc);
    }
}
void BM_Add_Plain(benchmark::State& state)
{
    double acc = 0, step = 0.5;
    for (auto _ : state) {
        acc += step;
        benchmark::DoNotOptimize(acc);
    }
}

void BM_Compare_Value(benchmark::State& state)
{
    RValue a = RValue_Real(1.0), b = RValue_Real(1.000001);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        int r = RValue_Compare(&a, &b, Value_CompareEpsilon, false);
        benchmark::DoNotOptimize(r);
    }
}
void BM_Compare_Plain(benchmark::State& state)
{
    // The operands differ by 0.000001, which is within eps (0.00001), so the plain comparison
    // takes the equal branch and r is 0.
    double a = 1.0, b = 1.000001, eps = 0.00001;
    for (auto _ : state) {
        // Passing a through here makes the compiler assume it may have changed, so the subtraction
        // is redone on every iteration.
        benchmark::DoNotOptimize(a);
        double d = a - b;
        int r = std::fabs(d) <= eps ? 0 : (d < 0 ? -1 : 1);
        benchmark::DoNotOptimize(r);
    }
}

void BM_Concat_Value(benchmark::State& state)
{
    RValue a, b;
    RValue_MakeString(&a, "hello, ");
    RValue_MakeString(&b, "world");
    for (auto _ : state) {
        RValue r = a + b;
        benchmark::DoNotOptimize(r);
        RValue_Free(&r);
    }
    RValue_Free(&a);
    RValue_Free(&b);
}
void BM_Concat_Plain(benchmark::State& state)
{
    // The result, "hello, world", has 12 characters. That fits the small-string buffer of the
    // common standard libraries, so the plain side normally needs no heap allocation.
    std::string a = "hello, ", b = "world";
    for (auto _ : state) {
        std::string r = a + b;
        benchmark::DoNotOptimize(r);
    }
}

// Must stay a power of two: the loops wrap their index with & (kElements - 1), so 1023 + 1 = 1024
// becomes 0.
constexpr int kElements = 1024;

void BM_ArrayWrite_Value(benchmark::State& state)
{
    RValue arr;
    // Asks for the highest index before timing starts, so any growth up to it falls outside the
    // timed writes, just as the plain vector gets its full size up front.
    RValue_ArrayElementForWrite(&arr, kElements - 1);
    int i = 0;
    for (auto _ : state) {
        *RValue_ArrayElementForWrite(&arr, i) = RValue_Real(i);
        i = (i + 1) & (kElements - 1);
    }
    benchmark::DoNotOptimize(arr);
    RValue_Free(&arr);
}
void BM_ArrayWrite_Plain(benchmark::State& state)
{
    std::vector<double> arr(kElements);
    int i = 0;
    for (auto _ : state) {
        arr[size_t(i)] = i;
        // Hands out the address of the storage, so the compiler has to keep the element write.
        benchmark::DoNotOptimize(arr.data());
        i = (i + 1) & (kElements - 1);
    }
}

BENCHMARK(BM_CopyNumber_Value);
BENCHMARK(BM_CopyNumber_Plain);
BENCHMARK(BM_CopyString_Value);
BENCHMARK(BM_CopyString_Plain);
BENCHMARK(BM_Add_Value);
BENCHMARK(BM_Add_Plain);
BENCHMARK(BM_Compare_Value);
BENCHMARK(BM_Compare_Plain);
BENCHMARK(BM_Concat_Value);
BENCHMARK(BM_Concat_Plain);
BENCHMARK(BM_ArrayWrite_Value);
BENCHMARK(BM_ArrayWrite_Plain);

// Keeps each run's time per iteration so the pairs can be printed as ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // The base call keeps the usual table. Aggregate rows such as mean or median are skipped, and
    // when a benchmark is repeated the last run replaces the earlier ones.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) m_times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void PrintRatios() const
    {
        std::printf("\nvalue / plain (CPU time per operation):\n");
        for (const auto& [name, t] : m_times) {
            // For "BM_Add_Value" the six-character suffix is cut to give "BM_Add", the partner
            // looked up is "BM_Add_Plain", and the row is labelled "Add".
            const std::string suffix = "_Value";
            if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            std::string work = name.substr(0, name.size() - suffix.size());
            auto plain = m_times.find(work + "_Plain");
            // A partner can be absent when a command-line filter left it out; such a pair prints
            // no row.
            if (plain == m_times.end() || plain->second <= 0) continue;
            std::printf("  %-16s %8.2f\n", work.substr(3).c_str(), t / plain->second);
        }
    }

private:
    // CPU time per iteration by full benchmark name, in the time unit of that run; both halves of
    // a pair need the same unit for the ratio to hold.
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    // Initialize takes the flags it knows out of argv, so whatever remains is reported as an
    // error.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
