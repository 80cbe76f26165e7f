// QSDLogoStamp: the plug-in's logo at the top of the power box, drawn in a layer of its own so that
// others may transform or rasterize that layer (a sketch pixelates the logo by lowering the
// layer's rasterization scale, which never redraws the logo itself). A secondary click offers the
// "About" menu: the plug-in's long name and its version, as inactive text.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>

#include "model/QSDMetadata.h"

class QSDLogoStamp : public NSView {
public:
    // `logo` may be null (a configuration without a decodable logo): nothing is drawn, the menu
    // is still offered.
    QSDLogoStamp(NSRect frame, NSImage* logo);

    // A new "About" menu: the metadata's long name, then "Version <version>"; neither item acts.
    static Ref<NSMenu> menuForMetadata(const QSDMetadata* metadata);

    NSImage* logo() const { return _logo.get(); }
    CALayer* logoLayer() const { return _logoLayer.get(); }
    QSDMetadata* metadata() const { return _metadata.get(); }
    void setMetadata(QSDMetadata* metadata) { _metadata = metadata; }

    void drawLayerInContext(CALayer* layer, CGContextRef context) override;
    NSMenu* menuForEvent(NSEvent* event) override;
    void viewDidChangeBackingProperties() override;

private:
    Ref<NSImage> _logo;
    Ref<CALayer> _logoLayer;
    Weak<QSDMetadata> _metadata;
    Ref<NSMenu> _aboutMenu;  // the menu last handed out, kept while the window shows it
};
