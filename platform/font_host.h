#pragma once
// Installed fonts of the system, reached by face name: the one door through
// which the font component reads a font that has no file in the resource
// configuration. It offers what a Windows GDI font selected into the screen's
// device context gives: the font's character set and its data, read whole,
// one table at a time or a piece of a table.
//
// The system's host lists the installed fonts through fontconfig and reads
// their files itself (platform/font_host_fc.cpp); tests put a host of their
// own in with SetFontHost, usually serving font bytes through MemoryHostFont.
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// One installed font, open until the object is destroyed.
class HostFont {
public:
    virtual ~HostFont() = default;

    /* The font's Windows character set: 0 ANSI, 1 default, 2 symbol, 128 Shift
       JIS, 129 Hangul, 134 GB 2312, 136 Big5, ... */
    virtual int Charset() = 0;

    /* Reads the font data: `tag` 0 is the whole font file, any other value the
       table of that tag (its four bytes, the first in the high byte, as a
       table directory holds it). Copies at most `size` bytes from `offset`
       into `buffer` and answers the number copied; with a null `buffer`
       answers the bytes from `offset` to the end. -1 when the font has no such
       table, `offset` lies beyond it or the data cannot be read. */
    virtual std::int64_t ReadData(std::uint32_t tag, std::uint32_t offset, void* buffer,
                                  std::uint32_t size) = 0;
};

class FontHost {
public:
    virtual ~FontHost() = default;

    /* The installed font whose family or full name is `face` (compared
       ignoring ASCII case, nothing else: no substitution) and that best fits
       `weight` (0 any, 400 normal, 700 bold) and `italic`; null when the
       system has none by that face name. */
    virtual std::unique_ptr<HostFont> Open(const std::string& face, int weight, bool italic) = 0;
};

/* The host in use: the one set with SetFontHost, else the system's. */
FontHost& CurrentFontHost();

/* The system's own host: the installed fonts fontconfig lists. */
FontHost& SystemFontHost();

/* Puts `host` in place of the system's host (borrowed: it must outlive its
   use); null puts the system's host back. Not locked: set it before fonts
   are looked up. */
void SetFontHost(FontHost* host);

// ---------------------------------------------------------------------------
// Character sets

/* The system's character set, which a font answers as its own when it covers
   its code page: a process setting, 0 (ANSI) until set. */
int SystemCharset();
void SetSystemCharset(int charset);

/* The character set of a font whose OS/2 ulCodePageRange1 is `code_pages`:
   `system_charset` when its code page bit is set, else that of the first set
   bit in the order 0 (ANSI 0), 1 (238), 2 (204), 3 (161), 4 (162), 5 (177),
   6 (178), 7 (186), 8 (163), 16 (222), 17 (128), 18 (134), 19 (129),
   20 (136), 21 (130), 31 (symbol 2); 0 when none of these is set. */
int CharsetFromCodePages(std::uint32_t code_pages, int system_charset);

// ---------------------------------------------------------------------------
// A font whose whole file is in memory

/* Serves the reads of HostFont from the bytes of one font file, as GDI's
   GetFontData does: a table read is clamped to the table (and to the file),
   a missing table or an offset past the table's end is -1, tags are compared
   as four bytes, the whole file (tag 0) is always there. A collection
   ("ttcf") has no tables of its own: only its whole file can be read. */
class MemoryHostFont : public HostFont {
public:
    /* `charset` -1: from the OS/2 code pages with the system's character
       set at the time of asking; any other value is answered as it is. */
    explicit MemoryHostFont(std::string data, int charset = -1);

    int Charset() override;
    std::int64_t ReadData(std::uint32_t tag, std::uint32_t offset, void* buffer,
                          std::uint32_t size) override;

private:
    // Where the table `tag` lies in the data; false when it has none.
    bool FindTable(std::uint32_t tag, std::uint64_t* start, std::uint64_t* length) const;

    std::string data_;
    int charset_;
};

}  // namespace plat
