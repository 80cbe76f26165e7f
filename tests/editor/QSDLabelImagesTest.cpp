// Label images: base64 decoding, label text to image, the decoded forms the build leaves in a
// bundle, placement, drawing, colours and edge lines.
#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDDecodedImages.h"
#include "drawing/QSDLabelDrawing.h"
#include "drawing/QSDUITheme.h"

#include <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "QSDProcess.h"
#include "QSDTestBundles.h"

namespace {

// Wraps NewBase64Decode for the tests. A length of -2 means "use the string's own size"; any other
// value, such as -1 for zero-terminated input, is handed through. The returned buffer is copied
// into a string of the reported length and then released with std::free.
std::string decode(const std::string& text, long length = -2) {
    size_t produced = 0;
    unsigned char* bytes = NewBase64Decode(text.c_str(), length == -2 ? (long)text.size() : length, &produced);
    std::string result(reinterpret_cast<char*>(bytes), produced);
    std::free(bytes);
    return result;
}

// A 40 x 20 PNG of one opaque colour, as base64.
std::string pngBase64(uint8_t r, uint8_t g, uint8_t b) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(40, 20, 1);
    CGContextSetRGBFillColor(c, r / 255.0, g / 255.0, b / 255.0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 40, 20));
    // mkstemp replaces the six X's with a unique name and creates the file. Its descriptor is
    // closed at once, because only the name is needed by the PNG writer.
    char path[] = "/tmp/qsd-label-XXXXXX";
    close(mkstemp(path));
    QSDCGImageWritePNG(CGBitmapContextCreateImage(c), path);
    Ref<NSData> data = NSData::dataWithContentsOfFile(path);
    std::remove(path);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const uint8_t* p = data->bytes();
    // Every three bytes become four six-bit characters. A short last group is zero-filled and
    // padded with '=', so one leftover byte gives two characters and "==", and two give three
    // characters and "=".
    for (size_t i = 0; i < data->length(); i += 3) {
        const uint32_t n =
            (p[i] << 16) | ((i + 1 < data->length() ? p[i + 1] : 0) << 8) | (i + 2 < data->length() ? p[i + 2] : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < data->length() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data->length() ? alphabet[n & 63] : '=';
    }
    return out;
}

