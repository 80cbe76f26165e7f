#include <CoreGraphics/CGImage.h>

#include <cairo.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

#include <Foundation/NSTimer.h>
#include <Foundation/NSValue.h>
#include <Foundation/QSDClock.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CairoSupport.h"

namespace {
cairo_surface_t* surfaceOf(void* s) { return static_cast<cairo_surface_t*>(s); }

// Zeroed pixel memory: mappings of its own, so pages nobody draws on are never touched (a fresh
// page costs a fault, tens of microseconds on some virtual machines, and large layers often draw
// on a small part of their bitmap). Buffers of 1 MB and more are 2 MB aligned with the advice to
// back them by huge pages: where the kernel grants them, a first touch costs one fault per 2 MB
// instead of one per 4 KB (a 1 MB buffer drawn whole costs 256 faults else). Only 2 MB pieces
// that are mostly used are advised, so resident memory grows by little. `capacity` answers the
// usable size; `wholeAdvised` advises the last 2 MB too, however little of it the buffer uses.
constexpr size_t kHugePage = 2 << 20;

uint8_t* allocatePixels(size_t bytes, size_t* capacity, bool wholeAdvised = false) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (bytes < kHugePage / 2) {
        *capacity = (bytes + page - 1) / page * page;
        void* mapped = mmap(nullptr, *capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    }
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<uint8_t*>(mapped);
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    if (aligned > start) munmap(start, (size_t)(aligned - start));
    if (uint8_t* end = start + length + kHugePage; end > aligned + length)
        munmap(aligned + length, (size_t)(end - aligned - length));
    const size_t tail = bytes % kHugePage;
    const size_t advised = wholeAdvised || tail == 0 || tail >= kHugePage / 2 ? length : length - kHugePage;
    madvise(aligned, advised, MADV_HUGEPAGE);  // advice only: refused on kernels without it
    *capacity = length;
    return aligned;
}

void freePixels(uint8_t* pixels, size_t capacity) { munmap(pixels, capacity); }

// The pixels of small images (up to 1 MB: layer bitmaps, labels, shadow masks, the drawing scratch)
// carved from shared 2 MB pieces advised for huge pages, instead of each a mapping or heap memory of
// its own: where the kernel grants the huge page, an editor's many small bitmaps cost a fault per
// piece rather than one per 4 KB they cover (fresh pages make up much of an editor's first frame).
// Freed blocks are used again first (already touched), then a piece's untouched rest. A piece that
// holds nothing is unmapped once it has stayed so for a while (BitmapPool's timer). The unused end
// of a large image's last huge page is lent as a piece too (`lend`): that page is cleared whole
// when the image is drawn, so images carved there cost no fresh memory of their own (on a virtual
// machine that hands freed memory back to its host, fresh memory is what a first frame waits on
// most). Under the sanitizers every block is heap memory of its own, so their checks still see
// each image.
class SmallPixels {
public:
    static constexpr size_t kLargest = kHugePage / 2;
    static SmallPixels& shared() {
        static SmallPixels* arena = new SmallPixels();  // lives for the process, like its users
        return *arena;
    }
    // `bytes` of memory, zero if `zeroed`, 64-byte aligned; null when none can be had.
    uint8_t* take(size_t bytes, bool zeroed) {
#if defined(QSD_SANITIZED)
        return static_cast<uint8_t*>(zeroed ? std::calloc(1, bytes) : std::malloc(bytes));
#else
        const size_t n = rounded(bytes);
        uint8_t* block = nullptr;
        bool used = false;  // from a freed block: may hold old pixels
        {
            std::lock_guard<std::mutex> guard(_lock);
            for (Piece& piece : _pieces)
                if ((block = carve(piece, n, &used))) break;
            if (!block) {
                size_t capacity = 0;
                if (uint8_t* base = allocatePixels(kPiece, &capacity)) {
                    _pieces.push_back(Piece{base, capacity});
                    block = carve(_pieces.back(), n, &used);
                }
            }
        }
        if (block && zeroed && used) std::memset(block, 0, n);
        return block;
#endif
    }
#if defined(QSD_SANITIZED)
    static constexpr bool kLends = false;
#else
    static constexpr bool kLends = true;
#endif
    // Takes `bytes` of zeroed, page-aligned memory of a mapping as a piece (the mapping's owner
    // unmaps only the rest of it); when kLends.
    void lend(uint8_t* memory, size_t bytes) {
        std::lock_guard<std::mutex> guard(_lock);
        _pieces.push_back(Piece{memory, bytes});
        _pieces.back().emptySince = QSDNow();
    }
    // True when the piece that held the block holds nothing more.
    bool give(uint8_t* block, size_t bytes) {
#if defined(QSD_SANITIZED)
        (void)bytes;
        std::free(block);
        return false;
#else
        const size_t n = rounded(bytes);
        std::lock_guard<std::mutex> guard(_lock);
        for (Piece& piece : _pieces) {
            if (block < piece.base || block >= piece.base + piece.capacity) continue;
            size_t offset = (size_t)(block - piece.base), length = n;
            auto next = piece.free.lower_bound(offset);
            if (next != piece.free.end() && offset + length == next->first) {
                length += next->second;
                next = piece.free.erase(next);
            }
            if (next != piece.free.begin()) {
                auto before = std::prev(next);
                if (before->first + before->second == offset) {
                    before->second += length;
                    length = 0;
                }
            }
            if (length) piece.free.emplace(offset, length);
            piece.live -= n;
            if (piece.live == 0) piece.emptySince = QSDNow();
            return piece.live == 0;
        }
        return false;
#endif
    }
    // Unmaps the pieces that have held nothing for `seconds`; true when no piece is left empty.
    bool releaseEmptyFor(double seconds) {
        std::vector<Piece> released;
        bool emptyLeft = false;
        {
            std::lock_guard<std::mutex> guard(_lock);
            const double now = QSDNow();
            for (auto it = _pieces.begin(); it != _pieces.end();) {
                if (it->live == 0 && now - it->emptySince >= seconds) {
                    released.push_back(std::move(*it));
                    it = _pieces.erase(it);
                } else {
                    emptyLeft = emptyLeft || it->live == 0;
                    ++it;
                }
            }
        }
        for (const Piece& piece : released) freePixels(piece.base, piece.capacity);
        return !emptyLeft;
    }

private:
    static constexpr size_t kPiece = kHugePage, kAlignment = 64;
    struct Piece {
        uint8_t* base;
        size_t capacity;
        size_t untouched = 0;             // from here on nothing was ever handed out (zero)
        size_t live = 0;                  // bytes handed out and not given back
        std::map<size_t, size_t> free{};  // freed blocks below `untouched`: offset to length
        double emptySince = 0;
    };
    static size_t rounded(size_t bytes) {
        return (std::max<size_t>(bytes, 1) + kAlignment - 1) / kAlignment * kAlignment;
    }
    // The first freed block that fits, else the untouched rest; null when the piece has no room.
    static uint8_t* carve(Piece& piece, size_t n, bool* used) {
        for (auto it = piece.free.begin(); it != piece.free.end(); ++it) {
            if (it->second < n) continue;
            const size_t offset = it->first, length = it->second;
            piece.free.erase(it);
            if (length > n) piece.free.emplace(offset + n, length - n);
            piece.live += n;
            *used = true;
            return piece.base + offset;
        }
        if (piece.capacity - piece.untouched < n) return nullptr;
        uint8_t* block = piece.base + piece.untouched;
        piece.untouched += n;
        piece.live += n;
        *used = false;
        return block;
    }
    std::mutex _lock;
    std::vector<Piece> _pieces;
};

// Pixel memory for a large image. The rest of its last huge page is lent to the small images, so
// the whole page is advised: a window's backing store whose last 2 MB it uses less than half of
// would else cost a fault per 4 KB there (hundreds for an editor's window), and the small images
// it holds need no piece of their own. `capacity` leaves out what is lent.
uint8_t* allocateLargePixels(size_t bytes, size_t* capacity) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE), used = (bytes + page - 1) / page * page;
    constexpr size_t kWorthLending = 64 << 10;
    const size_t spare = (kHugePage - used % kHugePage) % kHugePage;
    const bool lends = SmallPixels::kLends && bytes >= kHugePage / 2 && spare >= kWorthLending;
    uint8_t* pixels = allocatePixels(bytes, capacity, lends);
    if (pixels && lends && *capacity == used + spare) {
        SmallPixels::shared().lend(pixels + used, spare);
        *capacity = used;
    }
    return pixels;
}

