/*
 * Builds a masked host layer with a separate logo sublayer that this view draws as its delegate.
 * On each secondary click it rebuilds the About menu from the weakly held metadata. The logo is
 * drawn only when its layer is marked for display, so that layer's contents scale has to follow
 * the window's backing scale.
 */
#include "controls/QSDLogoStamp.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>

QSDLogoStamp::QSDLogoStamp(NSRect frame, NSImage* logo) : NSView(frame), _logo(logo) {
    // The main screen's scale serves until the view is in a window, after which
    // viewDidChangeBackingProperties takes the window's scale.
    const CGFloat scale = NSScreen::mainScreen()->backingScaleFactor();
    Ref<CALayer> own = CALayer::layer();
    own->setMasksToBounds(true);
    own->setContentsScale(scale);
    setLayer(own);
    _logoLayer = CALayer::layer();
    // With this view as the layer's delegate, drawLayerInContext is what paints the logo.
    _logoLayer->setDelegate(this);
    _logoLayer->setContentsScale(scale);
    _logoLayer->setFrame(bounds());
    layer()->addSublayer(_logoLayer);
    _logoLayer->setNeedsDisplay();
}

Ref<NSMenu> QSDLogoStamp::menuForMetadata(const QSDMetadata* metadata) {
    Ref<NSMenu> menu = make<NSMenu>("About");
    const std::string name = metadata ? metadata->pluginLongName().value_or("") : "";
    const std::string version = metadata ? metadata->version().value_or("") : "";
    // Missing metadata or missing fields give an empty name line and a bare "Version " line.
    for (const std::string& title : {name, "Version " + version}) {
        // No action: the lines are information, shown inactive.
        NSMenuItem* item = menu->addItemWithTitleActionKeyEquivalent(title, SEL{}, "");
        item->setEnabled(false);
    }
    return menu;
}

void QSDLogoStamp::drawLayerInContext(CALayer* layer, CGContextRef context) {
    // Layers other than the logo layer are left to the base view.
    if (layer != _logoLayer.get()) return NSView::drawLayerInContext(layer, context);
    if (!_logo) return;
    QSDCurrentContextScope scope(context);
    _logo->drawInRectFromRectOperationFractionRespectFlippedHints(bounds(), NSZeroRect,
                                                                  NSCompositingOperationSourceOver, 1, true, nullptr);
}

NSMenu* QSDLogoStamp::menuForEvent(NSEvent*) {
    _aboutMenu = menuForMetadata(_metadata.get());
    return _aboutMenu.get();
}

void QSDLogoStamp::viewDidChangeBackingProperties() {
    NSView::viewDidChangeBackingProperties();
    // The logo stays sharp in a scale-2 window.
    if (window()) _logoLayer->setContentsScale(window()->backingScaleFactor());
}
