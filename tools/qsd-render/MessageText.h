// How qsd-render's messages show what the user named or typed (files, effects, presets,
// parameters, values): in single quotes, with control characters escaped, so that every message is
// one line whatever a name holds. Reasons from libraries are reworded to read as the rest.
#pragma once
#include <string>
#include <string_view>

namespace qsd::render {

// 'text', with newlines, tabs and other control characters written as \n, \t, \xNN.
std::string quote(std::string_view text);

// A library's reason as the end of one of our lines: "System error : No such file or directory."
// reads "no such file or directory"; control characters are escaped as in quote().
std::string reasonText(std::string_view text);

}  // namespace qsd::render
