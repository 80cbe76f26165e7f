// How a key of an X11 keyboard becomes the platform's key event: its key code (QSDKeyCodes.h),
// its characters, and its modifier flags.
//
// - Control plays Command's part and Alt (and AltGr) plays Option's; Shift is Shift; the Super key
//   reports Control. Num Lock is no modifier.
// - The characters come from the key's symbol (Latin-1 and Unicode symbols; others type nothing);
//   the keys without a character give the platform's: Return "\r", keypad Enter "\x03", Tab "\t"
//   (Shift-Tab "\x19"), Delete "\x7f", Escape "\x1b", and the private-use function-key characters
//   for the arrows, F1 to F12, forward delete, Home, End, Page Up and Page Down.
// - The characters ignoring modifiers keep Shift (Shift-Control-Z gives "Z") but not Caps Lock, so
//   Caps Lock never changes a shortcut: Control-Z with Caps Lock on is still "z".
// - The keypad's keys carry the numeric-pad flag, the arrows both it and the function flag, the
//   other function keys the function flag.
// - A modifier key alone gives a flags-changed event with the flags as they are after it.
#pragma once
#include <AppKit/NSEvent.h>

#include <optional>
#include <string>

// One X key event, as the window reads it (keysyms are X's KeySym values).
struct QSDX11Key {
    bool press = true;
    unsigned state = 0;             // the X modifier state before the event
    unsigned long keysym = 0;       // with Shift, Caps Lock and Num Lock applied
    unsigned long plainKeysym = 0;  // with Shift and Num Lock applied, not Caps Lock
    unsigned long baseKeysym = 0;   // the key's first symbol (no modifier at all)
};

struct QSDKeyEventFields {
    NSEventType type = NSEventTypeKeyDown;
    unsigned short keyCode = 0;
    std::string characters, charactersIgnoringModifiers;
    NSEventModifierFlags modifierFlags = 0;
};

NSEventModifierFlags QSDModifierFlagsForX11State(unsigned state);
// The platform's key code of a key symbol, or kQSDKeyCodeUnknown.
unsigned short QSDKeyCodeForKeysym(unsigned long keysym);
// The event for a key; none for keys the platform has no event for (Num Lock).
std::optional<QSDKeyEventFields> QSDKeyEventFieldsForX11Key(const QSDX11Key& key);
