#pragma once
// ASCII text helpers that leave the locale out: font names, profile sections
// and keys compare the same on every machine.
#include <string_view>

namespace plat {

/* True when `a` and `b` are the same bytes but for the case of ASCII letters. */
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace plat
