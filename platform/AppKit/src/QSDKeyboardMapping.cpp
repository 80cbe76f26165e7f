/*
 * Turns X11 key events into the platform's key event fields: a virtual key code, modifier flags,
 * an event type and the text typed with and without modifiers. QSDKeyEventFieldsForX11Key is the
 * entry point. It converts the X state mask with QSDModifierFlagsForX11State and finds the key
 * code by a linear search of keyTable. Modifier keys become flags-changed events whose flags are
 * adjusted for the key itself. Other keys become key-down or key-up events whose text and extra
 * flags come from typed(). X Control stands for Command, Alt, Meta and AltGr for Option, and Super
 * for Control, in the table, in modifierOfKey and in the state mask alike.
 */
#include <AppKit/QSDKeyboardMapping.h>

#include <AppKit/QSDKeyCodes.h>
#include <CoreFoundation/QSDUTF8.h>

#include <X11/X.h>
#include <X11/keysym.h>
#include <string_view>

namespace {

// One row of the lookup table; several symbols may share a code (Tab and ISO_Left_Tab, a keypad
// digit and its Num Lock-off symbol), so the table is only searched from symbol to code.
struct KeyEntry {
    unsigned long keysym;
    unsigned short code;
};

// Keys named by their unshifted symbol; letters by their lower-case one.
constexpr KeyEntry keyTable[] = {
    {XK_a, kVK_ANSI_A},
    {XK_b, kVK_ANSI_B},
    {XK_c, kVK_ANSI_C},
    {XK_d, kVK_ANSI_D},
    {XK_e, kVK_ANSI_E},
    {XK_f, kVK_ANSI_F},
    {XK_g, kVK_ANSI_G},
    {XK_h, kVK_ANSI_H},
    {XK_i, kVK_ANSI_I},
    {XK_j, kVK_ANSI_J},
    {XK_k, kVK_ANSI_K},
    {XK_l, kVK_ANSI_L},
    {XK_m, kVK_ANSI_M},
    {XK_n, kVK_ANSI_N},
    {XK_o, kVK_ANSI_O},
    {XK_p, kVK_ANSI_P},
    {XK_q, kVK_ANSI_Q},
    {XK_r, kVK_ANSI_R},
    {XK_s, kVK_ANSI_S},
    {XK_t, kVK_ANSI_T},
    {XK_u, kVK_ANSI_U},
    {XK_v, kVK_ANSI_V},
    {XK_w, kVK_ANSI_W},
    {XK_x, kVK_ANSI_X},
    {XK_y, kVK_ANSI_Y},
    {XK_z, kVK_ANSI_Z},
    {XK_0, kVK_ANSI_0},
    {XK_1, kVK_ANSI_1},
    {XK_2, kVK_ANSI_2},
    {XK_3, kVK_ANSI_3},
    {XK_4, kVK_ANSI_4},
    {XK_5, kVK_ANSI_5},
    {XK_6, kVK_ANSI_6},
    {XK_7, kVK_ANSI_7},
    {XK_8, kVK_ANSI_8},
    {XK_9, kVK_ANSI_9},
    {XK_minus, kVK_ANSI_Minus},
    {XK_equal, kVK_ANSI_Equal},
    {XK_bracketleft, kVK_ANSI_LeftBracket},
    {XK_bracketright, kVK_ANSI_RightBracket},
    {XK_apostrophe, kVK_ANSI_Quote},
    {XK_semicolon, kVK_ANSI_Semicolon},
    {XK_backslash, kVK_ANSI_Backslash},
    {XK_comma, kVK_ANSI_Comma},
    {XK_slash, kVK_ANSI_Slash},
    {XK_period, kVK_ANSI_Period},
    {XK_grave, kVK_ANSI_Grave},
    {XK_space, kVK_Space},
    {XK_Return, kVK_Return},
    {XK_Tab, kVK_Tab},
    {XK_ISO_Left_Tab, kVK_Tab},
    {XK_BackSpace, kVK_Delete},
    {XK_Escape, kVK_Escape},
    {XK_Delete, kVK_ForwardDelete},
    {XK_Home, kVK_Home},
    {XK_End, kVK_End},
    {XK_Prior, kVK_PageUp},
    {XK_Next, kVK_PageDown},
    {XK_Left, kVK_LeftArrow},
    {XK_Right, kVK_RightArrow},
    {XK_Down, kVK_DownArrow},
    {XK_Up, kVK_UpArrow},
    {XK_F1, kVK_F1},
    {XK_F2, kVK_F2},
    {XK_F3, kVK_F3},
    {XK_F4, kVK_F4},
    {XK_F5, kVK_F5},
    {XK_F6, kVK_F6},
    {XK_F7, kVK_F7},
    {XK_F8, kVK_F8},
    {XK_F9, kVK_F9},
    {XK_F10, kVK_F10},
    {XK_F11, kVK_F11},
    {XK_F12, kVK_F12},
    // The keypad, with Num Lock on and off.
    {XK_KP_Enter, kVK_ANSI_KeypadEnter},
    {XK_KP_0, kVK_ANSI_Keypad0},
    {XK_KP_1, kVK_ANSI_Keypad1},
    {XK_KP_2, kVK_ANSI_Keypad2},
    {XK_KP_3, kVK_ANSI_Keypad3},
    {XK_KP_4, kVK_ANSI_Keypad4},
    {XK_KP_5, kVK_ANSI_Keypad5},
    {XK_KP_6, kVK_ANSI_Keypad6},
    {XK_KP_7, kVK_ANSI_Keypad7},
    {XK_KP_8, kVK_ANSI_Keypad8},
    {XK_KP_9, kVK_ANSI_Keypad9},
    {XK_KP_Decimal, kVK_ANSI_KeypadDecimal},
    {XK_KP_Separator, kVK_ANSI_KeypadDecimal},
    {XK_KP_Add, kVK_ANSI_KeypadPlus},
    {XK_KP_Subtract, kVK_ANSI_KeypadMinus},
    {XK_KP_Multiply, kVK_ANSI_KeypadMultiply},
    {XK_KP_Divide, kVK_ANSI_KeypadDivide},
    {XK_KP_Equal, kVK_ANSI_KeypadEquals},
    {XK_KP_Insert, kVK_ANSI_Keypad0},
    {XK_KP_End, kVK_ANSI_Keypad1},
    {XK_KP_Down, kVK_ANSI_Keypad2},
    {XK_KP_Next, kVK_ANSI_Keypad3},
    {XK_KP_Left, kVK_ANSI_Keypad4},
    {XK_KP_Begin, kVK_ANSI_Keypad5},
    {XK_KP_Right, kVK_ANSI_Keypad6},
    {XK_KP_Home, kVK_ANSI_Keypad7},
    {XK_KP_Up, kVK_ANSI_Keypad8},
    {XK_KP_Prior, kVK_ANSI_Keypad9},
    {XK_KP_Delete, kVK_ANSI_KeypadDecimal},
    // Modifier keys.
    {XK_Shift_L, kVK_Shift},
    {XK_Shift_R, kVK_RightShift},
    {XK_Control_L, kVK_Command},
    {XK_Control_R, kVK_RightCommand},
    {XK_Alt_L, kVK_Option},
    {XK_Alt_R, kVK_RightOption},
    {XK_Meta_L, kVK_Option},
    {XK_Meta_R, kVK_RightOption},
    {XK_ISO_Level3_Shift, kVK_RightOption},
    {XK_Super_L, kVK_Control},
    {XK_Super_R, kVK_RightControl},
    {XK_Caps_Lock, kVK_CapsLock},
};

// The table lists only lower-case letters, so upper-case ones are folded first: XK_A (0x41)
// becomes 0x41 - 0x41 + 0x61 = XK_a; any other symbol passes through unchanged.
unsigned long lowerCaseLetter(unsigned long keysym) {
    return keysym >= XK_A && keysym <= XK_Z ? keysym - XK_A + XK_a : keysym;
}

// The modifier a modifier key sets, or 0 for any other key.
NSEventModifierFlags modifierOfKey(unsigned long keysym) {
    // Uses the same pairing as QSDModifierFlagsForX11State, so the flag a press adds is the one
    // the state mask reports once the key is held.
    switch (keysym) {
        case XK_Shift_L:
        case XK_Shift_R:
            return NSEventModifierFlagShift;
        case XK_Control_L:
        case XK_Control_R:
            return NSEventModifierFlagCommand;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
        case XK_ISO_Level3_Shift:
            return NSEventModifierFlagOption;
        case XK_Super_L:
        case XK_Super_R:
            return NSEventModifierFlagControl;
        case XK_Caps_Lock:
            return NSEventModifierFlagCapsLock;
        default:
            return 0;
    }
}

// Encodes one code point; the constants below lie in Unicode's private-use range, so each becomes
// three UTF-8 bytes.
std::string utf8(char32_t c) { return qsd::utf8::encoded(c); }

// Function keys F1 to F12 are taken as consecutive from f1, so F5 gives 0xF704 + 4 = 0xF708.
constexpr char32_t upArrow = 0xF700, downArrow = 0xF701, leftArrow = 0xF702, rightArrow = 0xF703, f1 = 0xF704,
                   forwardDelete = 0xF728, home = 0xF729, end = 0xF72B, pageUp = 0xF72C, pageDown = 0xF72D;

// A default Typed types nothing and carries no flags, which is what typed() returns for unknown
// symbols.
struct Typed {
    std::string text;
    NSEventModifierFlags flags = 0;
};

// What a symbol types, and the flags its key carries.
Typed typed(unsigned long keysym) {
    const NSEventModifierFlags pad = NSEventModifierFlagNumericPad, function = NSEventModifierFlagFunction;
    // Control keys type control characters (Shift-Tab arrives as ISO_Left_Tab and types 0x19).
    // Arrows carry both pad and function flags on either key block, while the other navigation
    // keys carry the pad flag only on the keypad.
    switch (keysym) {
        case XK_Return:
            return {"\r"};
        case XK_KP_Enter:
            return {"\x03", pad};
        case XK_Tab:
            return {"\t"};
        case XK_ISO_Left_Tab:
            return {"\x19"};
        case XK_BackSpace:
            return {"\x7f"};
        case XK_Escape:
            return {"\x1b"};
        case XK_Up:
            return {utf8(upArrow), pad | function};
        case XK_Down:
            return {utf8(downArrow), pad | function};
        case XK_Left:
            return {utf8(leftArrow), pad | function};
        case XK_Right:
            return {utf8(rightArrow), pad | function};
        case XK_KP_Up:
            return {utf8(upArrow), pad | function};
        case XK_KP_Down:
            return {utf8(downArrow), pad | function};
        case XK_KP_Left:
            return {utf8(leftArrow), pad | function};
        case XK_KP_Right:
            return {utf8(rightArrow), pad | function};
        case XK_Delete:
            return {utf8(forwardDelete), function};
        case XK_KP_Delete:
            return {utf8(forwardDelete), pad | function};
        case XK_Home:
            return {utf8(home), function};
        case XK_KP_Home:
            return {utf8(home), pad | function};
        case XK_End:
            return {utf8(end), function};
        case XK_KP_End:
            return {utf8(end), pad | function};
        case XK_Prior:
            return {utf8(pageUp), function};
        case XK_KP_Prior:
            return {utf8(pageUp), pad | function};
        case XK_Next:
            return {utf8(pageDown), function};
        case XK_KP_Next:
            return {utf8(pageDown), pad | function};
        case XK_KP_Insert:
        case XK_KP_Begin:
            // Keypad Insert and Begin (0 and 5 with Num Lock off) type nothing but still mark the
            // key as a keypad key.
            return {"", pad};
        case XK_KP_Decimal:
            return {".", pad};
        case XK_KP_Separator:
            return {",", pad};
        case XK_KP_Add:
            return {"+", pad};
        case XK_KP_Subtract:
            return {"-", pad};
        case XK_KP_Multiply:
            return {"*", pad};
        case XK_KP_Divide:
            return {"/", pad};
        case XK_KP_Equal:
            return {"=", pad};
        default:
            break;
    }
    // Keypad digit symbols are consecutive: XK_KP_7 gives '0' + 7 = "7".
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return {std::string(1, (char)('0' + (keysym - XK_KP_0))), pad};
    // XK_F3 gives f1 + 2 = 0xF706.
    if (keysym >= XK_F1 && keysym <= XK_F12) return {utf8(f1 + (char32_t)(keysym - XK_F1)), function};
    // Latin-1 symbols equal their code point; 0x7F to 0x9F are left out, so they type nothing.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return {utf8((char32_t)keysym)};
    // Unicode symbols: 0x01000000 plus the code point (control characters and surrogates type nothing).
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
        // For example, symbol 0x010020AC gives U+20AC.
        const char32_t c = (char32_t)(keysym - 0x01000000);
        // Surrogate code points are not characters, so they fall through to the empty result.
        if (c < 0xD800 || c > 0xDFFF) return {utf8(c)};
    }
    return {};
}

}  // namespace

