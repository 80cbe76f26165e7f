/*
 * Sizes itself to the editor's frame and places the editor at its origin as its only subview. It
 * closes the window on Command-W only when the editor did not claim the key.
 */
#include "EditorFrameView.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>

namespace qsd::editortool {

EditorFrameView::EditorFrameView(NSView* editor)
    : NSView(NSMakeRect(0, 0, editor->frame().size.width, editor->frame().size.height)), _editor(editor) {
    editor->setFrameOrigin(NSZeroPoint);
    addSubview(editor);
}

bool EditorFrameView::performKeyEquivalent(NSEvent* event) {
    if (NSView::performKeyEquivalent(event)) return true;
    // Option or Shift together with Command mean a different shortcut, and every other modifier
    // flag is masked out before the comparison.
    const NSEventModifierFlags modifiers =
        event->modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagOption | NSEventModifierFlagShift);
    if (modifiers != NSEventModifierFlagCommand ||
        (event->charactersIgnoringModifiers() != "w" && event->charactersIgnoringModifiers() != "W") || !window())
        return false;
    window()->close();
    return true;
}

}  // namespace qsd::editortool
