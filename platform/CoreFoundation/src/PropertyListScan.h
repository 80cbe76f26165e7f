// Checks run on property-list bytes before libplist sees them. libplist recurses once per nesting
// level and, in the binary encoding, copies an object once per reference, so deep nesting would
// overflow the stack and shared references (a small file naming one object millions of times, or
// through a chain of arrays 2^n times) would exhaust memory. These scans bound both; they accept
// every document a writer of property lists produces within the limits, except binary strings
// holding a NUL character, on which libplist would stop the process.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qsdcf {

struct PropertyListLimits {
    int maxDepth;         // container levels
    size_t maxExpansion;  // weight of the objects after expanding shared references, plus payload bytes
    size_t objectWeight;  // what one parsed object counts (about the memory it takes once parsed)
};

// An upper bound of the container nesting of an XML property list, counted conservatively: false
// (with a reason) when it may exceed maxDepth.
bool scanXMLPropertyList(std::string_view xml, const PropertyListLimits& limits, std::string& reason);

// libplist reads the text of <real> and <integer> leniently ("5abc" as 5, "abc" as 0, "0x10" as 16).
// Numbers here are decimal, the whole text of the element (surrounding white space aside); the
// writer's "nan", "+infinity" and "-infinity" are reals too. Every other such element is turned
// into a <string> of the same text, so a reader meets a value of the wrong type instead of a
// different number. false (with a reason) when a malformed number cannot be rewritten safely (it
// holds markup, or the document has CDATA sections where a tag might be text).
bool rewriteMalformedXMLNumbers(std::string& xml, std::string& reason);

// Structural check of a binary property list: trailer, offset table, object bounds, reference
// cycles, nesting depth and expanded size. false with a reason when the file is unsafe to expand.
bool scanBinaryPropertyList(std::string_view bytes, const PropertyListLimits& limits, std::string& reason);

}  // namespace qsdcf
