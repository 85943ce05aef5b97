// The image renderer: draws one `ImageStampItem` onto the page a writer
// context has open (a new page, or a page of an opened file being stamped).
//
// The file's kind is taken from its first bytes, never from its name: "II" or
// "MM" TIFF (the item's page of it), FF D8 JPEG, "GIF" GIF, 89 "PNG" PNG; the
// writer's loader of that kind then reads it and refuses a file that only
// looks like one. The image is sized (its own size in points, a requested
// size, or a percentage of its own), turned by the item's rotation plus the
// page's, placed by position or position code like a stamp, optionally
// linked, and closed in a content stream of its own, under or over the page's
// content by the item's `background` flag.
#pragma once

#include <cstdint>

#include "docapi/page_description.h"
#include "writer/writer_context.h"

/* The image kind a file's first `length` bytes announce: PI_CODE_TIFF,
   PI_CODE_JPEG, PI_CODE_GIF or PI_CODE_PNG (writer/images.h), or 0 for none. */
int imageKindOfSignature(const unsigned char* bytes, std::size_t length);

/* Draws `item` onto the context's open page. 1 drawn; 0 when the file cannot
   be read or its first bytes are no image signature, its loader refuses it,
   or it is 14400 points or more (or not above 0) in either direction: nothing
   drawn then, and the image is closed again on every road after its open.
   Borrowed: `item` is only read. */
int drawImageStampItem(WriterContext* ctx, const ImageStampItem& item);
