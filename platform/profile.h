#pragma once
// INI profile files with the semantics of the Windows private-profile functions:
// sections and keys match case-insensitively, blanks around keys and values are
// trimmed, a value wrapped in one pair of matching quotes ('...' or "...") loses
// them on read, and every write goes straight to the file.
#include <string>

namespace plat {

/* Reads an integer: the default when the key is missing; otherwise an optional
   sign and the leading digits of the value (none gives 0). */
int ProfileGetInt(const std::string& file, const std::string& section,
                  const std::string& key, int def);

/* Reads a text value cut at `max_chars` characters; the default when the key
   (or the file) is missing. */
std::string ProfileGetString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& def,
                             size_t max_chars = 255);

/* Writes key=value into the section, creating the file and the section when
   needed, replacing an existing key in place. Returns false when the file
   cannot be written. Values holding a line break are refused (false). */
bool ProfileWriteString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value);

}  // namespace plat
