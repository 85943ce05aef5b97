// Numeric parameters of a document by key: compression, number precision,
// page size and page boxes, text-state values and the page display duration
// can be set; the text position, font metrics, the current point and the text
// state can be read. A static table of 73 keys gives every key the scopes in
// which it may be set or read; keys the table knows but neither operation
// handles are reported (9).
#pragma once

#include "writer/writer_context.h"

constexpr int PW_PARAMETER_COUNT = 73;

// One key of the parameter table.
struct PwParameter {
    const char* key;        // compared exactly (case-sensitive)
    int takes_modifier;     // 0: the query needs a font index or an image handle
                            // as its modifier; 1: a modifier other than 0 is reported
    int scopes;             // scope bits (PwScope) in which the key may be set or read
};

/* The keys in their fixed order. */
extern const PwParameter pw_parameter_table[PW_PARAMETER_COUNT];

/* Index of `key` in the table, or -1 (also for null). */
int pw_lookup_parameter(const char* key);

/* Sets the value of `key`. An unknown, empty or null key is reported (9) and
   nothing happens; a scope outside the key's set is reported and the call goes
   on; a key without a set action, an out-of-range "compress" or "floatdigits"
   is reported (9). Other out-of-range values are reported and stored, except
   for the text-state keys, whose setters decide. */
void pw_set_value(WriterContext* ctx, const char* key, float value);

/* Reads the value of `key`; `modifier` (truncated) is the font index or image
   handle of the keys that need one. "major", "minor" and "revision" answer 0
   before any check. Unknown keys, keys without a query and indexes or handles
   outside their table are reported (9) and answer 0. */
float pw_get_value(WriterContext* ctx, const char* key, float modifier);

/* Version check of the page-size and page-box keys: reports 3 when the
   document's version code is below `minimum` (12 or 13) and 9 when `value` is
   not above 0; the caller stores the value in every case. */
void pw_check_value_version(WriterContext* ctx, const char* key, float value, int minimum);

/* Width (which 1) or height (which 2) of image `handle` through the
   "imagewidth"/"imageheight" query; -1 for any other `which`. */
float pi_image_dimension(WriterContext* ctx, int which, int handle);
