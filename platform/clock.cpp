#include "platform/clock.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <sodium.h>

namespace plat {
namespace {

// One lock for the four hooks: they are set rarely (tests) and copied on every
// call, so a setter on the test thread never races a worker in the middle of a call.
std::mutex g_hook_mutex;
SleepHook g_sleep;
TickHook g_tick;
ClockHook g_clock;
RandomHook g_random;

template <class F>
F CopyHook(const F& hook)
{
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    return hook;
}

template <class F>
void SetHook(F* slot, F hook)
{
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    *slot = std::move(hook);
}

}  // namespace

void Sleep(unsigned ms)
{
    if (SleepHook hook = CopyHook(g_sleep)) {
        hook(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t TickCount()
{
    if (TickHook hook = CopyHook(g_tick))
        return hook();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

std::tm LocalTimeNow()
{
    if (ClockHook hook = CopyHook(g_clock))
        return hook();
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

void RandomBytes(void* buf, size_t len)
{
    if (len == 0)
        return;
    if (RandomHook hook = CopyHook(g_random)) {
        hook(buf, len);
        return;
    }
    // randombytes_buf needs no sodium_init() (it initialises its source itself),
    // but calling it keeps the library's own checks in one state.
    static const int init = sodium_init();
    (void)init;
    randombytes_buf(buf, len);
}

void SetSleepHook(SleepHook hook) { SetHook(&g_sleep, std::move(hook)); }
void SetTickHook(TickHook hook) { SetHook(&g_tick, std::move(hook)); }
void SetClockHook(ClockHook hook) { SetHook(&g_clock, std::move(hook)); }
void SetRandomHook(RandomHook hook) { SetHook(&g_random, std::move(hook)); }

}  // namespace plat
