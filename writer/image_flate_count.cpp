// The zlib stream counter of image data that pass through: the stream's
// codes are decoded as inflate decodes them, but the bytes they stand for are
// only counted, never made. That checks everything a reader's inflate checks
// but the Adler-32 sum (which needs the bytes), at the cost of reading the
// codes: copying the bytes of long matches, most of inflate's work on images,
// is left out.
#include <algorithm>
#include <bit>
#include <cstring>

#include "writer/detail/image_loaders.h"

namespace {

constexpr int kMaxBits = 15;     // the longest Huffman code
constexpr int kFastBits = 10;    // codes up to this long are found in one look
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 32;

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

}  // namespace

PiFlateCounter::PiFlateCounter(std::uint64_t limit) : limit_(limit)
{
    static_assert(sizeof(Code::fast) / sizeof(Code::fast[0]) == 1u << kFastBits &&
                  sizeof(Code::count) / sizeof(Code::count[0]) == kMaxBits + 1 &&
                  sizeof(Code::symbol) / sizeof(Code::symbol[0]) == kLiteralCodes);
}

const char* PiFlateCounter::fault() const
{
    return fault_;
}

bool PiFlateCounter::fail(const char* why)
{
    if (!fault_)
        fault_ = why;
    return false;
}

void PiFlateCounter::refill()
{
    while (bit_count_ <= 56 && in_ < end_) {
        bits_ |= static_cast<std::uint64_t>(buffer_[in_++]) << bit_count_;
        bit_count_ += 8;
    }
}

bool PiFlateCounter::take(int n, std::uint32_t* value)
{
    if (bit_count_ < n)
        refill();
    if (bit_count_ < n)
        return fail(kCutShort);
    *value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    bit_count_ -= n;
    return true;
}

std::size_t PiFlateCounter::available() const
{
    return end_ - in_ + static_cast<std::size_t>(bit_count_ / 8);
}

// Builds `code` from the lengths of `n` symbols. As inflate: a set that
// gives more codes than the lengths allow is refused, and so is one with
// codes left over unless it holds a single code of one bit (or, `empty_ok`,
// none at all).
bool PiFlateCounter::build(Code* code, const std::uint8_t* lengths, int n, bool empty_ok)
{
    std::memset(code->count, 0, sizeof code->count);
    for (int s = 0; s < n; ++s)
        ++code->count[lengths[s]];
    if (code->count[0] == n) {
        std::memset(code->fast, 0, sizeof code->fast);
        return empty_ok;
    }
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - code->count[len];
        if (left < 0)
            return false;   // over-subscribed
    }
    if (left > 0 && !(code->count[1] == 1 && n - code->count[0] == 1))
        return false;       // incomplete
    std::uint16_t offsets[kMaxBits + 2] = {};
    std::uint32_t next_code[kMaxBits + 2] = {};
    std::uint32_t c = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + code->count[len]);
        c = (c + (len > 1 ? code->count[len - 1] : 0)) << 1;
        next_code[len] = c;
    }
    std::memset(code->fast, 0, sizeof code->fast);
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (len == 0)
            continue;
        code->symbol[offsets[len]++] = static_cast<std::uint16_t>(s);
        if (len > kFastBits)
            continue;
        // Codes are sent from their first bit on: the table is indexed by
        // the reversed code.
        std::uint32_t reversed = 0;
        for (std::uint32_t v = next_code[len]++, i = 0; i < static_cast<std::uint32_t>(len); ++i, v >>= 1)
            reversed = (reversed << 1) | (v & 1);
        for (std::uint32_t i = reversed; i < (1u << kFastBits); i += 1u << len)
            code->fast[i] = static_cast<std::uint16_t>(len << 9 | s);
    }
    return true;
}

