// The general pasteboard on an X11 display: the CLIPBOARD selection, both ways.
//
// Copying makes this process the selection's owner; it then answers every other client's request
// from memory (the targets TARGETS, TIMESTAMP, UTF8_STRING, TEXT, STRING, text/plain and
// text/plain;charset=utf-8), on the main run loop, until another client takes the selection.
// Pasting while this process owns the selection reads the memory; otherwise it asks the owner for
// UTF-8 text (then Latin-1 text) and waits for the answer on the clipboard's own connection, at
// most a second: an owner that never answers gives no text, never a hang. Texts that would need an incremental transfer
// (hundreds of kilobytes) are neither sent nor read; settings and values are short.
//
// One clipboard per process, on its own connection to the display of the first X11 window, made
// with that window and closed with the last one; while it exists it is the general pasteboard's
// backend. Windows drawn into memory only keep the in-process pasteboard.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSPasteboard.h>

#include <memory>
#include <optional>
#include <string>

class QSDX11Clipboard final : public QSDPasteboardBackend {
public:
    // The process's clipboard, opened on `displayName` (null: $DISPLAY) when none is open; null when
    // the display cannot be opened.
    static std::shared_ptr<QSDX11Clipboard> shared(const char* displayName);
    ~QSDX11Clipboard() override;

    void setString(const std::string& text) override;
    std::optional<std::string> string() override;
    void clearContents() override;
    // Whether this process owns the selection now.
    bool ownsSelection() const { return _owned.has_value(); }
    // Answers the requests that have arrived (the run loop calls it).
    void processEvents();

    struct X11;
    explicit QSDX11Clipboard(std::unique_ptr<X11> x);

private:
    void handleEvent(union _XEvent& event);
    // The owner's text as `target`; `refused` tells an answer without text from no answer.
    std::optional<std::string> convert(unsigned long target, bool* refused);
    unsigned long serverTime();
    std::unique_ptr<X11> _x;
    std::optional<std::string> _owned;
    unsigned long _ownedSince = 0;
};
