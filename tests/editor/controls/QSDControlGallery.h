// Pictures of several controls side by side, for the reference images of the switch-like
// controls: each variant is drawn in both themes at scales 1 and 2, on the manual clock, and
// compared with reference/<Class>-<variant>-<theme>@<scale>x.png (QSDControlSnapshot.h).
#pragma once
#include <functional>
#include <string>

#include "QSDControlSnapshot.h"

namespace qsd::test {

constexpr CGFloat kGalleryMargin = 20;

// Adds `view` at (x, y) of the area inside the margin.
template <class V>
V* place(ControlWindow& window, Ref<V> view, CGFloat x, CGFloat y) {
    view->setFrameOrigin(NSMakePoint(kGalleryMargin + x, kGalleryMargin + y));
    window.window->contentView()->addSubview(view.get());
    return view.get();
}

// A plain coloured ground of the given frame (inside the margin), below everything added later.
inline void addGround(ControlWindow& window, NSColor* colour, CGRect frame) {
    Ref<NSView> ground = make<NSView>(frame);
    ground->layer()->setBackgroundColor(colour->cgColorValue());
    ground->layer()->setCornerRadius(6);
    place(window, ground, frame.origin.x, frame.origin.y);
}

// Draws one variant (`build` adds the controls to a window of width x height points inside the
// margin) in every theme and scale and compares it with its reference images.
inline void expectVariantImages(const std::string& className, const std::string& variant, CGFloat width, CGFloat height,
                                const std::function<void(ControlWindow&)>& build) {
    for (const auto& [dark, scale] : themesAndScales()) {
        QSDScopedManualClock clock;
        ControlWindow window(width, height, scale, dark, kGalleryMargin);
        // The editor's textured ground, as the controls stand on it.
        window.window->contentView()->layer()->setBackgroundColor(
            QSDUITheme::theme()->backgroundPattern()->cgColorValue());
        build(window);
        SCOPED_TRACE(referenceName(className, variant, dark, scale));
        expectMatchesControlReference(window, className, variant, dark, scale);
    }
}

}  // namespace qsd::test
