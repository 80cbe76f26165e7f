#include "QSDAlphaBlur.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Rounded division of a box sum by the box width. For boxes narrower than 256 pixels it is a
// multiply by the rounded-up reciprocal and a shift, exact for every sum of 8-bit values (the
// reciprocal's error times the largest sum stays below one part in 2^24); wider boxes divide.
struct BoxDivider {
    explicit BoxDivider(int window)
        : window((uint32_t)window),
          half((uint32_t)window / 2),
          reciprocal(window < 256 ? (uint32_t)(((1u << 24) + (uint32_t)window - 1) / (uint32_t)window) : 0) {}
    bool fast() const { return reciprocal != 0; }
    uint8_t operator()(uint32_t sum) const {
        return (uint8_t)(fast() ? ((sum + half) * reciprocal) >> 24 : (sum + half) / window);
    }
    uint32_t window, half, reciprocal;
};

// The part of the mask that may hold anything: rows y0..y1, columns x0..x1 (ends excluded).
struct Extent {
    int x0, y0, x1, y1;
};

// out[i] = the box of `window` values starting at sums' index i, from running sums.
void boxRow(uint8_t* out, const uint32_t* sums, int count, int window, const BoxDivider& divide) {
    if (!divide.fast()) {
        for (int i = 0; i < count; ++i) out[i] = divide(sums[i + window] - sums[i]);
        return;
    }
    qsd::dispatchKernel(
        [](uint8_t* __restrict out, const uint32_t* __restrict sums, int count, int window, uint32_t half,
           uint32_t reciprocal) {
            for (int i = 0; i < count; ++i)
                out[i] = (uint8_t)(((sums[i + window] - sums[i] + half) * reciprocal) >> 24);
        },
        out, sums, count, window, divide.half, divide.reciprocal);
}

// Box pass along each row of the extent; what it reaches grows by the radius. Each row's box sums
// are differences of its running sum (kept for the row with transparent margins), so the sums and
// divisions run many pixels a step; only the running sum goes pixel by pixel.
void rowPass(uint8_t* data, int width, int stride, Extent& e, int radius, const BoxDivider& divide,
             std::vector<uint32_t>& running) {
    const int from = std::max(0, e.x0 - radius), to = std::min(width, e.x1 + radius);
    // running[k] sums the row's pixels before pixel from - radius - 1 + k (beyond the row: none), so
    // the box around pixel i sums running[i - from + 1 + window] - running[i - from + 1].
    const int origin = from - radius - 1, first = e.x0 - origin, last = e.x1 - origin;
    const int count = to - from, window = 2 * radius + 1;
    running.resize((size_t)(count + 2 * radius + 3));
    uint32_t* sums = running.data();
    std::fill(sums, sums + first + 1, 0u);
    for (int y = e.y0; y < e.y1; ++y) {
        uint8_t* row = data + (size_t)y * stride;
        uint32_t sum = 0;
        for (int k = first; k < last; ++k) sums[k + 1] = sum += row[k + origin];
        std::fill(sums + last + 1, sums + running.size(), sum);
        boxRow(row + from, sums + 1, count, window, divide);
    }
    e.x0 = from, e.x1 = to;
}

// Box pass down each column of the extent, all columns at once row by row (the sums of a row of
// columns are independent, so the compiler runs them side by side).
void columnPass(uint8_t* data, int height, int stride, Extent& e, int radius, const BoxDivider& divide,
                std::vector<uint8_t>& block, std::vector<uint32_t>& sums) {
    const int from = std::max(0, e.y0 - radius), to = std::min(height, e.y1 + radius);
    const int columns = e.x1 - e.x0;
    // The extent's rows with transparent rows around them: block row r + radius + 1 is mask row r.
    const int origin = from - radius - 1;
    const size_t rows = (size_t)(to - from + 2 * radius + 2);
    block.assign(rows * (size_t)columns, 0);
    for (int y = e.y0; y < e.y1; ++y)
        std::memcpy(block.data() + (size_t)(y - origin) * columns, data + (size_t)y * stride + e.x0, (size_t)columns);
    sums.assign((size_t)columns, 0);
    uint32_t* sum = sums.data();
    for (int r = from - radius; r <= from + radius; ++r) {
        const uint8_t* in = block.data() + (size_t)(r - origin) * columns;
        for (int c = 0; c < columns; ++c) sum[c] += in[c];
    }
    for (int y = from; y < to; ++y) {
        uint8_t* out = data + (size_t)y * stride + e.x0;
        const uint8_t* entering = block.data() + (size_t)(y + radius + 1 - origin) * columns;
        const uint8_t* leaving = block.data() + (size_t)(y - radius - origin) * columns;
        if (divide.fast()) {
            qsd::dispatchKernel(
                [](uint8_t* __restrict out, uint32_t* __restrict sum, const uint8_t* __restrict entering,
                   const uint8_t* __restrict leaving, int columns, uint32_t half, uint32_t reciprocal) {
                    for (int c = 0; c < columns; ++c) {
                        out[c] = (uint8_t)(((sum[c] + half) * reciprocal) >> 24);
                        sum[c] = sum[c] + entering[c] - leaving[c];
                    }
                },
                out, sum, entering, leaving, columns, divide.half, divide.reciprocal);
        } else {
            for (int c = 0; c < columns; ++c) {
                out[c] = divide(sum[c]);
                sum[c] = sum[c] + entering[c] - leaving[c];
            }
        }
    }
    e.y0 = from, e.y1 = to;
}

