// The page writer's side of page transitions: the /Trans entry appended to a
// page object's text while it is built.
#pragma once

#include "writer/detail/writer_imp.h"
#include "writer/info.h"

/* Appends the /Trans entry of the current style to the page text (nothing for style 0). */
inline void pw_write_transition(WriterContext* ctx, pw_detail::TextBuilder& page_text)
{
    page_text.append(pw_transition_entry(ctx));
}
