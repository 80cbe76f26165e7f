// The shared harness of the panel tests: configurations made from a few keys (QSDConfigItems.h), the real
// configurations of the built view bundles, and a headless window that shows one panel on the
// theme's background at scale 1 or 2 in the light or dark theme. Builds on the control harness
// (QSDControlSnapshot.h: themes, reference images, the manual clock).
#pragma once
#include "QSDConfigItems.h"
#include "QSDControlSnapshot.h"
#include "model/QSDClump.h"
#include "model/QSDConfig.h"

namespace qsd::test {

inline Ref<QSDConfig> configWith(std::vector<Ref<NSObject>> clumps, Entries metadata = {}) {
    metadata.emplace_back("classPrefix", str("QSDTest"));
    return make<QSDConfig>(dict({{"clumps", arr(std::move(clumps))}, {"metadata", dict(std::move(metadata))}}));
}

// The configuration an effect's view bundle of the build ships ("Pexmoor"/"PX9", "Darvo"/"Dorrel").
inline Ref<QSDConfig> builtConfig(const std::string& component, const std::string& code) {
    useViewBundleResources();
    CFBundleRef bundle = bundleAtPath(std::string(QSD_COMPONENTS_DIR) + "/" + component +
                                      ".component/Contents/Resources/QSD" + code + "_CocoaViewFactory.bundle");
    EXPECT_NE(bundle, nullptr) << component;
    return bundle ? QSDConfig::configNamedFromBundle("config", bundle) : nullptr;
}

// A headless window showing one panel at the margin on the theme's background.
class PanelWindow {
public:
    PanelWindow(NSSize size, CGFloat scale = 1, bool dark = false, CGFloat margin = 0) : _margin(margin) {
        useViewBundleResources();
        window = make<NSWindow>(NSMakeRect(0, 0, size.width + 2 * margin, size.height + 2 * margin), scale);
        QSDUITheme::setCurrentThemeDarkForWindow(dark, window.get());
        window->setContentView(make<ThemeBackgroundView>(window->contentRect()));
        window->makeKeyWindow();
    }
    ~PanelWindow() { window->close(); }
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    template <class V>
    V* host(Ref<V> view) {
        view->setFrameOrigin(NSMakePoint(_margin, _margin));
        window->contentView()->addSubview(view.get());
        window->displayIfNeeded();
        return view.get();
    }
    // A press and release at a point of the window.
    void click(NSPoint point) {
        window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseDown, point, 0, 1, window.get()));
        window->sendEvent(NSEvent::mouseEvent(NSEventTypeLeftMouseUp, point, 0, 1, window.get()));
    }
    static void runFor(double seconds) { ControlWindow::runFor(seconds); }

    // Compares the window's settled picture with the panel's reference image (or rewrites it).
    void expectMatchesReference(const std::string& className, const std::string& variant, bool dark, int scale) {
        runFor(3);
        Ref<CGImage> image = window->snapshot();
        const std::string name = referenceName(className, variant, dark, scale);
        const std::string path = std::string(QSD_CONTROL_REFERENCE_DIR) + "/" + name;
        if (updatingReferences()) {
            EXPECT_TRUE(QSDCGImageWritePNG(image.get(), path)) << path;
            return;
        }
        qsd::test::expectMatchesReference(image.get(), path, 12, 0.003, "actual-" + name);
    }

    Ref<NSWindow> window;

private:
    CGFloat _margin;
};

}  // namespace qsd::test
