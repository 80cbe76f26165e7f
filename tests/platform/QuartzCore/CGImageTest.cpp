// Images: PNG and JPEG decoding, writing, inversion, and drawing at a fraction of opacity.
#include "CairoSupport.h"
#include "QuartzTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <unistd.h>
#include <vector>

namespace {

// A JPEG of a red left half and a blue right half, written by libjpeg.
std::vector<uint8_t> redBlueJpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(width * 3);
    for (int x = 0; x < width; ++x) {
        row[x * 3] = x < width / 2 ? 255 : 0;
        row[x * 3 + 2] = x < width / 2 ? 0 : 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return bytes;
}

TEST(CGImage, DecodesJpegAndPngAndRefusesOtherData) {
    const std::vector<uint8_t> jpeg = redBlueJpeg(16, 8);
    Ref<CGImage> fromJpeg = QSDCGImageCreateWithData(jpeg.data(), jpeg.size());
    ASSERT_TRUE(fromJpeg);
    EXPECT_EQ(fromJpeg->width(), 16u);
    EXPECT_EQ(fromJpeg->height(), 8u);
    const auto left = fromJpeg->rgbaAt(2, 2), right = fromJpeg->rgbaAt(13, 2);
    EXPECT_GT(left[0], 240);
    EXPECT_LT(left[2], 15);
    EXPECT_GT(right[2], 240);
    EXPECT_EQ(left[3], 255);

    char path[] = "/tmp/qsd-image-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(QSDCGImageWritePNG(fromJpeg, path));
    Ref<CGImage> fromPng = QSDCGImageCreateWithContentsOfFile(path);
    std::remove(path);
    ASSERT_TRUE(fromPng);
    EXPECT_EQ(fromPng->rgbaAt(13, 2), right);

    const char text[] = "not an image";
    EXPECT_FALSE(QSDCGImageCreateWithData(text, sizeof text));
    EXPECT_FALSE(QSDCGImageCreateWithData(jpeg.data(), 40)) << "truncated JPEG";
    const uint8_t pngHeaderOnly[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
    EXPECT_FALSE(QSDCGImageCreateWithData(pngHeaderOnly, sizeof pngHeaderOnly));
}

// A pixel file holds an image as decoded: read back (from its file, mapped, or from its bytes) it
// has exactly the pixels written, its image can be changed without changing the file, and a file
// whose header and length disagree is refused.
TEST(CGImage, APixelFileGivesBackThePixelsWrittenAndRefusesAFileThatDoesNotHoldThem) {
    const std::vector<uint8_t> jpeg = redBlueJpeg(16, 8);
    Ref<CGImage> decoded = QSDCGImageCreateWithData(jpeg.data(), jpeg.size());
    ASSERT_TRUE(decoded);
    // Translucent pixels too: the file keeps premultiplied pixels as they are.
    decoded->mutableData()[3 * decoded->bytesPerRow() + 4 * 5 + 3] = 128;
    decoded->mutableData()[3 * decoded->bytesPerRow() + 4 * 5 + 0] = 60;
    decoded->changed();
    char path[] = "/tmp/qsd-pixels-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(QSDCGImageWritePixels(decoded, path));
    auto readFile = [&] {
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(path, "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back((uint8_t)c);
            std::fclose(f);
        }
        return bytes;
    };
    const std::vector<uint8_t> file = readFile();
    ASSERT_EQ(file.size(), 16u + 16 * 8 * 4);
    auto samePixelBytes = [&](CGImageRef image) {
        if (!image || image->width() != 16 || image->height() != 8) return false;
        for (size_t y = 0; y < 8; ++y)
            if (std::memcmp(image->data() + y * image->bytesPerRow(), decoded->data() + y * decoded->bytesPerRow(),
                            16 * 4) != 0)
                return false;
        return true;
    };
    Ref<CGImage> fromFile = QSDCGImageCreateWithContentsOfFile(path);
    EXPECT_TRUE(samePixelBytes(fromFile));
    EXPECT_TRUE(samePixelBytes(QSDCGImageCreateWithData(file.data(), file.size())));
    // Drawing into the mapped image changes the image only.
    fromFile->mutableData()[0] ^= 0xff;
    fromFile->changed();
    EXPECT_EQ(readFile(), file);
    fromFile = nullptr;

    auto withSize = [&](uint32_t width, uint32_t height, size_t pixelBytes) {
        std::vector<uint8_t> bytes(file.begin(), file.begin() + 8);
        for (uint32_t v : {width, height})
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        bytes.resize(16 + pixelBytes, 0x40);
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } refused[] = {{"one byte short", std::vector<uint8_t>(file.begin(), file.end() - 1)},
                   {"one byte long", withSize(16, 8, 16 * 8 * 4 + 1)},
                   {"header cut short", std::vector<uint8_t>(file.begin(), file.begin() + 12)},
                   {"no width", withSize(0, 8, 0)},
                   {"too wide", withSize(16385, 1, 16385 * 4)},
                   {"both sides far too large", withSize(65536, 65536, 0)}};
    for (const auto& r : refused) {
        EXPECT_FALSE(QSDCGImageCreateWithData(r.bytes.data(), r.bytes.size())) << r.name;
        if (FILE* f = std::fopen(path, "wb")) {
            std::fwrite(r.bytes.data(), 1, r.bytes.size(), f);
            std::fclose(f);
        }
        EXPECT_FALSE(QSDCGImageCreateWithContentsOfFile(path)) << r.name;
    }
    std::remove(path);
    EXPECT_FALSE(QSDCGImageCreateWithContentsOfFile(path)) << "no file";
}

TEST(CGImage, InversionFlipsColoursAndKeepsAlpha) {
    const uint8_t pixels[] = {0, 0, 128, 128, /* half-transparent red, premultiplied BGRA */ 0, 0, 0, 0};
    Ref<CGImage> image = make<CGImage>(2, 1, pixels, 8);
    Ref<CGImage> inverted = QSDCGImageCreateInverted(image);
    const auto p = inverted->rgbaAt(0, 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 128);
    EXPECT_EQ(inverted->rgbaAt(1, 0)[3], 0);
}

TEST(CGImage, DrawnWholeIntoARectangleAtAFractionOfOpacityTopRowUp) {
    // 1 x 2 pixels: top row white, bottom row black.
    const uint8_t pixels[] = {255, 255, 255, 255, 0, 0, 0, 255};
    Ref<CGImage> image = make<CGImage>(1, 2, pixels, 4);
    Ref<CGContext> c = QSDCGBitmapContextCreate(4, 8, 1);
    CGContextSetInterpolationQuality(c, kCGInterpolationNone);
    QSDCGContextDrawImageWithAlpha(c, CGRectMake(0, 0, 4, 8), image, 0.5);
    Ref<CGImage> out = CGBitmapContextCreateImage(c);
    EXPECT_NEAR(alphaAt(out, 2, 7), 128, 2);
    EXPECT_GT(pixelAt(out, 2, 7)[0], 240) << "top row at the top";
    EXPECT_LT(pixelAt(out, 2, 0)[0], 15);
}

// The pixels of a large image that went are reused by the next (a panel-sized bitmap of an
// editor opened again): the new image must start transparent, whatever the old one held, and each
// image keeps pixels of its own.
TEST(CGImage, ALargeNewImageIsTransparentEvenWhereAnOldOnesPixelsAreReused) {
    for (const size_t side : {700, 1000}) {  // the second no more than twice the first's size
        Ref<CGContext> painted = QSDCGBitmapContextCreate(side, side, 1);
        CGContextSetRGBFillColor(painted, 1, 0, 0, 1);
        CGContextFillRect(painted, CGRectMake(0, 0, side, side));
        painted = nullptr;
        Ref<CGImage> fresh = make<CGImage>(side, side);
        Ref<CGImage> other = make<CGImage>(side, side);
        for (CGImageRef image : {fresh.get(), other.get()})
            for (size_t y = 0; y < side; y += 7)
                for (size_t x = 0; x < side; x += 7) ASSERT_EQ(image->rgbaAt(x, y)[3], 0) << x << ", " << y;
        EXPECT_NE(fresh->data(), other->data());
    }
}

// Small images share memory that images which went leave behind: in any order of making and letting
// go, a new image starts transparent, and no image's pixels change when others are made, drawn or go.
TEST(CGImage, SmallImagesNeverShareOrInheritPixels) {
    // Sizes from a few pixels to the largest that shares memory (512 x 512) and just beyond it, and
    // large images that end in a huge page with room to spare, or none, for small images to use.
    const std::pair<size_t, size_t> sizes[] = {{1, 1},     {3, 5},      {17, 9},    {64, 64},  {28, 353},
                                               {300, 250}, {512, 512},  {513, 512}, {94, 428}, {124, 720},
                                               {700, 600}, {1000, 700}, {1024, 512}};
    const size_t kinds = std::size(sizes);
    struct Held {
        Ref<CGImage> image;
        uint32_t pixel;  // what every pixel holds
    };
    // Whether every pixel of `image` is `pixel` (premultiplied ARGB, as stored).
    auto all = [](CGImageRef image, uint32_t pixel) {
        for (size_t y = 0; y < image->height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image->data() + y * image->bytesPerRow());
            for (size_t x = 0; x < image->width(); ++x)
                if (row[x] != pixel) return false;
        }
        return true;
    };
    std::vector<Held> held;
    uint32_t shade = 1;
    for (size_t round = 0; round < 4; ++round) {
        // Each round in another order, so freed blocks are found by images of other sizes.
        for (size_t k = 0; k < kinds; ++k) {
            const auto [w, h] = sizes[(k * (round + 1) + round) % kinds];
            Ref<CGImage> image = make<CGImage>(w, h);
            ASSERT_TRUE(all(image, 0)) << w << " x " << h << " in round " << round;
            {
                Ref<CGContext> context = qsd::quartz::bitmapContextOver(image, 1);
                CGContextSetRGBFillColor(context, shade / 255.0, 0, 0, 1);
                CGContextFillRect(context, CGRectMake(0, 0, (CGFloat)w, (CGFloat)h));
            }
            held.push_back({image, 0xff000000u | shade << 16});
            ++shade;
        }
        // Every other image goes (its neighbours in memory go in this round or stay).
        for (size_t i = round % 2; i < held.size(); i += 2) held[i].image = nullptr;
        std::erase_if(held, [](const Held& h) { return !h.image; });
        for (const Held& h : held)
            ASSERT_TRUE(all(h.image, h.pixel))
                << h.image->width() << " x " << h.image->height() << " in round " << round;
    }
    // Neighbours that go are joined into one free block: images that fill it exactly (made one after
    // the other, they lie side by side) neither reach into the image beyond it nor leave it dirty.
    auto drawn = [&](size_t w, size_t h) {
        Ref<CGImage> image = make<CGImage>(w, h);
        EXPECT_TRUE(all(image, 0)) << w << " x " << h;
        Ref<CGContext> context = qsd::quartz::bitmapContextOver(image, 1);
        CGContextSetRGBFillColor(context, shade / 255.0, 0, 0, 1);
        CGContextFillRect(context, CGRectMake(0, 0, (CGFloat)w, (CGFloat)h));
        held.push_back({image, 0xff000000u | (shade++ & 0xff) << 16});
    };
    held.clear();
    for (int i = 0; i < 7; ++i) drawn(16, 100);        // 6400 bytes each
    held[1].image = nullptr, held[2].image = nullptr;  // joined to the block after, then before
    held[5].image = nullptr, held[4].image = nullptr;  // before, then after
    held[3].image = nullptr;                           // all five joined
    std::erase_if(held, [](const Held& h) { return !h.image; });
    drawn(16, 200), drawn(16, 300);
    for (const Held& h : held) ASSERT_TRUE(all(h.image, h.pixel)) << h.image->width() << " x " << h.image->height();
    // Copies of drawn pixels (written whole, not cleared first) hold exactly what they were given.
    for (const Held& h : held) {
        Ref<CGImage> copy = make<CGImage>(h.image->width(), h.image->height(), h.image->data(), h.image->bytesPerRow());
        EXPECT_TRUE(all(copy, h.pixel));
    }
}

}  // namespace
