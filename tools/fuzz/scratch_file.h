// The scratch file of a harness whose reader takes a path: one a process, in
// /dev/shm where it can be written (no disk traffic while fuzzing), else /tmp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

/* "<folder>/<stem><process id><suffix>" in the folder described above. */
inline std::string qc_fuzz_scratch_path(const char* stem, const char* suffix)
{
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/" + stem + std::to_string(::getpid()) + suffix;
}

/* Writes `size` bytes of `data` (borrowed; null only with size 0) to `path`,
   replacing what was there; false when the file could not be written whole. */
inline bool qc_fuzz_write_scratch(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
