// Label images: a text rendered as a two-times PNG (two pixels per point), dark grey on
// transparent, cropped to its ink horizontally and to the font's line of ink vertically (so labels
// set in one font and size share their height and baseline), padded to even pixel sizes so the
// editor draws it at exactly half size.
#pragma once
#include <CoreGraphics/CGImage.h>

#include <string>
#include <vector>

// How a kind of label is set: its preferred point size and the smallest size it may shrink to
// before it no longer fits.
struct LabelStyle {
    const char* name;
    double size, minimumSize;
};
// "clump" and "parameter"; null for another name.
const LabelStyle* labelStyleNamed(const std::string& name);

struct RenderedLabel {
    Ref<CGImage> image;
    std::string face;  // PostScript name of the face used
    double size;       // points
};

struct LabelRequest {
    std::string text;
    double maxWidth;  // points
};

// Labels set alike (a clump's parameter labels, say): all in the one face and size, the largest
// of the style's sizes, in Nimbus Sans Bold or else Nimbus Sans Narrow Bold, at which every text
// fits its width. Throws ArtworkError when a text is empty or one does not fit even at the
// style's smallest size.
std::vector<RenderedLabel> renderLabelGroup(const std::vector<LabelRequest>& labels, const LabelStyle& style);
// The label in one face and size, whatever its width.
Ref<CGImage> renderLabelInFace(const std::string& text, const std::string& face, double size);