// The next symbol of `code`, or -1 (a fault noted).
int PiFlateCounter::decode(const Code& code)
{
    if (bit_count_ < kMaxBits)
        refill();
    const std::uint16_t entry = code.fast[bits_ & ((1u << kFastBits) - 1)];
    if (entry != 0) {
        const int len = entry >> 9;
        if (len > bit_count_) {
            fail(kCutShort);
            return -1;
        }
        bits_ >>= len;
        bit_count_ -= len;
        return entry & 0x1FF;
    }
    // A longer code, bit by bit.
    int first = 0, index = 0, c = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        std::uint32_t bit = 0;
        if (!take(1, &bit))
            return -1;
        c |= static_cast<int>(bit);
        const int count = code.count[len];
        if (c - count < first)
            return code.symbol[index + (c - first)];
        index += count;
        first = (first + count) << 1;
        c <<= 1;
    }
    fail("the zlib stream holds an invalid code");
    return -1;
}

// The symbols of a block while at least kLookahead bytes are unread: eight
// bytes are taken into the bit buffer at a time (bits above `bit_count_` are
// those of the bytes that follow, so taking them again changes nothing), and
// a symbol with its distance and extra bits never needs more than one fill.
bool PiFlateCounter::fast_codes()
{
    const Code& lit = literal_code_;
    const Code& dist = distance_code_;
    constexpr std::uint64_t kFastMask = (1u << kFastBits) - 1;
    // The bit buffer, the input position and the count live in locals here
    // (registers, not this record's memory, in the loop that reads every
    // code) and go back into the record wherever the loop is left.
    std::uint64_t bits = bits_;
    int bit_count = bit_count_;
    std::size_t in = in_;
    std::uint64_t produced = produced_;
    const auto keep = [&] {
        bits_ = bits;
        bit_count_ = bit_count;
        in_ = in;
        produced_ = produced;
    };
    const auto take_back = [&] {
        bits = bits_;
        bit_count = bit_count_;
        in = in_;
    };
    // The next symbol of `code`: found in one look, else bit by bit (-1, a
    // fault noted, when there is none).
    const auto next = [&](const Code& code) {
        const std::uint16_t entry = code.fast[bits & kFastMask];
        if (entry != 0 && (entry >> 9) <= bit_count) {
            bits >>= entry >> 9;
            bit_count -= entry >> 9;
            return static_cast<int>(entry & 0x1FF);
        }
        keep();
        const int symbol = decode(code);
        if (symbol >= 0)
            take_back();
        return symbol;
    };
    while (end_ - in >= kLookahead) {
        if (bit_count < 48) {
            std::uint64_t word = 0;
            std::memcpy(&word, buffer_ + in, sizeof word);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            bits |= word << bit_count;
            in += static_cast<std::size_t>((63 - bit_count) >> 3);
            bit_count |= 56;
        }
        const int symbol = next(lit);
        if (symbol < 0)
            return false;
        if (symbol < 256) {
            ++produced;
            continue;
        }
        if (symbol == 256) {
            keep();
            state_ = final_ ? State::trailer : State::block;
            return true;
        }
        const int l = symbol - 257;
        if (l >= 29) {
            keep();
            return fail("the zlib stream holds an invalid length code");
        }
        // At least 56 bits were there: a length's extra bits, a distance code
        // and its extra bits (48 at the most) need no fill in between.
        const std::uint32_t length = kLengthBase[l] + static_cast<std::uint32_t>(bits & ((1u << kLengthExtra[l]) - 1));
        bits >>= kLengthExtra[l];
        bit_count -= kLengthExtra[l];
        const int d = next(dist);
        if (d < 0)
            return false;
        if (d >= 30) {
            keep();
            return fail("the zlib stream holds an invalid distance code");
        }
        if (bit_count < kDistanceExtra[d]) {
            keep();
            refill();
            take_back();
        }
        const std::uint64_t distance = kDistanceBase[d] + (bits & ((1u << kDistanceExtra[d]) - 1));
        bits >>= kDistanceExtra[d];
        bit_count -= kDistanceExtra[d];
        if (distance > produced || distance > window_) {
            keep();
            return fail("the zlib stream reaches back too far");
        }
        produced += length;
        if (produced > limit_) {
            keep();
            return fail("the image data hold more than the rows");
        }
    }
    keep();
    return true;
}

