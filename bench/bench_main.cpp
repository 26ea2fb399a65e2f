// SPDX-License-Identifier: MIT
// The codec against its floor, case by case, in one run of one binary.
//
// Every case is registered twice, as <case>/codec (the real libviqlib, and
// through it libviqc) and <case>/floor (floor.cpp, against the same libviqc).
// Both run the same harness, so whatever the harness costs is paid equally.
//
//   builders: one call and the viqc_rtfree of its message per iteration,
//     timed by Google Benchmark as usual.
//   parsers:  the parser edits the header in place, so each call gets a
//     fresh copy. An iteration restores the scratch bytes (everything up to
//     and including the first line feed) of a batch of copies of the
//     message, then times, with a steady clock and UseManualTime, the parse
//     of each copy followed by the release of what it returned. The restore
//     is outside the timed region; the release is inside, for codec and
//     floor alike. A batch holds up to 64 KiB of copies (1024 at most), so
//     that the clock reads cost nothing measurable per call.
//
// After the runs, a table gives each case's median time per call against its
// floor's median, with its target (1.05x for every row), and the growth of
// the cost per byte from 64 KiB to 1 MiB.
//
// The console always gets this table; for machine-readable results add
// --benchmark_out=FILE --benchmark_out_format=json.
//
// That the floor does the codec's work on every case (the same outputs, the
// same allocations of the same sizes) is checked by the tests, in
// tests/bench_cases_test.cpp.
//
// Own flags (the rest go to Google Benchmark):
//   --viq_strict     exit 2 when a target is missed
//   --viq_smoke      a run of a few milliseconds that only proves the binary works
//   --viq_callgrind  no timing: run each case ten times with callgrind collection
//                    toggled on around each call (restore outside), and dump the
//                    counts per case; scripts/bench --callgrind reads them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(VIQ_BENCH_HAVE_CALLGRIND)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

#include "cases.h"
#include "floor.h"
#include <viq/viqlib.h>

namespace viq::bench
{
namespace
{

using CreateFn = uint32_t (*)(const char *, const char *, const viqc_package *, unsigned char **,
                              uint32_t *);
using ParseFn = uint32_t (*)(unsigned char *, int32_t, char **, viqc_package *, char **);
using TrimFn = void (*)(char *);

// "codec" is the product: libviqlib's two exports, and libviqc's trim for
// the trim/ cases.
struct Implementation {
    const char *name;
    CreateFn create;
    ParseFn parse;
    TrimFn trim;
};

const Implementation implementations[] = {
    {"codec", net_create_authmsg, net_parse_authmsg, viqc_trim_string},
    {"floor", floor_create_authmsg, floor_parse_authmsg, floor_trim_string},
};

// ---- one call, as every benchmark makes it ---------------------------------

struct BuildInput {
    const BuildCase *c;
    viqc_package package;

