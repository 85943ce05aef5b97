#pragma once
// Time, pauses and random bytes. Each goes through a replaceable hook so tests
// can fix the tick count and the clock and skip real pauses.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>

namespace plat {

/* Pauses the calling thread (through the sleep hook). */
void Sleep(unsigned ms);

/* Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount. */
uint32_t TickCount();

/* Local broken-down time of now (through the clock hook). */
std::tm LocalTimeNow();

/* Fills `buf` with cryptographically random bytes (through the random hook). */
void RandomBytes(void* buf, size_t len);

using SleepHook = std::function<void(unsigned ms)>;
using TickHook = std::function<uint32_t()>;
using ClockHook = std::function<std::tm()>;
using RandomHook = std::function<void(void*, size_t)>;

/* Replace a source; an empty function restores the real one. A call in progress
   on another thread finishes with the hook it started with (each call copies the
   hook under a lock), so a test may set hooks while a worker is between calls. */
void SetSleepHook(SleepHook hook);
void SetTickHook(TickHook hook);
void SetClockHook(ClockHook hook);
void SetRandomHook(RandomHook hook);

}  // namespace plat