bool PiFlateCounter::fixed_codes()
{
    std::uint8_t lengths[kLiteralCodes];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::uint8_t distances[kDistanceCodes];
    std::memset(distances, 5, sizeof distances);
    // All 32 distance codes: 30 and 31 are codes of the set that stand for no
    // distance, refused when they come.
    return build(literals(), lengths, kLiteralCodes, false) &&
           build(distances_code(), distances, kDistanceCodes, false);
}

bool PiFlateCounter::dynamic_codes()
{
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!take(5, &hlit) || !take(5, &hdist) || !take(4, &hclen))
        return false;
    const int literal_count = static_cast<int>(hlit) + 257;
    const int distance_count = static_cast<int>(hdist) + 1;
    if (literal_count > 286 || distance_count > 30)
        return fail("the zlib stream holds too many codes");
    std::uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
    for (std::uint32_t i = 0; i < hclen + 4; ++i) {
        std::uint32_t v = 0;
        if (!take(3, &v))
            return false;
        lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
    }
    // The code-length code must be complete.
    Code* lengths_code = literals();
    if (!build(lengths_code, lengths, 19, false) ||
        (lengths_code->count[1] == 1 && std::count(lengths, lengths + 19, 0) == 18))
        return fail("the zlib stream holds an invalid code set");
    std::uint8_t all[kLiteralCodes + kDistanceCodes] = {};
    for (int i = 0; i < literal_count + distance_count;) {
        const int symbol = decode(*lengths_code);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            all[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint32_t repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0)
                return fail("the zlib stream repeats no length");
            value = all[i - 1];
            if (!take(2, &repeat))
                return false;
            repeat += 3;
        } else if (!take(symbol == 17 ? 3 : 7, &repeat)) {
            return false;
        } else {
            repeat += symbol == 17 ? 3 : 11;
        }
        if (i + static_cast<int>(repeat) > literal_count + distance_count)
            return fail("the zlib stream repeats too many lengths");
        std::memset(all + i, value, repeat);
        i += static_cast<int>(repeat);
    }
    if (all[256] == 0)
        return fail("the zlib stream has no end-of-block code");
    if (!build(literals(), all, literal_count, false) || !build(distances_code(), all + literal_count, distance_count, true))
        return fail("the zlib stream holds an invalid code set");
    return true;
}

