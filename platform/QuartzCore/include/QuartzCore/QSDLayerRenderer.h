// Draws a layer tree with Cairo at the current time of the clock (animations at their
// presentation values).
//
// Per layer, in its own coordinates: background (rounded by the corner radius; pattern colours
// anchored to the context's base space), contents (an explicit image, else the cached drawing of
// `display`, or for an opaque layer standing on the pixel grid its drawing made in place), the
// layer class's own vector content, sublayers (clipped to the rounded bounds when
// masking), then the border. Opacity below one, a shadow or rasterization composite the layer and
// its sublayers as one group: the shadow is cast by that group's alpha (blurred by the shadow
// radius); a rasterized layer is drawn into a bitmap at its rasterization scale and shown with
// nearest-neighbour sampling, so a low scale visibly pixelates.
#pragma once
#include <QuartzCore/CALayer.h>

// Draws `layer` (positioned by its own geometry in the context's user space) and its sublayers.
void QSDRenderLayer(CALayer* layer, CGContextRef context);

// A new image of `size` points at `scale` pixels per point holding the tree drawn over a
// transparent background, `root` placed by its geometry (its frame in image coordinates).
Ref<CGImage> QSDRenderLayerToImage(CALayer* root, CGSize size, CGFloat scale);

// What drawing the layers' own content (`CALayer::display`) costs, summed while `enabled` is set:
// for measuring tools that split an editor's first frame into drawing and compositing. Main thread.
struct QSDLayerDisplayProfile {
    bool enabled = false;
    long layers = 0;        // displays run
    double cpuSeconds = 0;  // process CPU time inside them
    long minorFaults = 0;   // pages first touched inside them
};
QSDLayerDisplayProfile& QSDLayerDisplayProfileShared();
