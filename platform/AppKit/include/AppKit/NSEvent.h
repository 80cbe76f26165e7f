// Input events. Locations are in the window's base coordinates (points, lower left origin).
//
// Keys and modifiers on Linux: the Control key plays Command's part (Ctrl-Z undoes, Ctrl-C copies)
// and Alt plays Option's; Shift is Shift; the Super (Windows) key reports the Control flag, so
// code that asks for Control still has a key. Key codes are the platform's (QSDKeyCodes.h); how an
// X11 key becomes an event is QSDKeyboardMapping.h.
#pragma once
#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <string>

class NSWindow;

enum NSEventType : NSUInteger {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
    NSEventTypeMouseMoved = 5,
    NSEventTypeLeftMouseDragged = 6,
    NSEventTypeRightMouseDragged = 7,
    NSEventTypeMouseEntered = 8,
    NSEventTypeMouseExited = 9,
    NSEventTypeKeyDown = 10,
    NSEventTypeKeyUp = 11,
    NSEventTypeFlagsChanged = 12,
    NSEventTypeScrollWheel = 22,
};

typedef NSUInteger NSEventModifierFlags;
enum : NSEventModifierFlags {
    NSEventModifierFlagCapsLock = 1 << 16,
    NSEventModifierFlagShift = 1 << 17,
    NSEventModifierFlagControl = 1 << 18,
    NSEventModifierFlagOption = 1 << 19,
    NSEventModifierFlagCommand = 1 << 20,
    NSEventModifierFlagNumericPad = 1 << 21,  // keypad keys and the arrows
    NSEventModifierFlagHelp = 1 << 22,
    NSEventModifierFlagFunction = 1 << 23,  // arrows, function keys, navigation keys, forward delete
    NSEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000UL,
};

typedef NSUInteger NSEventPhase;
enum : NSEventPhase {
    NSEventPhaseNone = 0,
    NSEventPhaseBegan = 1,
    NSEventPhaseStationary = 2,
    NSEventPhaseChanged = 4,
    NSEventPhaseEnded = 8,
    NSEventPhaseCancelled = 16,
    NSEventPhaseMayBegin = 32,
};

// Function-key characters (private-use code points, as on the platform), UTF-8 encoded.
extern const char* const NSUpArrowFunctionKey;
extern const char* const NSDownArrowFunctionKey;
extern const char* const NSLeftArrowFunctionKey;
extern const char* const NSRightArrowFunctionKey;
extern const char* const NSF1FunctionKey;      // F2 to F12 follow at the next code points
extern const char* const NSDeleteFunctionKey;  // forward delete
extern const char* const NSHomeFunctionKey;
extern const char* const NSEndFunctionKey;
extern const char* const NSPageUpFunctionKey;
extern const char* const NSPageDownFunctionKey;

class NSEvent final : public NSObject {
public:
    NSEventType type() const { return _type; }
    NSPoint locationInWindow() const { return _location; }
    NSEventModifierFlags modifierFlags() const { return _modifiers; }
    NSTimeInterval timestamp() const { return _timestamp; }
    NSWindow* window() const { return _window; }
    NSInteger clickCount() const { return _clickCount; }
    NSInteger buttonNumber() const { return _button; }
    // Keys
    const std::string& characters() const { return _characters; }
    const std::string& charactersIgnoringModifiers() const { return _charactersIgnoringModifiers; }
    unsigned short keyCode() const { return _keyCode; }
    bool isARepeat() const { return _repeat; }
    // Scrolling: precise deltas are in points (touchpads), others in lines.
    CGFloat scrollingDeltaX() const { return _deltaX; }
    CGFloat scrollingDeltaY() const { return _deltaY; }
    CGFloat deltaX() const { return _deltaX; }
    CGFloat deltaY() const { return _deltaY; }
    bool hasPreciseScrollingDeltas() const { return _precise; }
    NSEventPhase phase() const { return _phase; }
    NSEventPhase momentumPhase() const { return _momentumPhase; }
    bool isDirectionInvertedFromDevice() const { return _inverted; }

    // Makers (the platform's class constructors, shortened; the timestamp is the clock's now).
    static Ref<NSEvent> mouseEvent(NSEventType type, NSPoint location, NSEventModifierFlags modifiers = 0,
                                   NSInteger clickCount = 1, NSWindow* window = nullptr);
    static Ref<NSEvent> keyEvent(NSEventType type, const std::string& characters, unsigned short keyCode,
                                 NSEventModifierFlags modifiers = 0,
                                 const std::string& charactersIgnoringModifiers = {}, bool repeat = false,
                                 NSWindow* window = nullptr);
    static Ref<NSEvent> scrollEvent(NSPoint location, CGFloat deltaX, CGFloat deltaY, bool precise,
                                    NSEventPhase phase = NSEventPhaseNone,
                                    NSEventPhase momentumPhase = NSEventPhaseNone, bool inverted = false,
                                    NSEventModifierFlags modifiers = 0, NSWindow* window = nullptr);
    // The modifier keys held now (the last ones a window saw).
    static NSEventModifierFlags modifierFlagsNow();
    static void setModifierFlagsNow(NSEventModifierFlags flags);

    void setWindow(NSWindow* window) { _window = window; }

private:
    NSEventType _type = NSEventTypeMouseMoved;
    NSPoint _location{};
    NSEventModifierFlags _modifiers = 0;
    NSTimeInterval _timestamp = 0;
    NSWindow* _window = nullptr;  // not owned: events live shorter than windows
    NSInteger _clickCount = 0;
    NSInteger _button = 0;
    std::string _characters, _charactersIgnoringModifiers;
    unsigned short _keyCode = 0;
    bool _repeat = false;
    CGFloat _deltaX = 0, _deltaY = 0;
    bool _precise = false;
    NSEventPhase _phase = NSEventPhaseNone, _momentumPhase = NSEventPhaseNone;
    bool _inverted = false;
};