// One step: a header, a block's start, a run of its symbols or stored bytes,
// or the trailer. Without the end of the input at least kLookahead bytes
// are there, more than a step reads.
bool PiFlateCounter::step(bool at_end)
{
    std::uint32_t v = 0;
    switch (state_) {
    case State::header: {
        std::uint32_t cmf = 0, flg = 0;
        if (!take(8, &cmf) || !take(8, &flg))
            return false;
        if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
            return fail("the image data are no zlib stream");
        if (flg & 0x20)
            return fail("the zlib stream needs a dictionary");
        // Readers inflate with the largest window whatever the header says
        // (as zlib does): distances reach back up to 32768 bytes.
        window_ = 32768;
        state_ = State::block;
        return true;
    }
    case State::block: {
        if (!take(1, &v))
            return false;
        final_ = v != 0;
        if (!take(2, &v))
            return false;
        if (v == 0) {
            bits_ >>= bit_count_ % 8;   // to a byte's start
            bit_count_ -= bit_count_ % 8;
            std::uint32_t length = 0, complement = 0;
            if (!take(16, &length) || !take(16, &complement))
                return false;
            if ((length ^ 0xFFFF) != complement)
                return fail("the zlib stream's stored block lies about its length");
            stored_left_ = length;
            state_ = State::stored;
            return true;
        }
        if (v == 3)
            return fail("the zlib stream holds an invalid block type");
        if (!(v == 1 ? fixed_codes() : dynamic_codes()))
            return fail("the zlib stream holds an invalid code set");
        state_ = State::codes;
        return true;
    }
    case State::stored: {
        // Whole bytes left in the bit buffer first, then the input's.
        while (stored_left_ > 0 && bit_count_ >= 8) {
            bits_ >>= 8;
            bit_count_ -= 8;
            --stored_left_;
            ++produced_;
        }
        const std::size_t skip = std::min<std::size_t>(stored_left_, end_ - in_);
        if (skip > 0)
            bits_ = 0;   // empty, but for bits of the bytes skipped now
        in_ += skip;
        stored_left_ -= static_cast<std::uint32_t>(skip);
        produced_ += skip;
        if (stored_left_ > 0 && at_end)
            return fail(kCutShort);
        if (stored_left_ == 0)
            state_ = final_ ? State::trailer : State::block;
        break;
    }
    case State::codes:
        if (!at_end && !fast_codes())
            return false;
        // Symbols while the input lasts for one more.
        while (state_ == State::codes && (at_end || available() >= kLookahead)) {
            const int symbol = decode(*literals());
            if (symbol < 0)
                return false;
            if (symbol < 256) {
                ++produced_;
            } else if (symbol == 256) {
                state_ = final_ ? State::trailer : State::block;
                break;
            } else {
                const int l = symbol - 257;
                if (l >= 29)
                    return fail("the zlib stream holds an invalid length code");
                std::uint32_t extra = 0;
                if (!take(kLengthExtra[l], &extra))
                    return false;
                const std::uint32_t length = kLengthBase[l] + extra;
                const int d = decode(*distances_code());
                if (d < 0)
                    return false;
                if (d >= 30)
                    return fail("the zlib stream holds an invalid distance code");
                if (!take(kDistanceExtra[d], &extra))
                    return false;
                const std::uint64_t distance = kDistanceBase[d] + extra;
                if (distance > produced_ || distance > window_)
                    return fail("the zlib stream reaches back too far");
                produced_ += length;
            }
            if (produced_ > limit_)
                return fail("the image data hold more than the rows");
        }
        break;
    case State::trailer:
        bits_ >>= bit_count_ % 8;
        bit_count_ -= bit_count_ % 8;
        if (!take(16, &v) || !take(16, &v))
            return false;
        state_ = State::done;
        break;
    case State::done:
        break;
    }
    if (produced_ > limit_)
        return fail("the image data hold more than the rows");
    return true;
}

void PiFlateCounter::run(bool at_end)
{
    while (!fault_ && state_ != State::done && (at_end || available() >= kLookahead)) {
        const State before = state_;
        const std::uint64_t produced = produced_;
        const std::size_t in = in_;
        if (!step(at_end))
            return;
        // At the end of the input a step that moves nothing has nothing left.
        if (at_end && state_ == before && produced_ == produced && in_ == in && state_ != State::codes) {
            fail(kCutShort);
            return;
        }
    }
}

bool PiFlateCounter::feed(const unsigned char* bytes, std::size_t n)
{
    while (n > 0 && !fault_ && state_ != State::done) {
        // Unread bytes move to the front; new ones follow them.
        if (in_ > 0) {
            std::memmove(buffer_, buffer_ + in_, end_ - in_);
            end_ -= in_;
            in_ = 0;
        }
        const std::size_t take_now = std::min(n, sizeof buffer_ - end_);
        std::memcpy(buffer_ + end_, bytes, take_now);
        end_ += take_now;
        bytes += take_now;
        n -= take_now;
        run(false);
    }
    return !fault_;
}

bool PiFlateCounter::finish()
{
    if (!fault_ && state_ != State::done)
        run(true);
    if (!fault_ && state_ != State::done)
        fail(kCutShort);
    return !fault_;
}