// Where a row's drawn pixels start (`width` when it has none) and end, sixteen pixels a step.
int firstDrawn(const uint8_t* row, int width) {
    int x = 0;
    for (const __m128i zero = _mm_setzero_si128(); x + 16 <= width; x += 16) {
        const int empty = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(row + x)), zero));
        if (empty != 0xffff) return x + __builtin_ctz(~empty & 0xffff);
    }
    while (x < width && row[x] == 0) ++x;
    return x;
}
int pastLastDrawn(const uint8_t* row, int width) {
    int x = width;
    for (const __m128i zero = _mm_setzero_si128(); x >= 16; x -= 16) {
        const int empty = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(row + x - 16)), zero));
        if (empty != 0xffff) return x - __builtin_clz(~empty & 0xffff) + 16;
    }
    while (x > 0 && row[x - 1] == 0) --x;
    return x;
}

void blur(uint8_t* data, int width, int height, int stride, double sigma) {
    Extent e{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + (size_t)y * stride;
        const int first = firstDrawn(row, width);
        if (first == width) continue;
        const int last = pastLastDrawn(row, width);
        e.x0 = std::min(e.x0, first), e.x1 = std::max(e.x1, last);
        e.y0 = std::min(e.y0, y), e.y1 = y + 1;
    }
    if (e.x1 <= e.x0) return;  // nothing drawn: nothing to blur
    const int radius = std::max(1, (int)std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    const BoxDivider divide(2 * radius + 1);
    std::vector<uint8_t> block;
    std::vector<uint32_t> sums, running;
    for (int round = 0; round < 3; ++round) {
        rowPass(data, width, stride, e, radius, divide, running);
        columnPass(data, height, stride, e, radius, divide, block, sums);
    }
}

void copyRows(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int width, int height) {
    for (int y = 0; y < height; ++y)
        std::memcpy(to + (size_t)y * toStride, from + (size_t)y * fromStride, (size_t)width);
}

// Masks blurred recently, by size, blur and content: the mask as drawn and as blurred, rows packed.
// A mask is looked up by comparing its rows in place with those of the same size and blur, so a
// hit copies nothing but the blur out and a miss stops at its first differing row.
class RememberedBlurs {
public:
    static RememberedBlurs& shared() {
        static RememberedBlurs* blurs = new RememberedBlurs();  // lives for the process, like its users
        return *blurs;
    }
    // Blurs the mask, or gives it the blur remembered for the same one.
    void blur(uint8_t* data, int width, int height, int stride, double sigma) {
        const size_t bytes = (size_t)width * height;
        if (bytes > kLargestMask) return ::blur(data, width, height, stride, sigma);
        {
            std::lock_guard<std::mutex> guard(_lock);
            for (auto entry = _entries.begin(); entry != _entries.end(); ++entry)
                if (entry->width == width && entry->height == height && entry->sigma == sigma &&
                    entry->holds(data, stride)) {
                    copyRows(data, stride, entry->blurred(), width, width, height);
                    _entries.splice(_entries.end(), _entries, entry);  // the most recently used last
                    return;
                }
        }
        Entry entry{width, height, sigma, std::make_unique_for_overwrite<uint8_t[]>(2 * bytes)};
        copyRows(entry.drawn(), width, data, stride, width, height);
        ::blur(data, width, height, stride, sigma);
        copyRows(entry.blurred(), width, data, stride, width, height);
        std::lock_guard<std::mutex> guard(_lock);
        _held += 2 * bytes;
        _entries.push_back(std::move(entry));
        while (_held > kMostHeld || _entries.size() > kMostEntries) {
            _held -= 2 * (size_t)_entries.front().width * _entries.front().height;
            _entries.pop_front();
        }
    }

private:
    // An editor's shadows are masks of a few hundred pixels square; a few dozen are remembered.
    static constexpr size_t kLargestMask = 512 * 512, kMostHeld = 4 << 20, kMostEntries = 64;
    struct Entry {
        int width, height;
        double sigma;
        std::unique_ptr<uint8_t[]> rows;  // the drawn mask's rows, then the blurred mask's

        bool holds(const uint8_t* data, int stride) const {
            for (int y = 0; y < height; ++y)
                if (std::memcmp(drawn() + (size_t)y * width, data + (size_t)y * stride, (size_t)width) != 0)
                    return false;
            return true;
        }
        uint8_t* drawn() const { return rows.get(); }
        uint8_t* blurred() const { return rows.get() + (size_t)width * height; }
    };
    std::mutex _lock;
    std::list<Entry> _entries;
    size_t _held = 0;
};

}  // namespace

void QSDBlurAlpha8(uint8_t* data, int width, int height, int stride, double sigma) {
    if (sigma <= 0.3 || width <= 0 || height <= 0) return;
    RememberedBlurs::shared().blur(data, width, height, stride, sigma);
}
