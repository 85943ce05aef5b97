// The image loaders over fuzzer input: a scratch file (the loaders read
// paths), a document in memory with one page per open.
#include "tools/fuzz/image_harness.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "writer/images.h"
#include "writer/save.h"

namespace {

const std::string& scratch_path()
{
    static const std::string path = [] {
        const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/qc_fuzz_image_" + std::to_string(::getpid());
    }();
    return path;
}

bool write_scratch(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int qc_fuzz_image_kind(const char* name)
{
    if (!name)
        return -1;
    const char* const names[] = {"jpeg", "gif", "png", "tiff"};
    for (int kind = QC_FUZZ_JPEG; kind <= QC_FUZZ_TIFF; ++kind) {
        if (std::strcmp(name, names[kind]) == 0)
            return kind;
    }
    return -1;
}

int qc_fuzz_image_one(int kind, const std::uint8_t* data, std::size_t size)
{
    // The loader's type, then an option it takes with a value: the JPEG
    // loader's one accepted word with a value it refuses, the GIF and PNG
    // loaders' transparency left out, the TIFF loader's second page.
    struct Pass {
        const char* type;
        const char* option;
        int value;
    };
    const Pass passes[] = {
        {"jpeg", "masked", -1},
        {"gif", "ignoremask", 0},
        {"png", "ignoremask", 0},
        {"tiff", "page", 2},
    };
    if (kind < QC_FUZZ_JPEG || kind > QC_FUZZ_TIFF)
        return -1;
    if (!write_scratch(data, size))
        return -1;
    WriterContext* ctx = pw_new_document();
    if (!ctx)
        return -1;
    int opened = 0;
    if (pw_begin_document(ctx, nullptr) == 1) {
        const Pass& pass = passes[kind];
        for (const char* option : {static_cast<const char*>(nullptr), pass.option}) {
            if (pw_begin_page(ctx, 200, 200, 0) != 1)
                break;
            const int handle = pi_open_image(ctx, pass.type, scratch_path().c_str(), option,
                                             option ? pass.value : 0);
            if (handle >= 0) {
                ++opened;
                pi_place_image(ctx, handle, 10, 10, 0.5f);
                pi_close_image(ctx, handle);
            }
            pw_end_page(ctx);
        }
        pw_end_document(ctx);
    }
    pw_free_context(ctx);
    std::remove(scratch_path().c_str());
    return opened;
}
