#include "LabelArtwork.h"

#include "ArtworkFiles.h"

#include <CoreGraphics/CGContext.h>
#include <CoreText/CTFont.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

constexpr double kScale = 2;            // pixels per point
constexpr double kInk = 0.1;            // the light theme's text colour: labels read as text beside values
constexpr const char* kLineInk = "Hg";  // cap height to descender: the vertical extent every label shares

const LabelStyle kStyles[] = {{"clump", 12, 9}, {"parameter", 10, 7.5}};
const char* const kFaces[] = {"NimbusSans-Bold", "NimbusSansNarrow-Bold"};

struct Canvas {
    Ref<CGImage> image;
    size_t width, height;
};

// The text drawn one line high with its top-left corner at a fixed place, so two texts drawn into
// canvases of the same height share the baseline.
Canvas draw(const std::string& text, NSFont* font, double widthPoints, double heightPoints) {
    const double pad = 4;
    const size_t w = (size_t)std::ceil((widthPoints + 2 * pad) * kScale);
    const size_t h = (size_t)std::ceil((heightPoints + 2 * pad) * kScale);
    Ref<CGContext> c = QSDCGBitmapContextCreate(w, h, kScale);
    Ref<NSAttributedString> s = NSAttributedString::stringWithAttributes(
        text, {{NSFontAttributeName, font}, {NSForegroundColorAttributeName, CGColorCreateGenericGray(kInk, 1)}});
    QSDAttributedStringDrawInRect(s, CGRectMake(pad, pad, widthPoints + pad, heightPoints), c, false,
                                  NSTextAlignmentLeft);
    return {CGBitmapContextCreateImage(c), w, h};
}

struct InkBox {
    size_t left = SIZE_MAX, right = 0, top = SIZE_MAX, bottom = 0;  // inclusive pixel bounds
    bool empty() const { return left == SIZE_MAX; }
};

InkBox inkOf(const Canvas& canvas) {
    InkBox box;
    const uint8_t* data = canvas.image->data();
    const size_t stride = canvas.image->bytesPerRow();
    for (size_t y = 0; y < canvas.height; ++y)
        for (size_t x = 0; x < canvas.width; ++x)
            if (data[y * stride + x * 4 + 3] != 0) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

std::string points(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

}  // namespace

const LabelStyle* labelStyleNamed(const std::string& name) {
    for (const LabelStyle& s : kStyles)
        if (name == s.name) return &s;
    return nullptr;
}

Ref<CGImage> renderLabelInFace(const std::string& text, const std::string& face, double size) {
    Ref<NSFont> font = NSFont::fontWithNameSize(face, size);
    if (!font) throw ArtworkError("no font " + face);
    const CGSize logical = NSAttributedStringSize(
        NSAttributedString::stringWithAttributes(text + kLineInk, {{NSFontAttributeName, font}}));
    const Canvas label = draw(text, font, logical.width, logical.height);
    const Canvas line = draw(kLineInk, font, logical.width, logical.height);
    InkBox box = inkOf(label);
    if (box.empty()) throw ArtworkError("label \"" + text + "\" draws nothing");
    const InkBox lineBox = inkOf(line);
    box.top = std::min(box.top, lineBox.top);
    box.bottom = std::max(box.bottom, lineBox.bottom);
    // One clear pixel around the ink, then even sizes (the spare pixel goes right and below).
    box.left = box.left > 0 ? box.left - 1 : 0;
    box.top = box.top > 0 ? box.top - 1 : 0;
    size_t w = box.right + 2 - box.left, h = box.bottom + 2 - box.top;
    w += w % 2;
    h += h % 2;
    Ref<CGImage> image = make<CGImage>(w, h);
    const size_t from = label.image->bytesPerRow(), to = image->bytesPerRow();
    for (size_t y = 0; y < h && box.top + y < label.height; ++y) {
        const size_t columns = std::min(w, label.width - box.left);
        std::memcpy(image->mutableData() + y * to, label.image->data() + (box.top + y) * from + box.left * 4,
                    columns * 4);
    }
    image->changed();
    return image;
}

std::vector<RenderedLabel> renderLabelGroup(const std::vector<LabelRequest>& labels, const LabelStyle& style) {
    for (const LabelRequest& label : labels)
        if (label.text.empty()) throw ArtworkError("a label text is empty");
    std::string worst;
    for (double size = style.size; size >= style.minimumSize - 1e-9; size -= 0.5)
        for (const char* face : kFaces) {
            std::vector<RenderedLabel> rendered;
            for (const LabelRequest& label : labels) {
                Ref<CGImage> image = renderLabelInFace(label.text, face, size);
                if (image->width() / kScale > label.maxWidth) {
                    worst = "label \"" + label.text + "\" is " + points(image->width() / kScale) + " points wide at " +
                            points(size) + " points, more than the " + points(label.maxWidth) +
                            " points it has: give it a shorter text";
                    break;
                }
                rendered.push_back({image, face, size});
            }
            if (rendered.size() == labels.size()) return rendered;
        }
    throw ArtworkError(worst);
}