// The pixels of large images (an editor's panels and backing store), kept for a while after their
// image goes, so an editor opened again reuses them: fresh memory costs a page fault per 4 KB
// touched, which makes up much of an editor's opening time. What is kept is freed once it has gone
// unused for a few seconds, and never grows beyond a few editors' worth.
class BitmapPool {
public:
    static constexpr size_t kMostKept = 32 << 20;
    struct Buffer {
        uint8_t* pixels;
        size_t capacity;
        size_t dirty = 0;  // bytes from the start that may not be zero (beyond them, zero)
    };
    static BitmapPool& shared() {
        static BitmapPool* pool = new BitmapPool();  // lives for the process, like its users
        return *pool;
    }
    // Zeroed memory of at least `bytes` (a kept buffer no more than twice as large, else new).
    Buffer* take(size_t bytes) {
        Buffer* found = nullptr;
        {
            std::lock_guard<std::mutex> guard(_lock);
            auto best = _kept.end();
            for (auto it = _kept.begin(); it != _kept.end(); ++it)
                if (it->capacity >= bytes && it->capacity <= 2 * bytes &&
                    (best == _kept.end() || it->capacity < best->capacity))
                    best = it;
            if (best != _kept.end()) {
                found = new Buffer(*best);
                _held -= best->capacity;
                _kept.erase(best);
            }
        }
        if (found) {
            std::memset(found->pixels, 0, found->dirty);
            found->dirty = bytes;
            return found;
        }
        size_t capacity = 0;
        uint8_t* pixels = allocateLargePixels(bytes, &capacity);
        return pixels ? new Buffer{pixels, capacity, bytes} : nullptr;
    }
    // Kept buffers are cleared when taken again, unless their last user cleared them.
    void give(Buffer* buffer) {
        bool keep;
        {
            std::lock_guard<std::mutex> guard(_lock);
            keep = _held + buffer->capacity <= kMostKept;
            if (keep) {
                _kept.push_back(*buffer);
                _held += buffer->capacity;
                _lastGiven = QSDNow();
            }
        }
        if (!keep) freePixels(buffer->pixels, buffer->capacity);
        delete buffer;
        if (keep) watch();
    }
    // Frees what was kept if nothing came back for `seconds`, and the small images' pieces that
    // have held nothing as long; true when nothing is kept.
    bool drainIfUnusedFor(double seconds) {
        const bool noEmptyPieces = SmallPixels::shared().releaseEmptyFor(seconds);
        std::vector<Buffer> drained;
        {
            std::lock_guard<std::mutex> guard(_lock);
            if (!_kept.empty() && QSDNow() - _lastGiven < seconds) return false;
            drained.swap(_kept);
            _held = 0;
        }
        for (const Buffer& b : drained) freePixels(b.pixels, b.capacity);
        return noEmptyPieces;
    }
    // On the main thread, a timer frees the kept pixels once they have gone unused for a while.
    void watch() {
        if (gettid() != getpid() || _watching) return;
        _watching = true;
        NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kUnusedSeconds, true, [this](NSTimer* timer) {
            if (!drainIfUnusedFor(kUnusedSeconds)) return;
            _watching = false;
            timer->invalidate();
        });
    }
    static constexpr double kUnusedSeconds = 5;
    std::mutex _lock;
    std::vector<Buffer> _kept;
    size_t _held = 0;
    double _lastGiven = 0;
    bool _watching = false;  // main thread
};

