/*
 * Supplies allocator hooks for a writer context that count calls and live blocks in one shared
 * CountingHeap and make the Nth call fail. SweepAllocationFailures reruns a scenario with the
 * failure at call 1, 2, 3 and so on, checking for leaks after each run, until a run ends without
 * reaching the failing call.
 */
#include "support/counting_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qctest {

CountingHeap& Heap()
{
    static CountingHeap heap;
    return heap;
}

void* CountingAlloc(WriterContext*, std::size_t size, const char*)
{
    CountingHeap& heap = Heap();
    // calls counts from 1, so a fail_at below 1 never matches.
    if (++heap.calls == heap.fail_at) {
        heap.failed = true;
        return nullptr;
    }
    ++heap.live;
    // A zero size is raised to one byte so a block is still returned and counted.
    return std::calloc(1, size ? size : 1);
}

void* CountingRealloc(WriterContext*, void* block, std::size_t size, const char*)
{
    CountingHeap& heap = Heap();
    if (++heap.calls == heap.fail_at) {
        heap.failed = true;
        return nullptr;
    }
    // A null block makes realloc a new allocation, so it is counted as live.
    if (!block)
        ++heap.live;
    return std::realloc(block, size ? size : 1);
}

void CountingFree(WriterContext*, void* block)
{
    if (block)
        --Heap().live;
    std::free(block);
}

WriterContext* NewCountingContext(long fail_at, PwErrorHandler error_handler, int user_value)
{
    Heap() = CountingHeap{0, fail_at, 0, false};
    return pw_new_context(error_handler, CountingAlloc, CountingRealloc, CountingFree, user_value);
}

void SweepAllocationFailures(long least_calls, const std::function<void(WriterContext* ctx)>& run,
                             PwErrorHandler error_handler, int user_value)
{
    for (long n = 1;; ++n) {
        SCOPED_TRACE("the allocator fails at call " + std::to_string(n));
        WriterContext* ctx = NewCountingContext(n, error_handler, user_value);
        run(ctx);
        pw_free_context(ctx);
        EXPECT_EQ(Heap().live, 0) << "leak after failure at call " << n;
        // The run made fewer than n calls; EXPECT_GT catches a scenario that allocated no more
        // than least_calls times.
        if (!Heap().failed) {
            EXPECT_GT(n, least_calls);
            break;   // every call has been made to fail once
        }
    }
}

void ExpectFailureNoticed(WriterContext* ctx, bool ok)
{
    if (Heap().failed)
        EXPECT_TRUE(!ok || pw_failed(ctx)) << "the failure went unnoticed";
    else
        EXPECT_TRUE(ok);
}

}  // namespace qctest
