// Label images: base64 decoding, label text to image, placement, drawing, colours and edge lines.
#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDLabelDrawing.h"

#include <AppKit/AppKit.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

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
    char path[] = "/tmp/qsd-label-XXXXXX";
    close(mkstemp(path));
    QSDCGImageWritePNG(CGBitmapContextCreateImage(c), path);
    Ref<NSData> data = NSData::dataWithContentsOfFile(path);
    std::remove(path);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const uint8_t* p = data->bytes();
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
    for (const Case& c : cases) EXPECT_EQ(decode(c.input), c.bytes) << c.input;
    EXPECT_EQ(decode("TWFu", -1), "Man") << "zero-terminated";
    std::string wrapped, plain = pngBase64(10, 20, 30);
    for (size_t i = 0; i < plain.size(); i += 76) wrapped += plain.substr(i, 76) + "\n";
    EXPECT_EQ(decode(wrapped), decode(plain)) << "lines of 76 characters";
}

TEST(QSDBase64Decoder, ImagesFromLabelTexts) {
    const std::string png = pngBase64(255, 0, 0);
    Ref<NSImage> image = QSDImageFromBase64String("base64," + png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(40, 20));
    EXPECT_TRUE(QSDImageFromBase64String("base64," + png.substr(0, 10) + "base64," + png.substr(10)))
        << "every prefix removed";
    EXPECT_FALSE(QSDImageFromBase64String(png)) << "no prefix";
    EXPECT_FALSE(QSDImageFromBase64String("base64,SGVsbG8gd29ybGQ=")) << "not an image";
    EXPECT_FALSE(QSDImageFromBase64String(""));
    EXPECT_TRUE(make<QSDBase64Decoder>(png)->image()) << "the logo: plain base64";
    EXPECT_EQ(make<QSDBase64Decoder>("TWFu\xC3\xA9")->b64()->length(), 0u) << "not ASCII: no bytes";
}

// Labels are decoded once per text and shared; another text, even of the same bytes, is its own image.
TEST(QSDBase64Decoder, ALabelTextIsDecodedOnceAndEachTextKeepsItsOwnImage) {
    const std::string red = "base64," + pngBase64(255, 0, 0), blue = "base64," + pngBase64(0, 0, 255);
    Ref<NSImage> first = QSDImageFromBase64String(red);
    ASSERT_TRUE(first);
    EXPECT_EQ(QSDImageFromBase64String(red).get(), first.get());
    EXPECT_EQ(QSDImageFromBase64String(std::string(red)).get(), first.get()) << "a copy of the text";
    Ref<NSImage> other = QSDImageFromBase64String(blue);
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), first.get());
    EXPECT_EQ(other->cgImage()->rgbaAt(5, 5), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(first->cgImage()->rgbaAt(5, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_FALSE(QSDImageFromBase64String("base64,SGVsbG8gd29ybGQ=")) << "still no image, asked again";
}

TEST(LabelDrawing, PlacementDrawingAndInversion) {
    Ref<NSImage> image = QSDImageFromBase64String("base64," + pngBase64(255, 0, 0));
    EXPECT_EQ(SituatedRectInsideRectForImage(image, NSMakeRect(0, 0, 31, 31)), NSMakeRect(5, 10, 20, 10));
    for (bool invert : {false, true}) {
        Ref<CGContext> c = QSDCGBitmapContextCreate(31, 31, 1);
        {
            QSDCurrentContextScope scope(c);
            DrawLabelImage(image, NSMakeRect(0, 0, 31, 31), invert);
        }
        Ref<CGImage> out = CGBitmapContextCreateImage(c);
        const auto inside = out->rgbaAt(15, 31 - 1 - 15);
        EXPECT_NEAR(inside[3], 178, 2) << "opacity 0.7";
        EXPECT_EQ(inside[0], invert ? 0 : 255);
        EXPECT_EQ(inside[1], invert ? 255 : 0);
        EXPECT_EQ(out->rgbaAt(4, 15)[3], 0) << "nothing outside the situated rectangle";
    }
}

TEST(LabelDrawing, BorderSpecificationsFillHalfPointEdges) {
    auto draw = [](const std::vector<long>* spec) {
        Ref<CGContext> c = QSDCGBitmapContextCreate(40, 40, 2);
        CGContextSetFillColorWithColor(c, QSDCGColor(NSColor::blackColor()));
        QSDBorderRectWithBorderSpec(c, spec, CGRectMake(5, 5, 10, 10));
        return CGBitmapContextCreateImage(c);
    };
    auto dark = [](CGImageRef image, double x, double y) {
        return image->rgbaAt((size_t)(x * 2), 39 - (size_t)(y * 2))[3] > 128;
    };
    const std::vector<long> topLeft{1, 0, 0, 1};
    Ref<CGImage> image = draw(&topLeft);
    EXPECT_TRUE(dark(image, 10, 15.2)) << "top: just outside";
    EXPECT_TRUE(dark(image, 5.2, 10)) << "left: just inside";
    EXPECT_FALSE(dark(image, 15.2, 10)) << "no right";
    EXPECT_FALSE(dark(image, 10, 5.2)) << "no bottom";
    const std::vector<long> rightBottom{0, 1, 1, 0};
    Ref<CGImage> other = draw(&rightBottom);
    EXPECT_TRUE(dark(other, 15.2, 10));
    EXPECT_TRUE(dark(other, 10, 5.2));
    Ref<CGImage> none = draw(nullptr);
    for (double x : {5.2, 10.0, 15.2}) EXPECT_FALSE(dark(none, x, 10));
    EXPECT_EQ(CGColorGetAlpha(QSDCGClearColor()), 0);
}

}  // namespace