    explicit BuildInput(const BuildCase &bc)
        : c(&bc), package{const_cast<unsigned char *>(bc.payload.data()), 0,
                          static_cast<uint32_t>(bc.payload.size())}
    {
    }
    const viqc_package *package_or_null() const
    {
        return c->has_package ? &package : nullptr;
    }
};

inline void build_once(CreateFn create, const BuildInput &in)
{
    unsigned char *message = nullptr;
    uint32_t length = 0;
    uint32_t rc =
        create(in.c->first.c_str(), in.c->second.c_str(), in.package_or_null(), &message, &length);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(message);
    viqc_rtfree(message);
}

inline void parse_once(ParseFn parse, std::vector<unsigned char> &buffer)
{
    char *second = nullptr, *first = nullptr;
    viqc_package package{nullptr, 0, 0};
    uint32_t rc =
        parse(buffer.data(), static_cast<int32_t>(buffer.size()), &second, &package, &first);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(second);
    benchmark::DoNotOptimize(first);
    viqc_rtfree(second);
    viqc_rtfree(first);
    viqc_release_package(&package);
}

// The bytes that a parse may edit: up to and including the first line feed.
std::size_t scratch_length(const std::vector<unsigned char> &message)
{
    const void *lf = std::memchr(message.data(), '\n', message.size());
    return lf == nullptr ? 0
                         : std::size_t(static_cast<const unsigned char *>(lf) - message.data()) + 1;
}

std::size_t batch_for(std::size_t message_size)
{
    return std::clamp<std::size_t>(64 * KiB / std::max<std::size_t>(message_size, 1), 1, 1024);
}

// ---- the benchmarks ----------------------------------------------------------

void per_call_counter(benchmark::State &state, std::size_t calls_per_iteration)
{
    // Seconds per call, shown in the console beside the time per iteration.
    state.counters["per_call"] = benchmark::Counter(double(calls_per_iteration),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void bm_build(benchmark::State &state, CreateFn create, const BuildCase *c)
{
    const BuildInput in(*c);
    for (auto _ : state)
        build_once(create, in);
    const std::size_t bytes =
        NET_AUTHMSG_HEADER_OVERHEAD + c->first.size() + c->second.size() + c->payload.size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    per_call_counter(state, 1);
}

// Calls `operation` on a batch of copies of `original` per iteration, each
// copy's first `scratch` bytes restored outside the timed region.
template <typename Operation>
void run_on_copies(benchmark::State &state, const std::vector<unsigned char> &original,
                   std::size_t scratch, Operation operation)
{
    const std::size_t batch = batch_for(original.size());
    std::vector<std::vector<unsigned char>> copies(batch, original);
    for (auto _ : state) {
        for (auto &copy : copies)
            std::memcpy(copy.data(), original.data(), scratch);
        const auto start = std::chrono::steady_clock::now();
        for (auto &copy : copies)
            operation(copy);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch * original.size()));
    per_call_counter(state, batch);
}

void bm_parse(benchmark::State &state, ParseFn parse, const ParseCase *c)
{
    run_on_copies(state, c->message, scratch_length(c->message),
                  [parse](std::vector<unsigned char> &copy) { parse_once(parse, copy); });
}

void bm_trim(benchmark::State &state, TrimFn trim, const TrimCase *c)
{
    run_on_copies(state, c->text, c->text.size(), [trim](std::vector<unsigned char> &copy) {
        trim(reinterpret_cast<char *>(copy.data()));
        benchmark::ClobberMemory();
    });
}

// ---- collecting the runs -------------------------------------------------------

struct Sample {
    std::string name; // <case>/<implementation>
    double ns_per_call;
};

class CollectingReporter : public benchmark::ConsoleReporter
{
  public:
    std::vector<Sample> samples;
    std::map<std::string, std::size_t> calls_per_iteration;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const std::string name = run.run_name.function_name;
                samples.push_back({name, run.real_accumulated_time * 1e9 / double(run.iterations) /
                                             double(calls_per_iteration[name])});
            }
            // With repetitions, the console shows the aggregates only.
            if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate)
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // The median over repetitions of a benchmark's time per call; NaN when none ran.
    double median(const std::string &name) const
    {
        std::vector<double> values;
        for (const Sample &s : samples) {
            if (s.name == name)
                values.push_back(s.ns_per_call);
        }
        if (values.empty())
            return std::nan("");
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
};

struct Row {
    std::string name;
    std::size_t bytes; // message bytes
};

// Every case may cost at most this much more than its floor.
constexpr double target = 1.05;

std::string rate(double bytes_per_second)
{
    char text[32];
    if (bytes_per_second >= 1e9)
        std::snprintf(text, sizeof text, "%.2f GB/s", bytes_per_second / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / 1e6);
    return text;
}

// Prints the table; returns whether every target was met.
bool print_table(const CollectingReporter &reporter, const std::vector<Row> &rows)
{
    bool all_met = true;
    std::printf("\n%-26s %12s %12s %7s %7s %12s  %s\n", "case", "codec ns", "floor ns", "ratio",
                "target", "codec rate", "");
    std::map<std::string, std::pair<double, double>> per_byte;
    for (const Row &row : rows) {
        const double codec = reporter.median(row.name + "/codec");
        const double floor = reporter.median(row.name + "/floor");
        if (std::isnan(codec) || std::isnan(floor))
            continue;
        const double ratio = codec / floor;
        const bool met = ratio <= target;
        all_met = all_met && met;
        const std::string speed =
            row.bytes >= 64 * KiB ? rate(double(row.bytes) / codec * 1e9) : "";
        std::printf("%-26s %12.1f %12.1f %7.3f %6.2fx %12s  %s\n", row.name.c_str(), codec, floor,
                    ratio, target, speed.c_str(), met ? "ok" : "MISSED");
        per_byte[row.name] = {codec / double(row.bytes), floor / double(row.bytes)};
    }

    // The floor's own growth is the machine's: 64 KiB stays in a core's L2
    // cache, 1 MiB does not, and a plain memchr slows down per byte as much.
    // The codec's growth beyond its floor's is what the code adds. The
    // long header and the trim are informative only: there the floor's
    // byte-loop trim does the most work, and it grows with the CPU, not the
    // cache.
    std::printf("\ngrowth of the cost per byte, 1 MiB against 64 KiB\n"
                "(target: codec/floor <= 1.20x; the floor's growth is the cache hierarchy's)\n");
    std::printf("%-22s %12s %12s %12s  %s\n", "case", "codec", "floor", "codec/floor", "");
    const struct {
        const char *name, *small, *large;
        bool targeted;
    } growths[] = {
        {"parse/long_header", "parse/long_header_64KiB", "parse/long_header_1MiB", false},
        {"build/payload", "build/payload_64KiB", "build/payload_1MiB", true},
        {"parse/payload", "parse/payload_64KiB", "parse/payload_1MiB", true},
        {"parse/no_lf", "parse/no_lf_64KiB", "parse/no_lf_1MiB", false},
        {"trim/first_field", "trim/first_field_64KiB", "trim/first_field_1MiB", false},
    };
    for (const auto &g : growths) {
        if (per_byte.count(g.small) == 0 || per_byte.count(g.large) == 0)
            continue;
        const double codec = per_byte[g.large].first / per_byte[g.small].first;
        const double floor = per_byte[g.large].second / per_byte[g.small].second;
        const bool met = codec / floor <= 1.20;
        if (g.targeted)
            all_met = all_met && met;
        std::printf("%-22s %11.3fx %11.3fx %11.3fx  %s\n", g.name, codec, floor, codec / floor,
                    !g.targeted ? "(info)"
                    : met       ? "ok"
                                : "MISSED");
    }
    std::printf("\ntargets: %s\n", all_met ? "all met" : "MISSED (see above)");
    return all_met;
}

// ---- callgrind: instruction counts instead of time ----------------------------------

void run_under_callgrind(const std::vector<BuildCase> &builds, const std::vector<ParseCase> &parses,
                         const std::vector<TrimCase> &trims)
{
    constexpr int calls = 10;
    for (const Implementation &impl : implementations) {
        for (const BuildCase &c : builds) {
            const BuildInput in(c);
            build_once(impl.create, in); // warm-up, not counted
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < calls; ++i) {
                CALLGRIND_TOGGLE_COLLECT;
                build_once(impl.create, in);
                CALLGRIND_TOGGLE_COLLECT;
            }
            const std::string name = c.name + "/" + impl.name;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            std::printf("callgrind-case %s %d %zu\n", name.c_str(), calls,
                        NET_AUTHMSG_HEADER_OVERHEAD + c.first.size() + c.second.size() +
                            c.payload.size());
        }
        for (const ParseCase &c : parses) {
            std::vector<unsigned char> copy = c.message;
            const std::size_t scratch = scratch_length(c.message);
            parse_once(impl.parse, copy);
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < calls; ++i) {
                std::memcpy(copy.data(), c.message.data(), scratch);
                CALLGRIND_TOGGLE_COLLECT;
                parse_once(impl.parse, copy);
                CALLGRIND_TOGGLE_COLLECT;
            }
            const std::string name = c.name + "/" + impl.name;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            std::printf("callgrind-case %s %d %zu\n", name.c_str(), calls, c.message.size());
        }
        for (const TrimCase &c : trims) {
            std::vector<unsigned char> copy = c.text;
            impl.trim(reinterpret_cast<char *>(copy.data()));
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < calls; ++i) {
                std::memcpy(copy.data(), c.text.data(), c.text.size());
                CALLGRIND_TOGGLE_COLLECT;
                impl.trim(reinterpret_cast<char *>(copy.data()));
                CALLGRIND_TOGGLE_COLLECT;
            }
            const std::string name = c.name + "/" + impl.name;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            std::printf("callgrind-case %s %d %zu\n", name.c_str(), calls, c.text.size() - 1);
        }
    }
}

} // namespace
} // namespace viq::bench