const cairo_user_data_key_t poolKey{};

cairo_surface_t* surfaceOver(uint8_t* pixels, size_t width, size_t height, int stride,
                             cairo_format_t format = CAIRO_FORMAT_ARGB32) {
    return cairo_image_surface_create_for_data(pixels, format, (int)width, (int)height, stride);
}

// A small image's pixels from the shared pieces: zeroed unless `overwritten` (written whole before
// anything reads it). Null when it cannot be had.
cairo_surface_t* smallSurface(size_t width, size_t height, int stride, bool overwritten,
                              cairo_format_t format = CAIRO_FORMAT_ARGB32) {
    const size_t bytes = (size_t)stride * height;
    uint8_t* pixels = SmallPixels::shared().take(bytes, !overwritten);
    if (!pixels) return nullptr;
    cairo_surface_t* surface = surfaceOver(pixels, width, height, stride, format);
    struct Block {
        uint8_t* pixels;
        size_t bytes;
    };
    static const cairo_user_data_key_t blockKey{};
    auto giveBack = [](void* b) {
        auto* block = static_cast<Block*>(b);
        if (SmallPixels::shared().give(block->pixels, block->bytes)) BitmapPool::shared().watch();
        delete block;
    };
    auto* block = new Block{pixels, bytes};
    if (cairo_surface_set_user_data(surface, &blockKey, block, giveBack) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        giveBack(block);
        return nullptr;
    }
    return surface;
}

