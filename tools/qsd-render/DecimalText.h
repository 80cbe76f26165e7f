// Numbers typed on the command line: decimal only and the whole text, so "0x5", "5abc" or "1,5"
// are refused instead of being read as another number.
#pragma once
#include <optional>
#include <string_view>

namespace qsd::render {

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?; no spaces, no hexadecimal, no
// "nan" or "inf". A number too small for a double reads as 0 (or the nearest subnormal); one too
// large reads as an infinity, which callers refuse as out of range.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace qsd::render
