#pragma once
// Installed fonts of the system, reached by face name: the one door through
// which the font component reads a font that has no file in the resource
// configuration. It offers what a Windows GDI font selected into the screen's
// device context gives: the font's character set and its data, read whole,
// one table at a time or a piece of a table.
//
// The host this build has finds no font at all; the fontconfig host takes its
// place when installed fonts are wired to the system. Tests put a host of
// their own in with SetFontHost.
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

    /* The installed font that best matches `face` (at most 31 bytes) with
       `weight` (0 any, 400 normal, 700 bold) and `italic`; null when the
       system has none by that face name. */
    virtual std::unique_ptr<HostFont> Open(const std::string& face, int weight, bool italic) = 0;
};

/* The host in use: the one set with SetFontHost, else the system's. */
FontHost& CurrentFontHost();

/* Puts `host` in place of the system's host (borrowed: it must outlive its
   use); null puts the system's host back. Not locked: set it before fonts
   are looked up. */
void SetFontHost(FontHost* host);

}  // namespace plat
