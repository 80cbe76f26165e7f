// The current graphics context: what drawRect: and the AppKit drawing calls draw into. Views set
// it while they draw; code that draws into its own bitmap sets it with a scope.
#pragma once
#include <CoreGraphics/CGContext.h>

class NSGraphicsContext final : public NSObject {
public:
    explicit NSGraphicsContext(CGContextRef context) : _context(context) {}
    static NSGraphicsContext* currentContext();
    static void setCurrentContext(NSGraphicsContext* context);
    static Ref<NSGraphicsContext> graphicsContextWithCGContextFlipped(CGContextRef context, bool flipped);
    static void saveGraphicsState();
    static void restoreGraphicsState();
    CGContextRef CGContext() const { return _context.get(); }

private:
    Ref<::CGContext> _context;
};

// Makes a context current for the life of the object (and restores the previous one).
class QSDCurrentContextScope {
public:
    explicit QSDCurrentContextScope(CGContextRef context);
    ~QSDCurrentContextScope();
    QSDCurrentContextScope(const QSDCurrentContextScope&) = delete;
    QSDCurrentContextScope& operator=(const QSDCurrentContextScope&) = delete;

private:
    Ref<NSGraphicsContext> _previous;
};
