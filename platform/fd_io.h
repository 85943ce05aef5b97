#pragma once
// Whole reads and writes on an open file descriptor, for the platform's own
// sources (nothing above platform/ handles descriptors).
#include <cstddef>

namespace plat {

/* Writes all `size` bytes of `data` to `fd`, again after an interrupted call;
   false on an error or when the descriptor takes nothing more. */
bool WriteAll(int fd, const void* data, std::size_t size);

/* Reads exactly `size` bytes from `fd` into `data`, again after an interrupted
   call; false on an error or when the file ends first. */
bool ReadExactly(int fd, void* data, std::size_t size);

}  // namespace plat