int main(int argc, char **argv)
{
    using namespace viq::bench;

    bool strict = false, smoke = false, callgrind = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--viq_strict") == 0)
            strict = true;
        else if (std::strcmp(argv[i], "--viq_smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--viq_callgrind") == 0)
            callgrind = true;
        else
            args.push_back(argv[i]);
    }
    static char smoke_time[] = "--benchmark_min_time=0.0005";
    static char smoke_repetitions[] = "--benchmark_repetitions=1";
    if (smoke) {
        args.push_back(smoke_time);
        args.push_back(smoke_repetitions);
    }

    const std::vector<BuildCase> builds = build_cases();
    const std::vector<ParseCase> parses = parse_cases();
    const std::vector<TrimCase> trims = trim_cases();

    if (callgrind) {
        run_under_callgrind(builds, parses, trims);
        return 0;
    }

    CollectingReporter reporter;
    std::vector<Row> rows;
    for (const BuildCase &c : builds) {
        rows.push_back({c.name, NET_AUTHMSG_HEADER_OVERHEAD + c.first.size() + c.second.size() +
                                    c.payload.size()});
        for (const Implementation &impl : implementations) {
            const std::string name = c.name + "/" + impl.name;
            reporter.calls_per_iteration[name] = 1;
            benchmark::RegisterBenchmark(name.c_str(), bm_build, impl.create, &c)
                ->Unit(benchmark::kNanosecond);
        }
    }
    for (const ParseCase &c : parses) {
        rows.push_back({c.name, c.message.size()});
        for (const Implementation &impl : implementations) {
            const std::string name = c.name + "/" + impl.name;
            reporter.calls_per_iteration[name] = batch_for(c.message.size());
            benchmark::RegisterBenchmark(name.c_str(), bm_parse, impl.parse, &c)
                ->UseManualTime()
                ->Unit(benchmark::kNanosecond);
        }
    }

    for (const TrimCase &c : trims) {
        rows.push_back({c.name, c.text.size() - 1});
        for (const Implementation &impl : implementations) {
            const std::string name = c.name + "/" + impl.name;
            reporter.calls_per_iteration[name] = batch_for(c.text.size());
            benchmark::RegisterBenchmark(name.c_str(), bm_trim, impl.trim, &c)
                ->UseManualTime()
                ->Unit(benchmark::kNanosecond);
        }
    }

    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const bool met = print_table(reporter, rows);
    return strict && !met ? 2 : 0;
}