// A surface for `overwritten` is written whole before anything reads it: it is not cleared.
cairo_surface_t* createSurface(size_t width, size_t height, bool overwritten = false) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, (int)width);
    const size_t bytes = (size_t)stride * height;
    if (stride <= 0 || bytes == 0) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)width, (int)height);
    if (bytes <= SmallPixels::kLargest) {
        if (cairo_surface_t* surface = smallSurface(width, height, stride, overwritten)) return surface;
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)width, (int)height);
    }
    BitmapPool::Buffer* buffer = BitmapPool::shared().take(bytes);
    if (!buffer) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)width, (int)height);
    cairo_surface_t* surface = surfaceOver(buffer->pixels, width, height, stride);
    auto giveBack = [](void* b) { BitmapPool::shared().give(static_cast<BitmapPool::Buffer*>(b)); };
    if (cairo_surface_set_user_data(surface, &poolKey, buffer, giveBack) != CAIRO_STATUS_SUCCESS) giveBack(buffer);
    return surface;
}

// A surface over `pixels`, a mapping of `capacity` bytes unmapped with it; a plain image surface
// when `pixels` is null.
cairo_surface_t* surfaceOverMapping(uint8_t* pixels, size_t capacity, size_t width, size_t height, int stride) {
    if (!pixels) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)width, (int)height);
    cairo_surface_t* surface = surfaceOver(pixels, width, height, stride);
    struct Mapping {
        uint8_t* pixels;
        size_t capacity;
    };
    static const cairo_user_data_key_t mappingKey{};
    auto unmap = [](void* m) {
        auto* mapping = static_cast<Mapping*>(m);
        freePixels(mapping->pixels, mapping->capacity);
        delete mapping;
    };
    auto* mapping = new Mapping{pixels, capacity};
    if (cairo_surface_set_user_data(surface, &mappingKey, mapping, unmap) != CAIRO_STATUS_SUCCESS) unmap(mapping);
    return surface;
}
}  // namespace

