/*
 * Implements the three decoders that PdfInlineDecoder::make hands out. Each step call reads from
 * the span it is given and adds decoded byte counts to *produced while counting *wanted down.
 * Between calls each decoder keeps just enough state to resume exactly where the previous span
 * ended, so callers can feed successive chunks until a step returns Done or Broken. Nothing
 * decoded is stored: Flate inflates into a throwaway stack buffer, LZW keeps only sequence
 * lengths, and RunLength only counts run sizes.
 */
#include "writer/inline_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace {

using Step = PdfInlineDecoder::Step;

// Counts `n` bytes out.
void put_out(std::uint64_t n, std::uint64_t* wanted, std::uint64_t* produced)
{
    *produced += n;
    *wanted -= std::min(*wanted, n);
}

// Flate data with the zlib header that readers check; the checksum after the
// final block is not read, as readers do not read it either.
class FlateDecoder final : public PdfInlineDecoder {
public:
    // A window of -15 makes zlib read raw deflate, so the two header bytes are checked by hand in
    // step and the trailing checksum is never read. ready_ records success so the destructor calls
    // inflateEnd only on an initialised stream.
    bool start() { return ready_ = inflateInit2(&z_, -15) == Z_OK; }
    ~FlateDecoder() override
    {
        if (ready_)
            inflateEnd(&z_);
    }

    Step step(const char* s, std::size_t* p, std::size_t n, std::uint64_t* wanted,
              std::uint64_t* produced) override
    {
        // header_ and cmf_ persist across calls, so a header split between chunks resumes
        // correctly. The method must be 8 and the window at most 7, CMF*256+FLG must be divisible
        // by 31, and no preset dictionary is allowed. For example 78 9C gives 30876 = 31*996,
        // which is accepted.
        for (; header_ < 2; ++header_) {
            if (*p == n)
                return More;
            const auto b = static_cast<unsigned char>(s[(*p)++]);
            if (header_ == 0) {
                cmf_ = b;
            } else if ((cmf_ & 0x0f) != 8 || (cmf_ >> 4) > 7 || ((cmf_ << 8) + b) % 31 != 0 ||
                       (b & 0x20) != 0) {
                return Broken;
            }
        }
        unsigned char out[4096];
        while (*p < n) {
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s + *p));
            z_.avail_in = static_cast<uInt>(std::min<std::size_t>(n - *p, UINT_MAX));
            z_.next_out = out;
            // Capping the output space at *wanted keeps inflate from producing past the samples
            // wanted, so *p stops at the input that produced the last wanted byte.
            z_.avail_out = static_cast<uInt>(std::min<std::uint64_t>(sizeof out, *wanted));
            const uInt in_before = z_.avail_in;
            const uInt out_before = z_.avail_out;
            const int result = inflate(&z_, Z_NO_FLUSH);
            *p += in_before - z_.avail_in;
            put_out(out_before - z_.avail_out, wanted, produced);
            if (result == Z_STREAM_END || *wanted == 0)
                return Done;
            if (result != Z_OK && result != Z_BUF_ERROR)
                return Broken;
        }
        return More;
    }

private:
    z_stream z_{};
    bool ready_ = false;
    int header_ = 0;
    unsigned char cmf_ = 0;
};

