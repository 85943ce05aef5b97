// The slots of the resource modules and the calls the core makes through them.
#include <atomic>

#include "writer/annotations.h"
#include "writer/colour.h"
#include "writer/images.h"
#include "writer/patterns.h"
#include "writer/detail/writer_imp.h"

namespace {

// The writer's own modules are in their slots from the start: constant
// initialisation, before any code of the process runs.
constinit std::atomic<const PwModuleHooks*> g_slots[PW_MODULE_SLOTS] = {
    &pi_image_hooks,          // PW_MODULE_IMAGES
    nullptr,                  // PW_MODULE_FONTS: pf_register_fonts
    &pc_annotation_hooks,     // PW_MODULE_ANNOTATIONS
    &pc_color_space_hooks,    // PW_MODULE_COLOR_SPACES
    &pc_pattern_hooks,        // PW_MODULE_PATTERNS
};

}  // namespace

void pw_register_module(int slot, const PwModuleHooks* hooks)
{
    if (slot >= 0 && slot < PW_MODULE_SLOTS)
        g_slots[slot].store(hooks, std::memory_order_release);
}

const PwModuleHooks* pw_module(int slot)
{
    if (slot < 0 || slot >= PW_MODULE_SLOTS)
        return nullptr;
    return g_slots[slot].load(std::memory_order_acquire);
}

int pw_module_query(WriterContext* ctx, int slot, const char* key, int handle, float* value)
{
    const PwModuleHooks* hooks = pw_module(slot);
    if (!pw_valid(ctx) || !key || !value || !hooks || !hooks->query)
        return 0;
    return hooks->query(ctx, key, handle, value) == 1 ? 1 : 0;
}

int pw_font_metrics(WriterContext* ctx, int handle, PwFontMetrics* metrics)
{
    const PwModuleHooks* hooks = pw_module(PW_MODULE_FONTS);
    if (!pw_valid(ctx) || !hooks || !hooks->font_metrics)
        return 0;
    return hooks->font_metrics(ctx, handle, metrics) == 1 ? 1 : 0;
}

void pw_font_selected(WriterContext* ctx, int handle)
{
    const PwModuleHooks* hooks = pw_module(PW_MODULE_FONTS);
    if (pw_valid(ctx) && hooks && hooks->font_selected)
        hooks->font_selected(ctx, handle);
}

namespace pw_detail {

void module_hook(WriterContext* ctx, int slot, void (*PwModuleHooks::*hook)(WriterContext*))
{
    const PwModuleHooks* hooks = pw_module(slot);
    if (hooks && hooks->*hook)
        (hooks->*hook)(ctx);
}

void module_merge(WriterContext* ctx, int slot, std::string* resources)
{
    const PwModuleHooks* hooks = pw_module(slot);
    if (hooks && hooks->page_merge)
        hooks->page_merge(ctx, resources);
}

}  // namespace pw_detail
