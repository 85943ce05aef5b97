#pragma once
// INI profile files with the semantics of the Windows private-profile functions:
// sections and keys match case-insensitively (ASCII), blanks (spaces and tabs)
// around keys and values are trimmed, and a value wrapped in one pair of matching
// quotes ('...' or "...") loses them on read. When a section name or a key occurs
// twice, the first occurrence counts. Lines starting with ';' or '#' are comments;
// lines without '=' are ignored. Every write goes straight to the file.
//
// A file that is missing, unreadable, not a regular file, owned by another user
// or larger than 16 MiB reads as empty (every key gives its default).
#include <string>

namespace plat {

/* Reads an integer: the default when the key is missing or its value is empty;
   otherwise an optional sign and the leading digits of the value (none gives 0),
   wrapping modulo 2^32 like the Windows reader ("12abc" 12, "abc" 0, "+7" 7). */
int ProfileGetInt(const std::string& file, const std::string& section,
                  const std::string& key, int def);

/* Reads a text value cut at `max_chars` bytes (never inside a UTF-8 sequence:
   a character that would be split is dropped whole); the default when the key
   (or the file) is missing. An empty value is returned as empty, not as the default. */
std::string ProfileGetString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& def,
                             size_t max_chars = 255);

/* Writes key=value into the section, creating the file and the section when
   needed, replacing the first occurrence of the key in the first matching section
   in place; every other line, comment and line end (CR LF or LF) stays as found.
   A value with surrounding blanks, or wrapped in matching quotes itself, is
   written inside double quotes so that it reads back unchanged. The file is
   replaced atomically (a new file beside it, renamed over it) and keeps its mode;
   a file made new is readable and writable by its owner only (mode 0600).
   Returns false when the file cannot be written, belongs to another user, or when
   the section, key or value holds a line break (or the key '=' / the section ']'). */
bool ProfileWriteString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value);

}  // namespace plat
