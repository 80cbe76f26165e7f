// Drawing an editor-sized window (500 x 400 points at backing scale 2): a pattern background,
// eight clumps with a label, three slider tracks each (dashed track, shadowed handle, readout
// text) and separator lines. Full redraw: every pixel recomposited from the layers' cached
// content. View redraw: every view's drawRect: run again as well. One-layer change: one handle
// moved, then the window redraws what changed.
#include <AppKit/AppKit.h>
#include <benchmark/benchmark.h>

#include "drawing/QSDPluginLayout.h"

namespace {

class Background : public NSView {
public:
    explicit Background(NSRect frame) : NSView(frame) {
        Ref<CGPattern> pattern = CGPatternCreate(CGRectMake(0, 0, 8, 8), CGAffineTransformIdentity, 8, 8,
                                                 kCGPatternTilingConstantSpacing, true, [](CGContextRef c) {
                                                     CGContextSetRGBFillColor(c, 0.93, 0.93, 0.92, 1);
                                                     CGContextFillRect(c, CGRectMake(0, 0, 8, 8));
                                                     CGContextSetRGBFillColor(c, 0.88, 0.89, 0.9, 1);
                                                     CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
                                                 });
        _pattern = CGColorCreateWithPattern(pattern, 1);
    }
    void drawRect(NSRect) override {
        CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
        CGContextSetFillColorWithColor(c, _pattern);
        CGContextFillRect(c, bounds());
        CGContextSetGrayFillColor(c, 0, 0.2);
        for (int i = 1; i < 4; ++i) CGContextFillRect(c, CGRectMake(i * 125, 80, 0.5, 300));
    }

private:
    Ref<CGColor> _pattern;
};

struct Editor {
    Ref<NSWindow> window;
    std::vector<Ref<NSView>> views;
    Ref<CALayer> handle;
};

Ref<NSAttributedString> text(const std::string& s, CGFloat size) {
    return NSAttributedString::stringWithAttributes(
        s, {{NSFontAttributeName, NSFont::fontWithNameSize("HelveticaNeue-Medium", size)},
            {NSForegroundColorAttributeName, CGColorCreateGenericGray(0.1, 1)}});
}

Editor buildEditor() {
    static const bool fonts = QSDRegisterFontsInDirectory(QSD_FONTS_DIR) > 0;
    (void)fonts;
    Editor editor;
    editor.window = make<NSWindow>(NSMakeRect(0, 0, 500, 400), 2);
    Ref<Background> background = make<Background>(NSMakeRect(0, 0, 500, 400));
    editor.window->setContentView(background);
    editor.views.push_back(background);
    Ref<QSDPluginLayout> layout =
        QSDPluginLayout::layoutForLayoutBoundsCountConstraints(nullptr, NSMakeRect(0, 80, 500, 320), 8, nullptr);
    for (int clump = 0; clump < 8; ++clump) {
        NSRect frame = layout->frameForIndex(clump);
        frame.size.height /= 2;
        if (clump >= 4) frame.origin.y += frame.size.height;
        Ref<NSView> view = make<NSView>(frame);
        background->addSubview(view);
        editor.views.push_back(view);
        Ref<CATextLayer> label = CATextLayer::layer();
        label->setFrame(CGRectMake(0, 0, frame.size.width, 16));
        label->setAlignmentMode(kCAAlignmentCenter);
        label->setString(text("Clump " + std::to_string(clump + 1), 11));
        view->layer()->addSublayer(label);
        for (int slider = 0; slider < 3; ++slider) {
            const CGFloat x = 8 + slider * (frame.size.width - 16) / 3;
            Ref<CAShapeLayer> track = CAShapeLayer::layer();
            track->setFrame(CGRectMake(x, 20, 16, frame.size.height - 40));
            track->setPath(CGPathCreateWithRoundedRect(CGRectMake(6, 0, 4, frame.size.height - 40), 2, 2, nullptr));
            track->setFillColor(CGColorCreateGenericGray(0.75, 1));
            track->setStrokeColor(CGColorCreateGenericGray(0.4, 1));
            track->setLineDashPattern({3, 2});
            view->layer()->addSublayer(track);
            Ref<CALayer> handle = CALayer::layer();
            handle->setFrame(CGRectMake(x - 4, 40 + slider * 10, 24, 14));
            handle->setBackgroundColor(CGColorCreateGenericGray(0.98, 1));
            handle->setCornerRadius(7);
            handle->setShadowOpacity(0.2f);
            handle->setShadowRadius(4);
            handle->setShadowOffset(CGSizeZero);
            view->layer()->addSublayer(handle);
            Ref<CATextLayer> readout = CATextLayer::layer();
            readout->setFrame(CGRectMake(0, 0, 24, 14));
            readout->setAlignmentMode(kCAAlignmentCenter);
            readout->setString(text(std::to_string(slider * 7 + clump), 10));
            handle->addSublayer(readout);
            if (!editor.handle) editor.handle = handle;
        }
    }
    editor.window->displayIfNeeded();
    return editor;
}

void FullRedraw(benchmark::State& state) {
    Editor editor = buildEditor();
    for (auto _ : state) editor.window->display();
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMillisecond);

void FullRedrawWithViews(benchmark::State& state) {
    Editor editor = buildEditor();
    for (auto _ : state) {
        for (const Ref<NSView>& view : editor.views) view->setNeedsDisplay(true);
        editor.window->display();
    }
}
BENCHMARK(FullRedrawWithViews)->Unit(benchmark::kMillisecond);

void OneLayerChange(benchmark::State& state) {
    Editor editor = buildEditor();
    CGFloat y = 40;
    for (auto _ : state) {
        y = y == 40 ? 60 : 40;
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        editor.handle->setPosition(CGPointMake(editor.handle->position().x, y));
        CATransaction::commit();
        editor.window->displayIfNeeded();
    }
}
BENCHMARK(OneLayerChange)->Unit(benchmark::kMillisecond);

}  // namespace
