// X11 keys become the platform's key events: key codes, characters, the numeric-pad and function
// flags, Control as Command, and Caps Lock that never changes a shortcut.
#include <AppKit/QSDKeyCodes.h>
#include <AppKit/QSDKeyboardMapping.h>

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

namespace {

// A key press as the window reads it: `keysym` with Shift and Caps Lock applied, `plain` without
// Caps Lock, `base` the key's first symbol.
QSDKeyEventFields press(unsigned long keysym, unsigned state = 0, unsigned long plain = 0, unsigned long base = 0) {
    // Checks QSDKeyEventFieldsForX11Key, which turns an X11 key record (state mask, three keysyms,
    // press or release) into a key event's type, virtual key code, characters with and without
    // modifiers, and modifier flags. press() fills a key record and requires a result; the table
    // test then compares each case field by field, naming the case on failure. The rows map
    // Control to Command, Alt to Option and Super to Control, give arrow keys the numeric-pad and
    // function flags and keypad keys the numeric-pad flag, and let Caps Lock change the characters
    // but not the ones ignoring modifiers. Modifier keys pressed alone give flags-changed events
    // carrying the state after the key.
    QSDX11Key key;
    key.state = state;
    key.keysym = keysym;
    // Passing 0 leaves plain and base equal to keysym, so most rows give a single symbol.
    key.plainKeysym = plain ? plain : keysym;
    key.baseKeysym = base ? base : keysym;
    const std::optional<QSDKeyEventFields> fields = QSDKeyEventFieldsForX11Key(key);
    // EXPECT rather than ASSERT, as a helper returning a value cannot use ASSERT; a missing result
    // fails the test and yields default fields.
    EXPECT_TRUE(fields);
    return fields.value_or(QSDKeyEventFields{});
}

TEST(QSDKeyboardMapping, KeysGiveThePlatformsCodesCharactersAndFlags) {
    const NSEventModifierFlags pad = NSEventModifierFlagNumericPad, fn = NSEventModifierFlagFunction;
    // One row: the fields produced and the values expected of them.
    const struct {
        const char* name;
        QSDKeyEventFields fields;
        // kQSDKeyCodeUnknown for a key with no virtual code, as in the e acute row.
        unsigned short code;
        const char* characters;
        const char* ignoring;
        NSEventModifierFlags flags;
    } cases[] = {
        {"Tab", press(XK_Tab), kVK_Tab, "\t", "\t", 0},
        {"Shift-Tab", press(XK_ISO_Left_Tab, ShiftMask, 0, XK_Tab), kVK_Tab, "\x19", "\x19", NSEventModifierFlagShift},
        {"Return", press(XK_Return), kVK_Return, "\r", "\r", 0},
        {"keypad Enter", press(XK_KP_Enter), kVK_ANSI_KeypadEnter, "\x03", "\x03", pad},
        {"Delete", press(XK_BackSpace), kVK_Delete, "\x7f", "\x7f", 0},
        {"Escape", press(XK_Escape), kVK_Escape, "\x1b", "\x1b", 0},
        {"left", press(XK_Left), kVK_LeftArrow, NSLeftArrowFunctionKey, NSLeftArrowFunctionKey, pad | fn},
        {"right", press(XK_Right), kVK_RightArrow, NSRightArrowFunctionKey, NSRightArrowFunctionKey, pad | fn},
        {"down", press(XK_Down), kVK_DownArrow, NSDownArrowFunctionKey, NSDownArrowFunctionKey, pad | fn},
        {"Shift-up", press(XK_Up, ShiftMask), kVK_UpArrow, NSUpArrowFunctionKey, NSUpArrowFunctionKey,
         pad | fn | NSEventModifierFlagShift},
        {"keypad up (Num Lock off)", press(XK_KP_Up, 0, 0, XK_KP_Up), kVK_ANSI_Keypad8, NSUpArrowFunctionKey,
         NSUpArrowFunctionKey, pad | fn},
        {"F1", press(XK_F1), kVK_F1, NSF1FunctionKey, NSF1FunctionKey, fn},
        {"forward delete", press(XK_Delete), kVK_ForwardDelete, NSDeleteFunctionKey, NSDeleteFunctionKey, fn},
        {"1", press(XK_1), kVK_ANSI_1, "1", "1", 0},
        {"5", press(XK_5), kVK_ANSI_5, "5", "5", 0},
        {"0", press(XK_0), kVK_ANSI_0, "0", "0", 0},
        {"-", press(XK_minus), kVK_ANSI_Minus, "-", "-", 0},
        {".", press(XK_period), kVK_ANSI_Period, ".", ".", 0},
        {"k", press(XK_k), kVK_ANSI_K, "k", "k", 0},
        {"` (the key left of 1)", press(XK_grave), kVK_ANSI_Grave, "`", "`", 0},
        {"keypad 7 (Num Lock on)", press(XK_KP_7, Mod2Mask, 0, XK_KP_Home), kVK_ANSI_Keypad7, "7", "7", pad},
        {"keypad .", press(XK_KP_Decimal, Mod2Mask, 0, XK_KP_Delete), kVK_ANSI_KeypadDecimal, ".", ".", pad},
        {"keypad -", press(XK_KP_Subtract), kVK_ANSI_KeypadMinus, "-", "-", pad},
        {"Shift-1", press(XK_exclam, ShiftMask, 0, XK_1), kVK_ANSI_1, "!", "!", NSEventModifierFlagShift},
        {"e acute", press(XK_eacute), kQSDKeyCodeUnknown, "\xC3\xA9", "\xC3\xA9", 0},
        {"Control-z", press(XK_z, ControlMask), kVK_ANSI_Z, "z", "z", NSEventModifierFlagCommand},
        {"Control-Shift-z", press(XK_Z, ControlMask | ShiftMask, 0, XK_z), kVK_ANSI_Z, "Z", "Z",
         NSEventModifierFlagCommand | NSEventModifierFlagShift},
        {"Control-z, Caps Lock on", press(XK_Z, ControlMask | LockMask, XK_z, XK_z), kVK_ANSI_Z, "Z", "z",
         NSEventModifierFlagCommand | NSEventModifierFlagCapsLock},
        {"Alt-x", press(XK_x, Mod1Mask), kVK_ANSI_X, "x", "x", NSEventModifierFlagOption},
        {"Super-x", press(XK_x, Mod4Mask), kVK_ANSI_X, "x", "x", NSEventModifierFlagControl},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fields.type, NSEventTypeKeyDown) << c.name;
        EXPECT_EQ(c.fields.keyCode, c.code) << c.name;
        EXPECT_EQ(c.fields.characters, c.characters) << c.name;
        // Across the rows this follows plainKeysym: only the Caps Lock row passes a different one
        // (z), and only it expects z here while its characters are Z.
        EXPECT_EQ(c.fields.charactersIgnoringModifiers, c.ignoring) << c.name;
        EXPECT_EQ(c.fields.modifierFlags, c.flags) << c.name;
    }
}

