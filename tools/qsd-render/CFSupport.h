// Small helpers for the CoreFoundation calls qsd-render makes: text conversion (ownership is CFOwned).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

#include <string>

namespace qsd::render {

std::string stringFromCF(CFStringRef s);           // "" for NULL or a non-string
CFStringRef createCFString(const std::string& s);  // Create rule
CFURLRef createFileURL(const std::string& path);   // Create rule
// A CFError's description, or fallback when there is none.
std::string describeError(CFErrorRef error, const std::string& fallback);

// The Info.plist value for key when it is a string, else "".
std::string infoString(CFDictionaryRef info, const char* key);

}  // namespace qsd::render