namespace qsd::quartz {
void forgetOpaque(cairo_surface_t* surface);
void* QSDCreateImageSurface(size_t width, size_t height) { return createSurface(width, height); }
void* QSDCreateUnpooledImageSurface(size_t width, size_t height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, (int)width);
    if (stride > 0 && height > 0 && (size_t)stride * height <= SmallPixels::kLargest)
        if (cairo_surface_t* surface = smallSurface(width, height, stride, false)) return surface;
    size_t capacity = 0;
    uint8_t* pixels = stride > 0 && height > 0 ? allocateLargePixels((size_t)stride * height, &capacity) : nullptr;
    return surfaceOverMapping(pixels, capacity, width, height, stride);
}
void* QSDCreateSparseImageSurface(size_t width, size_t height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, (int)width);
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t capacity = stride > 0 ? ((size_t)stride * height + page - 1) / page * page : 0;
    void* mapped =
        capacity ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (mapped == MAP_FAILED) return surfaceOverMapping(nullptr, 0, width, height, stride);
    madvise(mapped, capacity, MADV_NOHUGEPAGE);  // advice only
    return surfaceOverMapping(static_cast<uint8_t*>(mapped), capacity, width, height, stride);
}
void* QSDCreateAlphaSurface(size_t width, size_t height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, (int)width);
    if (stride > 0 && height > 0 && (size_t)stride * height <= SmallPixels::kLargest)
        if (cairo_surface_t* surface = smallSurface(width, height, stride, false, CAIRO_FORMAT_A8)) return surface;
    return cairo_image_surface_create(CAIRO_FORMAT_A8, (int)width, (int)height);
}
void QSDImageMemoryIsZero(CGImageRef image) {
    auto* surface = surfaceOf(image->cairoSurface());
    if (auto* buffer = static_cast<BitmapPool::Buffer*>(cairo_surface_get_user_data(surface, &poolKey)))
        buffer->dirty = 0;
}
bool QSDBitmapPoolDrainIfUnusedFor(double seconds) { return BitmapPool::shared().drainIfUnusedFor(seconds); }
uint32_t QSDPixelsAnded(const uint32_t* __restrict pixels, size_t count) {
    uint32_t all = 0xffffffffu;
    for (size_t x = 0; x < count; ++x) all &= pixels[x];
    return all;
}
const cairo_user_data_key_t opaqueKey{};
void QSDImageIsOpaque(CGImageRef image) {
    cairo_surface_set_user_data(surfaceOf(image->cairoSurface()), &opaqueKey, (void*)&opaqueKey, nullptr);
}
bool QSDImageKnownOpaque(CGImageRef image) {
    return cairo_surface_get_user_data(surfaceOf(image->cairoSurface()), &opaqueKey) != nullptr;
}
void forgetOpaque(cairo_surface_t* surface) { cairo_surface_set_user_data(surface, &opaqueKey, nullptr, nullptr); }
}  // namespace qsd::quartz

CGImage::CGImage(size_t width, size_t height, const uint8_t* pixels, size_t stride)
    : _surface(createSurface(width, height, pixels != nullptr)) {
    // A new image surface is already transparent, and a large one is fresh zeroed pages: leaving
    // them untouched costs neither time nor resident memory until something is drawn there.
    if (!pixels) return;
    cairo_surface_flush(surfaceOf(_surface));
    uint8_t* target = cairo_image_surface_get_data(surfaceOf(_surface));
    const size_t targetStride = (size_t)cairo_image_surface_get_stride(surfaceOf(_surface));
    if (target)
        for (size_t y = 0; y < height; ++y) std::memcpy(target + y * targetStride, pixels + y * stride, width * 4);
    cairo_surface_mark_dirty(surfaceOf(_surface));
}

CGImage::~CGImage() { cairo_surface_destroy(surfaceOf(_surface)); }

size_t CGImage::width() const { return (size_t)cairo_image_surface_get_width(surfaceOf(_surface)); }
size_t CGImage::height() const { return (size_t)cairo_image_surface_get_height(surfaceOf(_surface)); }
size_t CGImage::bytesPerRow() const { return (size_t)cairo_image_surface_get_stride(surfaceOf(_surface)); }
const uint8_t* CGImage::data() const {
    cairo_surface_flush(surfaceOf(_surface));
    return cairo_image_surface_get_data(surfaceOf(_surface));
}
uint8_t* CGImage::mutableData() {
    qsd::quartz::forgetOpaque(surfaceOf(_surface));
    cairo_surface_flush(surfaceOf(_surface));
    return cairo_image_surface_get_data(surfaceOf(_surface));
}
void CGImage::changed() {
    qsd::quartz::forgetOpaque(surfaceOf(_surface));
    cairo_surface_mark_dirty(surfaceOf(_surface));
}