TEST(NewBase64Decode, GroupsFillAndBytesOutsideTheAlphabet) {
    struct Case {
        const char* input;
        std::string bytes;
    } cases[] = {
        {"TWFu", "Man"}, {"TWFu\n", "Man"}, {"TW\r\nF u", "Man"}, {"TQ==", "M"},          {"TWE=", "Ma"}, {"TQ", "M"},
        {"T", ""},       {"", ""},          {"!!==", ""},         {"TWFuTWFu", "ManMan"},
    };
    // Bytes outside the alphabet are skipped, and a last group without fill still yields whole
    // bytes. "TQ" gives "M", a lone "T" holds only six bits and gives nothing, and "!!==" has no
    // alphabet characters at all.
    for (const Case& c : cases) EXPECT_EQ(decode(c.input), c.bytes) << c.input;
    EXPECT_EQ(decode("TWFu", -1), "Man") << "zero-terminated";
    // Long runs decode four characters at a time: a byte outside the alphabet at any place, inside
    // a group of four or between groups, is skipped all the same.
    const std::string text = "TWFuIGlzIGRpc3Rpbmd1aXNoZWQ";
    EXPECT_EQ(decode(text), "Man is distinguished");
    // Every insertion point is tried, from before the first character to after the last. The
    // inserts are a newline, a stray '=', a space with '!', and a two-byte non-ASCII sequence;
    // none may change the result.
    for (size_t at = 0; at <= text.size(); ++at)
        for (const char* other : {"\n", "=", " !", "\xC3\xA9"})
            EXPECT_EQ(decode(text.substr(0, at) + other + text.substr(at)), "Man is distinguished") << at << other;
    std::string wrapped, plain = pngBase64(10, 20, 30);
    // Wrapping at 76 characters follows the MIME line length. The newlines must be dropped for
    // both decodes to agree.
    for (size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\n";
    EXPECT_EQ(decode(wrapped), decode(plain)) << "lines of 76 characters";
}

TEST(QSDBase64Decoder, ImagesFromLabelTexts) {
    const std::string png = pngBase64(255, 0, 0);
    // Label texts carry a "base64," prefix before the data. The image keeps the PNG's 40 x 20
    // size.
    Ref<NSImage> image = QSDImageFromBase64String("base64," + png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(40, 20));
    // The prefix is removed wherever it occurs, so a second copy inserted ten characters in still
    // leaves valid data.
    EXPECT_TRUE(QSDImageFromBase64String("base64," + png.substr(0, 10) + "base64," + png.substr(10)))
        << "every prefix removed";
    EXPECT_FALSE(QSDImageFromBase64String(png)) << "no prefix";
    EXPECT_FALSE(QSDImageFromBase64String("base64,SGVsbG8gd29ybGQ=")) << "not an image";
    EXPECT_FALSE(QSDImageFromBase64String(""));
    EXPECT_TRUE(make<QSDBase64Decoder>(png)->image()) << "the logo: plain base64";
    // NewBase64Decode skips non-ASCII bytes, but the decoder class yields no bytes at all once any
    // byte lies outside ASCII.
    EXPECT_EQ(make<QSDBase64Decoder>("TWFu\xC3\xA9")->b64()->length(), 0u) << "not ASCII: no bytes";
}

// Labels are decoded once per text and shared; another text, even of the same bytes, is its own image.
TEST(QSDBase64Decoder, ALabelTextIsDecodedOnceAndEachTextKeepsItsOwnImage) {
    const std::string red = "base64," + pngBase64(255, 0, 0), blue = "base64," + pngBase64(0, 0, 255);
    Ref<NSImage> first = QSDImageFromBase64String(red);
    ASSERT_TRUE(first);
    // A repeated text, or an equal copy of it, returns the very same image object, so the lookup
    // goes by the text's content and not by the string's address.
    EXPECT_EQ(QSDImageFromBase64String(red).get(), first.get());
    EXPECT_EQ(QSDImageFromBase64String(std::string(red)).get(), first.get()) << "a copy of the text";
    Ref<NSImage> other = QSDImageFromBase64String(blue);
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), first.get());
    // Sampling both images shows that decoding the blue text left the cached red image untouched.
    EXPECT_EQ(other->cgImage()->rgbaAt(5, 5), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(first->cgImage()->rgbaAt(5, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // A text that is not an image fails again on a second request; it does not turn into an image.
    EXPECT_FALSE(QSDImageFromBase64String("base64,SGVsbG8gd29ybGQ=")) << "still no image, asked again";
}

// Renders a solid image of the given pixel size and returns the exact bytes QSDCGImageWritePixels
// writes. The cases then cut, extend or reuse those bytes.
std::string pixelFileBytes(size_t width, size_t height, uint8_t r, uint8_t g, uint8_t b) {
    Ref<CGContext> c = QSDCGBitmapContextCreate(width, height, 1);
    CGContextSetRGBFillColor(c, r / 255.0, g / 255.0, b / 255.0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, (CGFloat)width, (CGFloat)height));
    qsd::test::TemporaryFolder folder;
    EXPECT_TRUE(QSDCGImageWritePixels(CGBitmapContextCreateImage(c), folder / "image.pixels"));
    return qsd::test::readFile(folder / "image.pixels");
}

// A PNG's decoded form is found by the PNG's bytes and used only when it is a whole image of
// the PNG's size; anything else there (or nothing) and the PNG is decoded. The decoded form here
// is of another colour than the PNG, so that its use shows.
TEST(QSDDecodedImages, ADecodedFormIsUsedOnlyWhenItIsAWholeImageOfThePNGsSize) {
    qsd::test::TemporaryFolder folder;
    // The folder is laid out as a bundle with Contents/Resources, which is where the decoded form
    // is looked for.
    const std::filesystem::path resources = folder.path / "Editor.bundle/Contents/Resources";
    std::filesystem::create_directories(resources);
    CFBundleRef bundle = qsd::test::bundleAtPath((folder.path / "Editor.bundle").string());
    ASSERT_TRUE(bundle);
    Ref<NSData> png = make<QSDBase64Decoder>(pngBase64(255, 0, 0))->b64();  // 40 x 20, red
    // The pixel file is named from the PNG's bytes plus ".pixels", so a changed PNG points at
    // another file.
    const std::string file = (resources / (QSDDecodedImageName(png->bytes(), png->length()) + ".pixels")).string();
    const std::string green = pixelFileBytes(40, 20, 0, 255, 0);
    const std::string pngBytes(reinterpret_cast<const char*>(png->bytes()), png->length());
    using Red = std::array<uint8_t, 4>;
    const Red red{255, 0, 0, 255}, decodedGreen{0, 255, 0, 255};
    struct Case {
        const char* what;
        std::optional<std::string> bytes;
        Red expected;
    } cases[] = {
        {"a pixel file of the PNG's size", green, decodedGreen},
        {"missing (the configuration changed since the build)", std::nullopt, red},
        {"another image's size", pixelFileBytes(20, 40, 0, 255, 0), red},
        {"one pixel short", green.substr(0, green.size() - 4), red},
        {"one byte too many", green + "x", red},
        {"its header only", green.substr(0, 16), red},
        {"cut inside its header", green.substr(0, 12), red},
        {"empty", std::string(), red},
        {"the PNG itself, not decoded", pngBytes, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed before each case, so the missing case really has no file and no
        // earlier case's bytes linger.
        std::filesystem::remove(file);
        // The "one pixel short" case drops 4 bytes, one RGBA pixel. The header cases keep the
        // first 16 and the first 12 bytes.
        if (c.bytes) std::ofstream(file, std::ios::binary) << *c.bytes;
        Ref<NSImage> image = QSDImageWithDecodedForm(png, bundle);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), CGSizeMake(40, 20));
        // Pixel (39, 19) is the far corner, so green shows there only when the pixel file covers
        // the whole 40 x 20 image. Every rejected file falls back to decoding the red PNG.
        EXPECT_EQ(image->cgImage()->rgbaAt(39, 19), c.expected);
    }
    // The label decoder looks in the editor's resource bundle.
    std::ofstream(file, std::ios::binary) << green;
    // With no bundle the pixel file is not used, even though it is now in place.
    EXPECT_EQ(QSDImageWithDecodedForm(png, nullptr)->cgImage()->rgbaAt(0, 0), red) << "no bundle";
    QSDUITheme::setResourceBundle(bundle);
    // The decoder class looks in the bundle set on QSDUITheme, so with it set the label comes out
    // green from the pixel file.
    EXPECT_EQ(make<QSDBase64Decoder>(pngBase64(255, 0, 0))->image()->cgImage()->rgbaAt(0, 0), decodedGreen);
    // The resource bundle is shared state, so it is cleared here to keep later tests away from
    // this temporary bundle.
    QSDUITheme::setResourceBundle(nullptr);
    EXPECT_FALSE(QSDImageWithDecodedForm(make<NSData>(), bundle)) << "no data, no image";
}

