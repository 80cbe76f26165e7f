#include "QSDX11Clipboard.h"

#include <Foundation/NSRunLoop.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <vector>

namespace {

// The longest text read from another client; anything longer is not a value or a setting.
constexpr long mostBytesRead = 1 << 20;
constexpr std::chrono::milliseconds answerWait{1000};

std::weak_ptr<QSDX11Clipboard>& currentClipboard() {
    static std::weak_ptr<QSDX11Clipboard> clipboard;
    return clipboard;
}

// X errors on requests to other clients' windows (a requestor that went away) are expected: they
// are counted instead of reaching Xlib's default handler, which ends the process.
int trappedErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++trappedErrors;
    return 0;
}
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : _display(d) {
        XSync(d, False);
        _previous = XSetErrorHandler(countError);
    }
    ~ErrorTrap() {
        XSync(_display, False);
        XSetErrorHandler(_previous);
    }

private:
    Display* _display;
    XErrorHandler _previous;
};

std::optional<std::string> latin1FromUTF8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = (unsigned char)text[i];
        if (c < 0x80) {
            out += (char)c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && ((unsigned char)text[i + 1] & 0xC0) == 0x80) {
            const unsigned code = (c & 0x1Fu) << 6 | ((unsigned char)text[++i] & 0x3Fu);
            if (code > 0xFF || code < 0x80) return std::nullopt;
            out += (char)code;
        } else {
            return std::nullopt;  // beyond Latin-1, or not UTF-8
        }
    }
    return out;
}