// The mask describes modifiers held before the event; for example ShiftMask | ControlMask gives
// Shift | Command.
NSEventModifierFlags QSDModifierFlagsForX11State(unsigned state) {
    NSEventModifierFlags flags = 0;
    if (state & ShiftMask) flags |= NSEventModifierFlagShift;
    if (state & ControlMask) flags |= NSEventModifierFlagCommand;           // Control plays Command
    if (state & (Mod1Mask | Mod5Mask)) flags |= NSEventModifierFlagOption;  // Alt and AltGr play Option
    if (state & Mod4Mask) flags |= NSEventModifierFlagControl;              // Super reports Control
    if (state & LockMask) flags |= NSEventModifierFlagCapsLock;
    return flags;
}

// Returns the first matching row after folding letters: XK_Q folds to XK_q and gives kVK_ANSI_Q.
unsigned short QSDKeyCodeForKeysym(unsigned long keysym) {
    keysym = lowerCaseLetter(keysym);
    for (const KeyEntry& entry : keyTable)
        if (entry.keysym == keysym) return entry.code;
    return kQSDKeyCodeUnknown;
}

// Returns nothing only for Num Lock, whether it is the typed or the first symbol; any other key
// yields fields, even with an unknown code and no text.
std::optional<QSDKeyEventFields> QSDKeyEventFieldsForX11Key(const QSDX11Key& key) {
    if (key.keysym == XK_Num_Lock || key.baseKeysym == XK_Num_Lock) return std::nullopt;
    QSDKeyEventFields fields;
    fields.modifierFlags = QSDModifierFlagsForX11State(key.state);
    // The key's code: from what it types now, else from its first symbol (shifted digits and
    // punctuation, a keypad key with Num Lock off).
    fields.keyCode = QSDKeyCodeForKeysym(key.keysym);
    // Shift+1 types XK_exclam, which the table lacks, so the first symbol XK_1 supplies
    // kVK_ANSI_1.
    if (fields.keyCode == kQSDKeyCodeUnknown) fields.keyCode = QSDKeyCodeForKeysym(key.baseKeysym);

    // Both symbols are checked so that a key acting as a modifier in either layer counts. For
    // example, pressing Shift_L with state 0 gives Shift, and releasing it with ShiftMask in the
    // state clears Shift.
    if (const NSEventModifierFlags modifier = modifierOfKey(key.baseKeysym) | modifierOfKey(key.keysym)) {
        // X reports the state before the event; the platform the flags after it. Caps Lock toggles.
        fields.type = NSEventTypeFlagsChanged;
        if (modifier == NSEventModifierFlagCapsLock) {
            // The lock flips only on press: with LockMask set, a press clears the flag, and the
            // release leaves the mask's value as it is.
            if (key.press) fields.modifierFlags ^= NSEventModifierFlagCapsLock;
        } else if (key.press) {
            fields.modifierFlags |= modifier;
        } else {
            fields.modifierFlags &= ~modifier;
        }
        return fields;
    }
    fields.type = key.press ? NSEventTypeKeyDown : NSEventTypeKeyUp;
    // Text comes from the current symbol and the unmodified text from plainKeysym, and the flags
    // of both are merged so that a keypad or function key keeps its flag in either case.
    const Typed now = typed(key.keysym), plain = typed(key.plainKeysym);
    fields.characters = now.text;
    fields.charactersIgnoringModifiers = plain.text;
    fields.modifierFlags |= now.flags | plain.flags;
    return fields;
}
