/*
 * Defines the function-key characters and builds key, mouse and scroll events, each stamped with
 * the clock's time when it is made. It also keeps one process-wide value for the modifiers held
 * now, which only setModifierFlagsNow changes.
 */
#include <AppKit/NSEvent.h>

#include <Foundation/QSDClock.h>

// Each character is the three-byte UTF-8 form of a private-use code point, so key handlers compare
// them as whole strings.
const char* const NSUpArrowFunctionKey = "\xEF\x9C\x80";     // U+F700
const char* const NSDownArrowFunctionKey = "\xEF\x9C\x81";   // U+F701
const char* const NSLeftArrowFunctionKey = "\xEF\x9C\x82";   // U+F702
const char* const NSRightArrowFunctionKey = "\xEF\x9C\x83";  // U+F703
const char* const NSF1FunctionKey = "\xEF\x9C\x84";          // U+F704
const char* const NSDeleteFunctionKey = "\xEF\x9C\xA8";      // U+F728
const char* const NSHomeFunctionKey = "\xEF\x9C\xA9";        // U+F729
const char* const NSEndFunctionKey = "\xEF\x9C\xAB";         // U+F72B
const char* const NSPageUpFunctionKey = "\xEF\x9C\xAC";      // U+F72C
const char* const NSPageDownFunctionKey = "\xEF\x9C\xAD";    // U+F72D

namespace {
// No modifiers until setModifierFlagsNow is first called.
NSEventModifierFlags modifiersNow = 0;
}

Ref<NSEvent> NSEvent::mouseEvent(NSEventType type, NSPoint location, NSEventModifierFlags modifiers,
                                 NSInteger clickCount, NSWindow* window) {
    Ref<NSEvent> e = make<NSEvent>();
    e->_type = type;
    e->_location = location;
    e->_modifiers = modifiers;
    e->_clickCount = clickCount;
    // Right-button types get button 1; every other type gets 0.
    e->_button =
        (type == NSEventTypeRightMouseDown || type == NSEventTypeRightMouseUp || type == NSEventTypeRightMouseDragged)
            ? 1
            : 0;
    // The timestamp is the time the event object is made, not when the device reported the input.
    e->_timestamp = QSDNow();
    e->_window = window;
    return e;
}

Ref<NSEvent> NSEvent::keyEvent(NSEventType type, const std::string& characters, unsigned short keyCode,
                               NSEventModifierFlags modifiers, const std::string& ignoring, bool repeat,
                               NSWindow* window) {
    Ref<NSEvent> e = make<NSEvent>();
    e->_type = type;
    e->_characters = characters;
    // An empty ignoring string copies the characters, so callers that pass only the characters get
    // the same text in both fields.
    e->_charactersIgnoringModifiers = ignoring.empty() ? characters : ignoring;
    e->_keyCode = keyCode;
    e->_modifiers = modifiers;
    e->_repeat = repeat;
    e->_timestamp = QSDNow();
    e->_window = window;
    return e;
}

Ref<NSEvent> NSEvent::scrollEvent(NSPoint location, CGFloat deltaX, CGFloat deltaY, bool precise, NSEventPhase phase,
                                  NSEventPhase momentumPhase, bool inverted, NSEventModifierFlags modifiers,
                                  NSWindow* window) {
    // Every scroll event has the scroll-wheel type; whether its deltas are lines or points is
    // given by `precise`.
    Ref<NSEvent> e = make<NSEvent>();
    e->_type = NSEventTypeScrollWheel;
    e->_location = location;
    e->_deltaX = deltaX;
    e->_deltaY = deltaY;
    e->_precise = precise;
    e->_phase = phase;
    e->_momentumPhase = momentumPhase;
    e->_inverted = inverted;
    e->_modifiers = modifiers;
    e->_timestamp = QSDNow();
    e->_window = window;
    return e;
}

NSEventModifierFlags NSEvent::modifierFlagsNow() { return modifiersNow; }
void NSEvent::setModifierFlagsNow(NSEventModifierFlags flags) { modifiersNow = flags; }
