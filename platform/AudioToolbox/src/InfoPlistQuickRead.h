// A quick reader for the Info.plist of a component bundle as the build writes it. A host scans every
// bundle on its search path in a fresh process before it can open one; the full property-list
// reader builds a tree of nodes and then of CoreFoundation objects for the whole document, about
// 200,000 instructions a bundle, to take out two values.
//
// This reader walks the text once and reads only what the lookup needs. It knows a strict part of
// the XML property-list language: the build's prologue, dict, array, key, string, integer, true and
// false, printable ASCII text without entities, decimal integers, no repeated key in a dictionary.
// On anything else (another prologue, comments, entities, other kinds of value, unusual white space
// or numbers), and on any document that would not describe a usable bundle, it declines, and the
// full reader reads the document and gives its answer or its reason. So whatever it accepts, the
// full reader accepts with the same result.
#pragma once
#include <string>
#include <string_view>

#include "ComponentBundle.h"

namespace qsd::toolbox {

// Fills `out` (executable path under bundlePath, every unit) and answers true; false, `out` left
// alone, when the document is outside what this reader knows or describes no usable bundle.
bool readComponentInfoQuickly(std::string_view xml, const std::string& bundlePath, BundleInfo& out);

}  // namespace qsd::toolbox
