// The image loaders over fuzzer input: a scratch file (the loaders read
// paths), a document in memory with one page per open.
#include "tools/fuzz/image_harness.h"

#include <cstdio>
#include <string>

#include "tools/fuzz/scratch_file.h"
#include "writer/images.h"
#include "writer/save.h"

namespace {

const std::string& scratch_path()
{
    static const std::string path = qc_fuzz_scratch_path("qc_fuzz_image_", "");
    return path;
}

}  // namespace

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
    if (!qc_fuzz_write_scratch(scratch_path(), data, size))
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