// LZW with the early code-length change readers assume by default. Only the
// lengths of the table's sequences are kept: they are all that is counted.
class LzwDecoder final : public PdfInlineDecoder {
public:
    Step step(const char* s, std::size_t* p, std::size_t n, std::uint64_t* wanted,
              std::uint64_t* produced) override
    {
        for (;;) {
            if (*wanted == 0)
                return Done;
            while (bits_ < next_bits_) {
                if (*p == n)
                    return More;
                buffer_ = (buffer_ << 8) | static_cast<unsigned char>(s[(*p)++]);
                bits_ += 8;
            }
            // Codes are taken most-significant bit first from buffer_, which holds the bits_
            // unread bits.
            const int code = static_cast<int>((buffer_ >> (bits_ - next_bits_)) & ((1u << next_bits_) - 1));
            bits_ -= next_bits_;
            if (code == 257)
                return Done;
            if (code == 256) {
                clear();
                continue;
            }
            if (next_code_ >= kTableSize)
                clear();   // a full table with no clear code: readers start it again
            // A new table entry is the previous sequence plus one byte. This also covers code ==
            // next_code_, whose sequence is the previous one extended by its own first byte.
            const std::uint32_t next_length = sequence_ + 1;
            if (code < 256)
                sequence_ = 1;
            else if (code < next_code_)
                sequence_ = length_[code];
            else if (code == next_code_)
                sequence_ += 1;
            else
                return Broken;
            put_out(sequence_, wanted, produced);
            // The first code after a clear only sets sequence_ and adds no table entry.
            if (first_) {
                first_ = false;
                continue;
            }
            length_[next_code_] = next_length;
            ++next_code_;
            // This is the early change: the width grows one code early. Once next_code_ reaches
            // 511, the next code is already read with 10 bits.
            if (next_code_ + 1 == 512)
                next_bits_ = 10;
            else if (next_code_ + 1 == 1024)
                next_bits_ = 11;
            else if (next_code_ + 1 == 2048)
                next_bits_ = 12;
        }
    }

private:
    static constexpr int kTableSize = 4097;

    void clear()
    {
        next_code_ = 258;
        next_bits_ = 9;
        sequence_ = 0;
        first_ = true;
    }

    std::uint32_t buffer_ = 0;
    int bits_ = 0;
    int next_code_ = 258;
    int next_bits_ = 9;
    std::uint32_t sequence_ = 0;   // length of the sequence last put out
    bool first_ = true;
    std::uint32_t length_[kTableSize] = {};
};

// RunLength: a literal run is read whole once its length byte is read, as
// readers read it.
class RunLengthDecoder final : public PdfInlineDecoder {
public:
    Step step(const char* s, std::size_t* p, std::size_t n, std::uint64_t* wanted,
              std::uint64_t* produced) override
    {
        for (;;) {
            // A pending literal run or repeat byte is consumed before *wanted is checked. As a
            // result, Done leaves *p after the whole run even when the wanted count ran out inside
            // it.
            if (literal_ > 0) {
                const std::size_t take = std::min<std::size_t>(literal_, n - *p);
                *p += take;
                literal_ -= take;
                if (literal_ > 0)
                    return More;
            } else if (repeat_) {
                if (*p == n)
                    return More;
                ++*p;
                repeat_ = false;
            }
            if (*wanted == 0)
                return Done;
            if (*p == n)
                return More;
            const auto c = static_cast<unsigned char>(s[(*p)++]);
            if (c == 128)
                return Done;
            // A length byte of 2 counts a 3-byte literal run at once. A length byte of 254 counts
            // 257-254 = 3 copies of the single byte that follows.
            if (c < 128) {
                literal_ = c + 1u;
                put_out(literal_, wanted, produced);
            } else {
                repeat_ = true;
                put_out(257u - c, wanted, produced);
            }
        }
    }

private:
    std::size_t literal_ = 0;   // bytes of a literal run still to read
    bool repeat_ = false;       // the byte of a repeated run is still to read
};

}  // namespace

// Flate also returns null when inflateInit2 fails, not only when memory runs out.
std::unique_ptr<PdfInlineDecoder> PdfInlineDecoder::make(Kind kind)
{
    switch (kind) {
    case Flate: {
        std::unique_ptr<FlateDecoder> flate(new (std::nothrow) FlateDecoder);
        if (!flate || !flate->start())
            return nullptr;
        return flate;
    }
    case Lzw: return std::unique_ptr<PdfInlineDecoder>(new (std::nothrow) LzwDecoder);
    case RunLength: return std::unique_ptr<PdfInlineDecoder>(new (std::nothrow) RunLengthDecoder);
    }
    return nullptr;
}
