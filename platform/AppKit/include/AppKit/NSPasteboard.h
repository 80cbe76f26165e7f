// The general pasteboard: text only. In memory by default; an X11 window connects it to the X
// CLIPBOARD selection, so text copied in the editor pastes into other programs and back.
#pragma once
#include <Foundation/NSObject.h>

#include <optional>
#include <string>
#include <vector>

typedef std::string NSPasteboardType;
extern const NSPasteboardType NSPasteboardTypeString;

// Where the general pasteboard's text lives when not in memory.
class QSDPasteboardBackend {
public:
    virtual ~QSDPasteboardBackend() = default;
    virtual void setString(const std::string& text) = 0;
    virtual std::optional<std::string> string() = 0;
};

class NSPasteboard final : public NSObject {
public:
    static NSPasteboard* generalPasteboard();
    NSInteger clearContents();
    bool setStringForType(const std::string& string, const NSPasteboardType& type);
    // The text on the pasteboard, or none.
    std::optional<std::string> stringForType(const NSPasteboardType& type);
    NSInteger changeCount() const { return _changeCount; }

    // Installs a backend (not owned; null restores memory).
    void setBackend(QSDPasteboardBackend* backend) { _backend = backend; }
    QSDPasteboardBackend* backend() const { return _backend; }

private:
    std::optional<std::string> _text;
    NSInteger _changeCount = 0;
    QSDPasteboardBackend* _backend = nullptr;
};