TEST(QSDKeyboardMapping, ModifierKeysAloneChangeTheFlagsToWhatTheyAreAfterTheKey) {
    QSDX11Key control;
    // With all three symbols the same, no Shift or lock has altered the key.
    control.keysym = control.plainKeysym = control.baseKeysym = XK_Control_L;
    std::optional<QSDKeyEventFields> down = QSDKeyEventFieldsForX11Key(control);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->type, NSEventTypeFlagsChanged);
    EXPECT_EQ(down->keyCode, kVK_Command);
    EXPECT_EQ(down->modifierFlags, NSEventModifierFlagCommand) << "X reports the state before the press";
    // On release X's state still includes Control, yet only Shift remains in the flags, because
    // the released key is taken out.
    control.press = false;
    control.state = ControlMask | ShiftMask;
    std::optional<QSDKeyEventFields> up = QSDKeyEventFieldsForX11Key(control);
    EXPECT_EQ(up->modifierFlags, NSEventModifierFlagShift);

    QSDX11Key caps;
    caps.keysym = caps.plainKeysym = caps.baseKeysym = XK_Caps_Lock;
    // Caps Lock not yet in the state, so this press turns it on.
    EXPECT_EQ(QSDKeyEventFieldsForX11Key(caps)->modifierFlags, NSEventModifierFlagCapsLock) << "turned on";
    caps.state = LockMask;
    // With the lock already in the state, the press turns it off and no flags remain.
    EXPECT_EQ(QSDKeyEventFieldsForX11Key(caps)->modifierFlags, 0u) << "turned off";

    QSDX11Key numLock;
    numLock.keysym = numLock.plainKeysym = numLock.baseKeysym = XK_Num_Lock;
    // Num Lock gives no event at all.
    EXPECT_FALSE(QSDKeyEventFieldsForX11Key(numLock)) << "the platform has no Num Lock";
}

TEST(QSDKeyboardMapping, KeyReleasesAreKeyUps) {
    QSDX11Key key;
    // A release yields a key-up.
    key.press = false;
    key.keysym = key.plainKeysym = key.baseKeysym = XK_Escape;
    EXPECT_EQ(QSDKeyEventFieldsForX11Key(key)->type, NSEventTypeKeyUp);
}

}  // namespace