std::string utf8FromLatin1(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = (unsigned char)ch;
        if (c < 0x80) {
            out += (char)c;
        } else {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

struct QSDX11Clipboard::X11 {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, targets = 0, timestamp = 0, utf8 = 0, text = 0, textPlain = 0, textPlainUTF8 = 0, incr = 0;
    Atom property = 0;      // where answers to our requests arrive
    Atom timeProperty = 0;  // touched to learn the server's time
    long maxRequestBytes = 0;
};

std::shared_ptr<QSDX11Clipboard> QSDX11Clipboard::shared(const char* displayName) {
    if (std::shared_ptr<QSDX11Clipboard> open = currentClipboard().lock()) return open;
    auto x = std::make_unique<X11>();
    x->display = XOpenDisplay(displayName);
    if (!x->display) return nullptr;
    Display* d = x->display;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    x->window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                              &attributes);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    x->clipboard = atom("CLIPBOARD");
    x->targets = atom("TARGETS");
    x->timestamp = atom("TIMESTAMP");
    x->utf8 = atom("UTF8_STRING");
    x->text = atom("TEXT");
    x->textPlain = atom("text/plain");
    x->textPlainUTF8 = atom("text/plain;charset=utf-8");
    x->incr = atom("INCR");
    x->property = atom("QSD_CLIPBOARD");
    x->timeProperty = atom("QSD_CLIPBOARD_TIME");
    const long maxRequest = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
    x->maxRequestBytes = maxRequest * 4 - 100;  // room for the request's own fields
    auto clipboard = std::make_shared<QSDX11Clipboard>(std::move(x));
    currentClipboard() = clipboard;
    return clipboard;
}

QSDX11Clipboard::QSDX11Clipboard(std::unique_ptr<X11> x) : _x(std::move(x)) {
    NSRunLoop::mainRunLoop()->addInputSource(ConnectionNumber(_x->display), [this] { processEvents(); });
    NSPasteboard::generalPasteboard()->setBackend(this);
}

QSDX11Clipboard::~QSDX11Clipboard() {
    NSPasteboard* pasteboard = NSPasteboard::generalPasteboard();
    if (pasteboard->backend() == this) pasteboard->setBackend(nullptr);
    NSRunLoop::mainRunLoop()->removeInputSource(ConnectionNumber(_x->display));
    XDestroyWindow(_x->display, _x->window);
    XCloseDisplay(_x->display);
}

void QSDX11Clipboard::processEvents() {
    while (XPending(_x->display)) {
        XEvent event;
        XNextEvent(_x->display, &event);
        handleEvent(event);
    }
}

namespace {
// Waits on `d` for an event that `wanted` accepts, handing every other one to `other`, until the
// time is up. Answers whether it came.
template <class Wanted, class Other>
bool waitForEvent(Display* d, XEvent* event, Wanted wanted, Other other) {
    const auto deadline = std::chrono::steady_clock::now() + answerWait;
    for (;;) {
        while (XPending(d)) {
            XNextEvent(d, event);
            if (wanted(*event)) return true;
            other(*event);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (poll(&p, 1, (int)left.count() + 1) < 0 && errno != EINTR) return false;
    }
}
}  // namespace

unsigned long QSDX11Clipboard::serverTime() {
    // A property change carries the server's time: the time stamp that taking the selection needs.
    XChangeProperty(_x->display, _x->window, _x->timeProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(_x->display);
    XEvent event;
    const bool came = waitForEvent(
        _x->display, &event,
        [this](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == _x->window && e.xproperty.atom == _x->timeProperty;
        },
        [this](XEvent& e) { handleEvent(e); });
    return came ? event.xproperty.time : CurrentTime;
}

void QSDX11Clipboard::setString(const std::string& text) {
    const Time now = serverTime();
    XSetSelectionOwner(_x->display, _x->clipboard, _x->window, now);
    if (XGetSelectionOwner(_x->display, _x->clipboard) == _x->window) {
        _owned = text;
        _ownedSince = now;
    } else {
        _owned.reset();
    }
    XFlush(_x->display);
}

void QSDX11Clipboard::clearContents() {
    if (!_owned) return;
    _owned.reset();
    XSetSelectionOwner(_x->display, _x->clipboard, None, CurrentTime);
    // A round trip, not a flush: another client asking for the owner right after must already
    // find none (the server may read its request before ours otherwise).
    XSync(_x->display, False);
}

std::optional<std::string> QSDX11Clipboard::string() {
    // Ask the server, not our copy: another client may have taken the selection with its
    // SelectionClear still unread, and a paste must give what was copied last.
    const Window owner = XGetSelectionOwner(_x->display, _x->clipboard);
    if (_owned && owner == _x->window) return _owned;
    _owned.reset();
    if (owner == None) return std::nullopt;
    bool refused = false;
    if (std::optional<std::string> text = convert(_x->utf8, &refused)) return text;
    // An owner that has no UTF-8 text may still have Latin-1 text; one that did not answer is not
    // waited for twice.
    return refused ? convert(XA_STRING, &refused) : std::nullopt;
}

std::optional<std::string> QSDX11Clipboard::convert(unsigned long target, bool* refused) {
    *refused = false;
    Display* d = _x->display;
    XDeleteProperty(d, _x->window, _x->property);  // a late answer to an earlier request
    XConvertSelection(d, _x->clipboard, target, _x->property, _x->window, CurrentTime);
    XFlush(d);
    XEvent event;
    const bool answered = waitForEvent(
        d, &event,
        [this](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == _x->window &&
                   e.xselection.selection == _x->clipboard;
        },
        [this](XEvent& e) { handleEvent(e); });
    if (!answered) return std::nullopt;
    if (event.xselection.property == None) {
        *refused = true;
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, _x->window, _x->property, 0, mostBytesRead / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    // An incremental transfer (type INCR) is for texts far longer than anything this reads.
    if (data && format == 8 && after == 0 && type != _x->incr) {
        const std::string bytes(reinterpret_cast<const char*>(data), count);
        if (type == XA_STRING || type == _x->textPlain)
            text = utf8FromLatin1(bytes);
        else if (type == _x->utf8 || type == _x->textPlainUTF8 || type == _x->text)
            text = bytes;
    }
    if (data) XFree(data);
    return text;
}

void QSDX11Clipboard::handleEvent(XEvent& event) {
    if (event.type == SelectionClear) {
        if (event.xselectionclear.window == _x->window && event.xselectionclear.selection == _x->clipboard)
            _owned.reset();
        return;
    }
    if (event.type != SelectionRequest) return;
    const XSelectionRequestEvent& r = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None;
    Display* d = _x->display;
    ErrorTrap trap(d);
    // Requests from before this process took the selection are refused, as the protocol asks.
    if (r.selection == _x->clipboard && _owned && (r.time == CurrentTime || r.time >= _ownedSince)) {
        const Atom property = r.property != None ? r.property : r.target;  // older clients name none
        const std::optional<std::string> latin1 = latin1FromUTF8(*_owned);
        auto put = [&](Atom type, const std::string& bytes) {
            if ((long)bytes.size() > _x->maxRequestBytes) return false;
            XChangeProperty(d, r.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), (int)bytes.size());
            return true;
        };
        bool written = false;
        if (r.target == _x->targets) {
            std::vector<long> offered{(long)_x->targets, (long)_x->timestamp, (long)_x->utf8, (long)_x->textPlainUTF8,
                                      (long)_x->text};
            if (latin1) offered.insert(offered.end(), {(long)XA_STRING, (long)_x->textPlain});
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), (int)offered.size());
            written = true;
        } else if (r.target == _x->timestamp) {
            const long time = (long)_ownedSince;
            XChangeProperty(d, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            written = true;
        } else if (r.target == _x->utf8 || r.target == _x->text) {
            written = put(_x->utf8, *_owned);
        } else if (r.target == _x->textPlainUTF8) {
            written = put(_x->textPlainUTF8, *_owned);
        } else if ((r.target == XA_STRING || r.target == _x->textPlain) && latin1) {
            written = put(r.target, *latin1);
        }
        if (written) reply.property = property;
    }
    XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}
