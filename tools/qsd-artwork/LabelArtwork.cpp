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

// A label's text as a message quotes it: on one line, and not longer than a line should be.
std::string quoted(const std::string& text) {
    const size_t kShown = 60;
    std::string result(1, '"');
    if (text.size() <= kShown) return result.append(text).append(1, '"');
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    return result.append(text, 0, cut).append("\u2026\" (").append(std::to_string(text.size())).append(" bytes)");
}

// The advance of the text in one face and size, in points.
double textWidth(const std::string& text, const std::string& face, double size) {
    Ref<NSFont> font = NSFont::fontWithNameSize(face, size);
    if (!font) throw ArtworkError("no font " + face);
    return NSAttributedStringSize(NSAttributedString::stringWithAttributes(text, {{NSFontAttributeName, font}})).width;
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
    const auto whole = [](const Canvas& c) { return c.image && c.image->data() && c.image->width() == c.width; };
    if (!whole(label) || !whole(line))
        throw ArtworkError("label " + quoted(text) + " is " + points(logical.width) + " points wide at " +
                           points(size) + " points, too wide to draw: give it a shorter text");
    InkBox box = inkOf(label);
    if (box.empty()) throw ArtworkError("label " + quoted(text) + " draws nothing");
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
                auto refuse = [&](double width) {
                    worst = "label " + quoted(label.text) + " is " + points(width) + " points wide at " + points(size) +
                            " points, more than the " + points(label.maxWidth) +
                            " points it has: give it a shorter text";
                };
                // Ink never reaches an em beyond the advance: a text that much wider than its room
                // cannot fit, and is not drawn (a long one would need a canvas beyond any image).
                const double advance = textWidth(label.text, face, size);
                if (advance > label.maxWidth + size) {
                    refuse(std::round(advance));
                    break;
                }
                Ref<CGImage> image = renderLabelInFace(label.text, face, size);
                if (image->width() / kScale > label.maxWidth) {
                    refuse(image->width() / kScale);
                    break;
                }
                rendered.push_back({image, face, size});
            }
            if (rendered.size() == labels.size()) return rendered;
        }
    throw ArtworkError(worst);
}