TEST(QSDDecodedImages, NamesFollowEveryByteOfThePNG) {
    Ref<NSData> png = make<QSDBase64Decoder>(pngBase64(10, 20, 30))->b64();
    std::string bytes(reinterpret_cast<const char*>(png->bytes()), png->length());
    const std::string name = QSDDecodedImageName(bytes.data(), bytes.size());
    // "decoded-" is followed by 16 more characters, and the same bytes must always give the same
    // name.
    EXPECT_EQ(name.size(), 24u);
    EXPECT_TRUE(name.starts_with("decoded-")) << name;
    EXPECT_EQ(QSDDecodedImageName(bytes.data(), bytes.size()), name) << "the same bytes, the same name";
    // Flipping the lowest bit of the first, middle or last byte must each give another name, and
    // so must dropping the last byte. This keeps the decoded form of a stale PNG from being picked
    // up.
    for (size_t at : {size_t(0), bytes.size() / 2, bytes.size() - 1}) {
        std::string changed = bytes;
        changed[at] ^= 1;
        EXPECT_NE(QSDDecodedImageName(changed.data(), changed.size()), name) << "byte " << at;
    }
    EXPECT_NE(QSDDecodedImageName(bytes.data(), bytes.size() - 1), name) << "one byte fewer";
}

TEST(LabelDrawing, PlacementDrawingAndInversion) {
    Ref<NSImage> image = QSDImageFromBase64String("base64," + pngBase64(255, 0, 0));
    // The 40 x 20 image is halved to 20 x 10 and centred in the 31 x 31 rectangle. The offsets (31
    // − 20) / 2 = 5.5 and (31 − 10) / 2 = 10.5 come out as 5 and 10.
    EXPECT_EQ(SituatedRectInsideRectForImage(image, NSMakeRect(0, 0, 31, 31)), NSMakeRect(5, 10, 20, 10));
    for (bool invert : {false, true}) {
        Ref<CGContext> c = QSDCGBitmapContextCreate(31, 31, 1);
        {
            // The scope makes the bitmap the current drawing context only while DrawLabelImage
            // runs.
            QSDCurrentContextScope scope(c);
            DrawLabelImage(image, NSMakeRect(0, 0, 31, 31), invert);
        }
        Ref<CGImage> out = CGBitmapContextCreateImage(c);
        // Rows count from the top, so y is flipped; at the centre row both ways give 15.
        const auto inside = out->rgbaAt(15, 31 - 1 - 15);
        // 0.7 × 255 = 178.5, and the check allows 2 either side.
        EXPECT_NEAR(inside[3], 178, 2) << "opacity 0.7";
        // Inverting turns the red label's red channel off and its green channel fully on.
        EXPECT_EQ(inside[0], invert ? 0 : 255);
        EXPECT_EQ(inside[1], invert ? 255 : 0);
        // Column 4 lies left of x 5, where the situated rectangle begins.
        EXPECT_EQ(out->rgbaAt(4, 15)[3], 0) << "nothing outside the situated rectangle";
    }
}

