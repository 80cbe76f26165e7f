/*
 * Keeps one plain-text entry on a process-wide pasteboard and mirrors writes to a backend when one
 * is set. Each clear or accepted write bumps a change count, and any other type is refused.
 */
#include <AppKit/NSPasteboard.h>

const NSPasteboardType NSPasteboardTypeString = "public.utf8-plain-text";

NSPasteboard* NSPasteboard::generalPasteboard() {
    static NSPasteboard* pasteboard = make<NSPasteboard>().leak();
    return pasteboard;
}

NSInteger NSPasteboard::clearContents() {
    _text.reset();
    if (_backend) _backend->clearContents();
    return ++_changeCount;
}

bool NSPasteboard::setStringForType(const std::string& string, const NSPasteboardType& type) {
    if (type != NSPasteboardTypeString) return false;
    _text = string;
    ++_changeCount;
    if (_backend) _backend->setString(string);
    return true;
}

std::optional<std::string> NSPasteboard::stringForType(const NSPasteboardType& type) {
    if (type != NSPasteboardTypeString) return std::nullopt;
    // With a backend set, its text wins over the local copy.
    if (_backend) return _backend->string();
    return _text;
}
