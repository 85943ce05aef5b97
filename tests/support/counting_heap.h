#pragma once
// A context allocator that counts its calls and makes a chosen one fail, for
// the allocation-failure sweeps of the writer and document tests: every call
// is made to fail once, the failure must be noticed, and nothing may leak.
#include <cstddef>
#include <functional>

#include "writer/writer_context.h"

namespace qctest {

// The counting allocator's state, one for the test program.
struct CountingHeap {
    long calls = 0;        // allocations and reallocations so far
    long fail_at = 0;      // the call that answers null (0: none)
    long live = 0;         // blocks handed out and not freed yet
    bool failed = false;   // call `fail_at` has come and failed
};

/* The counting allocator's state. */
CountingHeap& Heap();

/* The allocator callbacks for pw_new_context; they count into Heap(). */
void* CountingAlloc(WriterContext* ctx, std::size_t size, const char* caller);
void* CountingRealloc(WriterContext* ctx, void* block, std::size_t size, const char* caller);
void CountingFree(WriterContext* ctx, void* block);

/* Starts Heap() afresh to fail at call `fail_at` (0: never) and makes a
   context on the counting allocator; null when making it failed. */
WriterContext* NewCountingContext(long fail_at = 0, PwErrorHandler error_handler = nullptr,
                                  int user_value = 0);

/* The sweep: for n = 1, 2, ... call n of the allocator fails while `run`
   works on a fresh counting context (null when making it failed). `run`
   checks its results: noticed when Heap().failed, all there otherwise. The
   sweep then frees the context and expects no block left, and it ends after
   the first run in which no call failed; that run must have made more than
   `least_calls` calls, so that the sweep really went through the work. */
void SweepAllocationFailures(long least_calls, const std::function<void(WriterContext* ctx)>& run,
                             PwErrorHandler error_handler = nullptr, int user_value = 0);

/* For a sweep's `run` whose work reports success as `ok`: after the failing
   call, `ok` is false or the context has failed; without one, `ok` is true. */
void ExpectFailureNoticed(WriterContext* ctx, bool ok);

}  // namespace qctest
