// Keys for caches of drawn or measured text: equal keys for strings that lay out alike.
#pragma once
#include <Foundation/NSAttributedString.h>

#include <string>

namespace qsd::quartz {

// A number's bytes: equal keys hold equal numbers (formatting them as text cost more than the
// rest of building the key).
void appendNumber(std::string& key, double value);
// What laying out or drawing `text` reads of it: its characters and every run's attributes, a
// font by the description text is set in.
void appendText(std::string& key, const NSAttributedString* text);

}  // namespace qsd::quartz
