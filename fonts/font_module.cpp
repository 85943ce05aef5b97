// The font component as a module of the writer: the hooks it registers in the
// writer's font slot.
#include <cstring>
#include <string>
#include <vector>

#include "fonts/font_objects.h"
#include "fonts/font_record.h"

namespace {

bool is(const char* key, const char* name)
{
    return std::strcmp(key, name) == 0;
}

void reset_fonts(WriterContext* ctx)
{
    pf_init_fonts(ctx);   // empty font list, built-in encodings in slots 0-2
}

// The merge edits a buffer with room for the entries of every used font.
int merge_fonts(WriterContext* ctx, std::string* resources)
{
    std::vector<char> buffer(resources->size() + static_cast<std::size_t>(pf_font_entries_room(ctx)) + 1,
                             '\0');
    std::memcpy(buffer.data(), resources->data(), resources->size());
    const int result = pf_merge_page_font_resources(ctx, buffer.data());
    resources->assign(buffer.data());
    return result;
}

// Metric of font `index` in 1000-unit space, scaled to text space units.
float font_metric(WriterContext* ctx, const char* key, int index)
{
    FontRecord* font = pf_font(ctx, index);
    if (!font) {
        pw_error(ctx, PW_ERR_FONT_HANDLE, "%d %s", index, key);
        return 0;
    }
    int value = is(key, "capheight") ? font->cap_height
              : is(key, "ascender")  ? font->ascent
                                     : font->descent;
    return static_cast<float>(value) * 0.001f;
}

int query_fonts(WriterContext* ctx, const char* key, int handle, float* value)
{
    if (is(key, "capheight") || is(key, "ascender") || is(key, "descender"))
        *value = font_metric(ctx, key, handle);
    else if (is(key, "font"))
        *value = static_cast<float>(pf_get_current_font(ctx));
    else if (is(key, "fontsize"))
        *value = pf_get_current_font_size(ctx);
    else
        return 0;
    return 1;
}

int font_metrics(WriterContext* ctx, int handle, PwFontMetrics* metrics)
{
    const FontRecord* record = pf_font(ctx, handle);
    if (!record)
        return 0;
    if (metrics) {
        metrics->widths = record->widths;
        metrics->cmap_encoded = record->encoding_index == PF_ENCODING_CMAP ? 1 : 0;
        metrics->underline_position = record->underline_position;
        metrics->underline_thickness = record->underline_thickness;
        metrics->ascent = record->ascent;
        metrics->descent = record->descent;
        metrics->cap_height = record->cap_height;
    }
    return 1;
}

void font_selected(WriterContext* ctx, int handle)
{
    if (FontRecord* record = pf_font(ctx, handle))
        record->used_on_page = 1;
}

}  // namespace

const PwModuleHooks pf_font_hooks = {
    "fonts",
    reset_fonts,
    pf_free_fonts,                  // records and the encodings loaded from files
    pf_write_page_font_resources,
    merge_fonts,
    pf_write_all_fonts,
    pf_write_all_fonts,
    query_fonts,
    font_metrics,
    font_selected,
};

void pf_register_fonts()
{
    pw_register_module(PW_MODULE_FONTS, &pf_font_hooks);
}
