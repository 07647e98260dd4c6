// The lump allocator and the stack against the general heap, on the pattern the parser engine
// uses: many small records pushed, then all dropped at once.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/memlump.h"
#include "base/stackdata.h"

namespace {

// A small fixed-size record that each benchmark allocates. The loops write only kind, so the timed
// work is getting and dropping storage, not filling records.
struct Record {
    int kind;
    int pos;
    void* payload;
};

void BM_LumpAllocReset(benchmark::State& state) {
    // The lump is built once, outside the timed loop, so its storage is reused on every iteration.
    // reset drops all n records at once instead of freeing each one.
    korvel::MemAllocLump_inc lump(384);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            auto* r = static_cast<Record*>(lump.alloc(sizeof(Record)));
            r->kind = i;
            benchmark::DoNotOptimize(r);
        }
        lump.reset();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LumpAllocReset)->Arg(1000)->Arg(100000);

void BM_NewDelete(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Record*> live;
    // Reserved up front so push_back never reallocates inside the timed loop. The vector only
    // holds the pointers for the delete pass.
    live.reserve(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            auto* r = new Record{i, 0, nullptr};
            benchmark::DoNotOptimize(r);
            live.push_back(r);
        }
        for (Record* r : live) delete r;
        live.clear();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NewDelete)->Arg(1000)->Arg(100000);

void BM_StackPushPop(benchmark::State& state) {
    korvel::Stackdata<Record> stack(896);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) stack.push().kind = i;
        // pop_to(0) drops every pushed record in one call, as reset does for the lump.
        stack.pop_to(0);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StackPushPop)->Arg(1000)->Arg(100000);

}  // namespace
