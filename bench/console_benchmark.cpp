// The console's work on the in-memory host: a whole run, and one echo.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "form/run_sequence.h"
#include "tests/support/memory_host.h"

namespace {

void WholeRunInMemory(benchmark::State& state) {
    auto memory = std::make_unique<MemoryHost>();
    auto run = std::make_unique<FormRun>();
    std::string keys;
    for (int entry = 1; entry <= form_field_count; ++entry)
        keys += "abcd\r";
    std::size_t bytes = 0;
    for (auto _ : state) {
        *memory = MemoryHost{};
        // The host was just replaced by a fresh one, so the keys are typed in again on each pass;
        // both steps fall inside the timed loop.
        type_keys(*memory, keys);
        benchmark::DoNotOptimize(run_form_on(memory_host(*memory), *run));
        // Overwritten rather than summed, so the counter reports one run's bytes however many
        // passes are made.
        bytes = memory->terminal_output_length;
    }
    state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WholeRunInMemory);

}  // namespace

BENCHMARK_MAIN();
