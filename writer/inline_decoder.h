#pragma once
// Decoding of inline image data in page content, only to learn where the data
// end as readers end them: after the image's samples came out of the filter,
// or where the filter's own data end (the final deflate block, LZW's end
// code, RunLength's 128). Nothing decoded is kept.
#include <cstddef>
#include <cstdint>
#include <memory>

class PdfInlineDecoder {
public:
    enum Kind : unsigned char { Flate, Lzw, RunLength };
    // Where a step stopped.
    enum Step : unsigned char {
        More,    // the bytes given were all read
        Done,    // the samples wanted came out, or the data ended
        Broken,  // the data are damaged: readers stop decoding here
    };

    /* A decoder of `kind`; null when memory ran out. */
    static std::unique_ptr<PdfInlineDecoder> make(Kind kind);
    virtual ~PdfInlineDecoder() = default;

    /* Reads data from s[*p, n), moving *p past what was read, until `*wanted`
       bytes came out (counted down), the data end or they turn out damaged.
       `*produced` counts every byte that came out. */
    virtual Step step(const char* s, std::size_t* p, std::size_t n, std::uint64_t* wanted,
                      std::uint64_t* produced) = 0;
};
