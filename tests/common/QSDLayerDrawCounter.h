// Which layers of a tree drew their content again: a layer that draws (its own drawing or its
// delegate's) gets a new cached image, so comparing the cached images between two looks tells
// which layers were redrawn. Shape and text layers paint as vectors whenever the window
// recomposites them and keep no cache: count the window's recomposited area for those
// (QSDRedrawCountingWindow).
#pragma once
#include <AppKit/NSWindow.h>
#include <QuartzCore/CALayer.h>

#include <algorithm>
#include <map>
#include <vector>

namespace qsd::test {

class LayerDrawCounter {
public:
    explicit LayerDrawCounter(CALayer* root) : _root(root) { look(); }

    // The layers whose content was drawn since the last look.
    std::vector<CALayer*> look() {
        std::vector<CALayer*> redrawn;
        std::map<const CALayer*, Ref<CGImage>> now;
        visit(_root, [&](CALayer* layer) {
            CGImageRef cache = layer->cachedContents();
            now[layer] = cache;
            const auto before = _caches.find(layer);
            if (cache && (before == _caches.end() || before->second.get() != cache)) redrawn.push_back(layer);
        });
        _caches = std::move(now);  // keeps the images, so a new one never reuses an old address
        _last = redrawn;
        return redrawn;
    }
    size_t layersRedrawnSinceLastLook() { return look().size(); }
    // Of the last look: whether `layer` was redrawn, or any layer of its subtree.
    bool redrew(const CALayer* layer) const { return std::find(_last.begin(), _last.end(), layer) != _last.end(); }
    bool redrewInside(CALayer* layer) const {
        bool found = false;
        visit(layer, [&](CALayer* l) { found = found || redrew(l); });
        return found;
    }

private:
    template <class F>
    static void visit(CALayer* layer, F&& f) {
        f(layer);
        for (const Ref<CALayer>& sublayer : layer->sublayers()) visit(sublayer.get(), f);
    }
    CALayer* _root;
    std::map<const CALayer*, Ref<CGImage>> _caches;
    std::vector<CALayer*> _last;
};

// A headless window that counts its recompositions: how many, the device pixels, and the union of
// the areas in points (window coordinates, y upward).
class RedrawCountingWindow final : public NSWindow {
public:
    using NSWindow::NSWindow;
    size_t redraws = 0, pixels = 0;
    CGRect area = CGRectNull;

protected:
    void backingStoreDidChange(int x, int y, int width, int height) override {
        ++redraws;
        pixels += (size_t)width * (size_t)height;
        const CGFloat s = backingScaleFactor();
        area =
            CGRectUnion(area, CGRectMake(x / s, contentRect().size.height - (y + height) / s, width / s, height / s));
    }
};

}  // namespace qsd::test