std::array<uint8_t, 4> CGImage::rgbaAt(size_t x, size_t y) const {
    if (x >= width() || y >= height()) return {0, 0, 0, 0};
    uint32_t pixel;
    std::memcpy(&pixel, data() + y * bytesPerRow() + x * 4, 4);
    const uint8_t a = pixel >> 24;
    auto unpremultiply = [a](uint32_t c) { return (uint8_t)(a ? (c * 255 + a / 2) / a : 0); };
    return {unpremultiply((pixel >> 16) & 255), unpremultiply((pixel >> 8) & 255), unpremultiply(pixel & 255), a};
}

namespace {

struct ReadCursor {
    const uint8_t* bytes;
    size_t length, offset;
};

cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    if (cursor->length - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes + cursor->offset, length);
    cursor->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

Ref<CGImage> adopt(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = surface;
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_flush(argb);
    Ref<CGImage> image = make<CGImage>((size_t)w, (size_t)h, cairo_image_surface_get_data(argb),
                                       (size_t)cairo_image_surface_get_stride(argb));
    cairo_surface_destroy(argb);
    return image;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// The steps of a JPEG decoding that libjpeg may abandon (its errors jump back into these frames, so
// they hold only plain data); false on an error, with the decoder destroyed.
bool startJpeg(jpeg_decompress_struct& info, JpegError& error, const uint8_t* bytes, size_t length) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegQuiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, (unsigned long)length);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;  // libjpeg-turbo writes Cairo's byte order, alpha opaque
    jpeg_start_decompress(&info);
    return true;
}

bool readJpegRows(jpeg_decompress_struct& info, JpegError& error, uint8_t* pixels, size_t stride) {
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + (size_t)info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Decoded straight into the image's own pixels: no second buffer to fill and copy.
Ref<CGImage> decodeJpeg(const uint8_t* bytes, size_t length) {
    jpeg_decompress_struct info;
    JpegError error;
    if (!startJpeg(info, error, bytes, length)) return nullptr;
    const size_t width = info.output_width, height = info.output_height;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    Ref<CGImage> image = make<CGImage>(width, height);
    uint8_t* pixels = image->mutableData();
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    if (!readJpegRows(info, error, pixels, image->bytesPerRow())) return nullptr;
    image->changed();
    return image;
}

}  // namespace

namespace {

// Decoded pixels as a file: "QSDPIXEL", the width and the height (32 bits each, little-endian), then
// the rows of Cairo's premultiplied ARGB32 pixels, 4 bytes a pixel, one row after the other.
constexpr uint8_t kPixelsMagic[8] = {'Q', 'S', 'D', 'P', 'I', 'X', 'E', 'L'};
constexpr size_t kPixelsHeader = 16;
constexpr uint32_t kLargestSide = 16384;

uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isPixelsFile(const uint8_t* bytes, size_t length) {
    return length >= sizeof kPixelsMagic && std::memcmp(bytes, kPixelsMagic, sizeof kPixelsMagic) == 0;
}

// The size a pixel file gives, or 0 x 0 when its header is cut short, names an empty or too large
// image, or its length is not exactly that of the pixels it names.
std::pair<uint32_t, uint32_t> pixelsSize(const uint8_t* bytes, size_t length) {
    if (length < kPixelsHeader) return {0, 0};
    const uint32_t width = littleEndian32(bytes + 8), height = littleEndian32(bytes + 12);
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return {0, 0};
    if (length - kPixelsHeader != size_t(width) * height * 4) return {0, 0};
    return {width, height};
}

}  // namespace

