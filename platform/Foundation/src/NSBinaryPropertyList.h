// Binary property lists read straight into Foundation objects. The editor's configuration is one
// such file of about 1,400 objects, read on every editor's first opening; going through the
// CoreFoundation reader would build it three times over (the decoder's nodes, CF objects, then these).
//
// It accepts what the CoreFoundation reader accepts and gives the same values: strings (valid UTF-8,
// no NUL; a lone UTF-16 surrogate is dropped), numbers and Booleans as NSNumber, data as NSData,
// dates as no object (the editor reads none), arrays (sets too) and dictionaries of string keys in
// file order (a repeated key keeps its first place and takes the last value). It refuses, with a
// reason, what that reader refuses: another version than "bplist00", nesting deeper than
// kQSDCFPropertyListMaxDepth, an object containing itself, references or lengths outside the file,
// UIDs and other kinds, and shared references expanding far beyond the file's size.
#pragma once
#include <Foundation/NSDictionary.h>

#include <string>
#include <string_view>

namespace qsdns {

// The top object of a binary property list ("bplist00..."), or null with the reason in `reason`.
Ref<NSObject> readBinaryPropertyList(std::string_view bytes, std::string& reason);

}  // namespace qsdns
