// The general pasteboard: text only, in memory. A backend (not owned) takes the text elsewhere:
// while an X11 window is open it is the display's CLIPBOARD selection, so text copied here can be
// pasted into other programs and the other way round (QSDX11Window.h).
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
    // The pasteboard was emptied: whatever this process offered is offered no more.
    virtual void clearContents() {}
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