Ref<CGImage> QSDCGImageCreateWithData(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (isPixelsFile(bytes, length)) {
        const auto [width, height] = pixelsSize(bytes, length);
        if (width == 0) return nullptr;
        return make<CGImage>(width, height, bytes + kPixelsHeader, size_t(width) * 4);
    }
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (length >= sizeof png && std::memcmp(bytes, png, sizeof png) == 0) {
        ReadCursor cursor{bytes, length, 0};
        return adopt(cairo_image_surface_create_from_png_stream(readChunk, &cursor));
    }
    if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJpeg(bytes, length);
    return nullptr;
}

// A file is mapped rather than read: an encoded image is decoded straight from the mapping, and a
// pixel file is the image itself, its pixels the file's pages (shared with every process that maps
// it and never decoded: a fresh page costs a fault, tens of microseconds on some virtual machines).
// The mapping is private, so an image changed in memory leaves its file as it was.
Ref<CGImage> QSDCGImageCreateWithContentsOfFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    const bool mappable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    void* mapped =
        mappable ? mmap(nullptr, (size_t)status.st_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (mapped == MAP_FAILED) {
        Ref<NSData> data = NSData::dataWithContentsOfFile(path);
        return data ? QSDCGImageCreateWithData(data->bytes(), data->length()) : nullptr;
    }
    const size_t length = (size_t)status.st_size;
    auto* bytes = static_cast<uint8_t*>(mapped);
    if (isPixelsFile(bytes, length)) {
        const auto [width, height] = pixelsSize(bytes, length);
        cairo_surface_t* surface = width == 0
                                       ? nullptr
                                       : cairo_image_surface_create_for_data(bytes + kPixelsHeader, CAIRO_FORMAT_ARGB32,
                                                                             (int)width, (int)height, (int)width * 4);
        struct Mapping {
            void* start;
            size_t length;
        };
        static const cairo_user_data_key_t mappingKey{};
        auto* mapping = new Mapping{mapped, length};
        auto unmap = [](void* m) {
            munmap(static_cast<Mapping*>(m)->start, static_cast<Mapping*>(m)->length);
            delete static_cast<Mapping*>(m);
        };
        if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_set_user_data(surface, &mappingKey, mapping, unmap) == CAIRO_STATUS_SUCCESS)
            return make<CGImage>(static_cast<void*>(surface));
        if (surface) cairo_surface_destroy(surface);
        unmap(mapping);
        return nullptr;
    }
    Ref<CGImage> image = QSDCGImageCreateWithData(bytes, length);
    munmap(mapped, length);
    return image;
}

bool QSDCGImageWritePixels(CGImageRef image, const std::string& path) {
    if (!image || image->width() == 0 || image->height() == 0) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    uint8_t header[kPixelsHeader];
    std::memcpy(header, kPixelsMagic, sizeof kPixelsMagic);
    for (int i = 0; i < 4; ++i) {
        header[8 + i] = uint8_t(image->width() >> (8 * i));
        header[12 + i] = uint8_t(image->height() >> (8 * i));
    }
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    const uint8_t* pixels = image->data();
    for (size_t y = 0; written && y < image->height(); ++y)
        written = std::fwrite(pixels + y * image->bytesPerRow(), 4, image->width(), file) == image->width();
    return std::fclose(file) == 0 && written;
}

bool QSDCGImageWritePNG(CGImageRef image, const std::string& path) {
    return image && cairo_surface_write_to_png(surfaceOf(image->cairoSurface()), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

Ref<CGImage> QSDCGImageCreateInverted(CGImageRef image) {
    if (!image) return nullptr;
    Ref<CGImage> copy = make<CGImage>(image->width(), image->height(), image->data(), image->bytesPerRow());
    uint8_t* data = copy->mutableData();
    for (size_t y = 0; y < copy->height(); ++y) {
        uint8_t* row = data + y * copy->bytesPerRow();
        for (size_t x = 0; x < copy->width(); ++x) {
            uint8_t* p = row + x * 4;
            // Premultiplied: inverting c/a gives (a - c)/a.
            for (int c = 0; c < 3; ++c) p[c] = (uint8_t)(p[3] - std::min(p[c], p[3]));
        }
    }
    copy->changed();
    return copy;
}