TEST(LabelDrawing, BorderSpecificationsFillHalfPointEdges) {
    auto draw = [](const std::vector<long>* spec) {
        // The context is 40 pixels square at scale 2, so 20 points. The dark helper doubles a
        // point to get pixels and flips y against the bottom row, 39.
        Ref<CGContext> c = QSDCGBitmapContextCreate(40, 40, 2);
        CGContextSetFillColorWithColor(c, QSDCGColor(NSColor::blackColor()));
        QSDBorderRectWithBorderSpec(c, spec, CGRectMake(5, 5, 10, 10));
        return CGBitmapContextCreateImage(c);
    };
    auto dark = [](CGImageRef image, double x, double y) {
        return image->rgbaAt((size_t)(x * 2), 39 - (size_t)(y * 2))[3] > 128;
    };
    // Entries 0 and 3 draw the top and left edges; entries 1 and 2 draw the right and bottom.
    const std::vector<long> topLeft{1, 0, 0, 1};
    Ref<CGImage> image = draw(&topLeft);
    // Each edge is a half-point band. The top band lies just above y 15, outside the rectangle,
    // while the left band lies just right of x 5, inside it; the probes sit 0.2 points off the
    // edge to land in each band.
    EXPECT_TRUE(dark(image, 10, 15.2)) << "top: just outside";
    EXPECT_TRUE(dark(image, 5.2, 10)) << "left: just inside";
    EXPECT_FALSE(dark(image, 15.2, 10)) << "no right";
    EXPECT_FALSE(dark(image, 10, 5.2)) << "no bottom";
    const std::vector<long> rightBottom{0, 1, 1, 0};
    Ref<CGImage> other = draw(&rightBottom);
    EXPECT_TRUE(dark(other, 15.2, 10));
    EXPECT_TRUE(dark(other, 10, 5.2));
    // A null specification draws no edge.
    Ref<CGImage> none = draw(nullptr);
    for (double x : {5.2, 10.0, 15.2}) EXPECT_FALSE(dark(none, x, 10));
    EXPECT_EQ(CGColorGetAlpha(QSDCGClearColor()), 0);
}

}  // namespace
