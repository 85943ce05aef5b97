// Steps of the font-file loaders that the tests and the fuzzing harness run
// on data that is not a file of its own. Private to the font component.
#pragma once

struct WriterContext;
struct FontRecord;

/* The AFM loader after the file was read by pf_parse_afm: the name check
   (error 11), the encoding slot, the 256 widths and the descriptor flags.
   `path` is for reports. 1, or 0 when the record holds no font name or the
   context has failed. */
int pf_finish_afm_font(WriterContext* ctx, FontRecord* record, const char* name,
                       int encoding_index, const char* path);
