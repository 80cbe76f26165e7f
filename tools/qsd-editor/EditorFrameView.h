// The host's view around an editor: the window's content view, of the editor's size, holding the
// editor view the effect's factory made. It plays the host's File menu for the one key it needs:
// Ctrl-W (Command-W on the platform) closes the window, unless the editor took the key itself.
//
// Threads: main thread.
#pragma once
#include <AppKit/NSView.h>

namespace qsd::editortool {

class EditorFrameView final : public NSView {
public:
    explicit EditorFrameView(NSView* editor);
    NSView* editor() const { return _editor.get(); }
    bool performKeyEquivalent(NSEvent* event) override;

private:
    Ref<NSView> _editor;
};

}  // namespace qsd::editortool
