// Zeroed arrays: small ones from the heap, large ones as mappings of their own (huge-page advice
// from 2 MB); every one must come zeroed and writable over its whole length, and ownership must
// move with the array. The arrays an owner allocates are listed while it collects them, and
// touching the list makes their pages present without changing a byte.
#include <QSDCircularBuffer.h>
#include <QSDZeroedArray.h>
#include <QSDZeroedMemory.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "QSDPageFaults.h"

namespace {

using qsd::test::pagesSpanned;
using qsd::test::residentPages;

TEST(ZeroedArray, EverySizeComesZeroedAndWritableEndToEnd) {
    const std::size_t mappingFrom = qsd::kZeroedMappingFrom / sizeof(double);
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{100}, mappingFrom - 1, mappingFrom, mappingFrom + 1, std::size_t{3} << 18}) {
        SCOPED_TRACE(count);
        QSDZeroedArray<double> a(count);
        ASSERT_TRUE(a);
        ASSERT_EQ(a.size(), count);
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double v) { return v == 0.0; }));
        std::fill(a.begin(), a.end(), 1.5);
        EXPECT_EQ(std::count(a.data(), a.get() + count, 1.5), std::ptrdiff_t(count));
    }
}

TEST(ZeroedArray, OwnershipMovesWithTheArrayAndResetEmptiesIt) {
    QSDZeroedArray<std::uint32_t> a(qsd::kZeroedMappingFrom);
    a[7] = 7;
    QSDZeroedArray<std::uint32_t> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b[7], 7u);
    QSDZeroedArray<std::uint32_t> c(3);
    c = std::move(b);  // c's own small array is released, b's large one taken over
    EXPECT_EQ(c.size(), qsd::kZeroedMappingFrom);
    EXPECT_EQ(c[7], 7u);
    c.reset();
    EXPECT_FALSE(c);
    EXPECT_EQ(c.begin(), c.end());
}

// An owner of several arrays, as a processor with stages is: one made in its constructor, two
// replaced by its set-up (the first of them released again), and one of a stage made inside it.
struct Owner {
    struct Stage {
        QSDZeroedArray<double> line{std::size_t{3} << 15};  // 768 KB: a mapping
    };
    Owner() : small(100) {}
    void setUp() {
        large = QSDZeroedArray<float>(std::size_t{1} << 16);  // 256 KB
        large = QSDZeroedArray<float>(std::size_t{1} << 17);  // replaced: only this one stays listed
        stage = std::make_unique<Stage>();
    }
    QSDZeroedArray<float> small;
    QSDZeroedArray<float> large;
    std::unique_ptr<Stage> stage;
};

TEST(ZeroedMemory, ListsWhatItsOwnerAllocatesWhileCollectingAndNothingElse) {
    QSDZeroedMemory memory;
    QSDZeroedArray<double> before(4096);
    std::unique_ptr<Owner> owner;
    {
        QSDZeroedMemory::Collect collect(memory);
        owner = std::make_unique<Owner>();
        owner->setUp();
        QSDZeroedMemory inner;
        {
            // A nested collection takes what is allocated inside it; the outer one sees it not.
            QSDZeroedMemory::Collect nested(inner);
            QSDZeroedArray<double> other(64);
        }
        EXPECT_TRUE(inner.empty()) << "released inside its collection: gone from its list";
        QSDZeroedArray<double> transient(8192);  // released before the collection ends
    }
    QSDZeroedArray<double> after(4096);
    EXPECT_EQ(memory.arrays(), 3u);
    EXPECT_EQ(memory.bytes(),
              100 * sizeof(float) + (std::size_t{1} << 17) * sizeof(float) + (std::size_t{3} << 15) * sizeof(double));
}

TEST(ZeroedMemory, TouchMakesEveryPagePresentKeepsEveryByteAndEmptiesTheList) {
    QSDZeroedMemory memory;
    std::unique_ptr<Owner> owner;
    {
        QSDZeroedMemory::Collect collect(memory);
        owner = std::make_unique<Owner>();
        owner->setUp();
    }
    // What the set-up wrote stays; what it left alone stays zero.
    owner->small[99] = 7.0f;
    owner->large[5] = -3.0f;
    const std::pair<const void*, std::size_t> arrays[] = {
        {owner->small.data(), 100 * sizeof(float)},
        {owner->large.data(), owner->large.size() * sizeof(float)},
        {owner->stage->line.data(), owner->stage->line.size() * sizeof(double)}};
    if (qsd::test::kLargeArraysAbsentUntilUsed) {
        EXPECT_LE(residentPages(owner->stage->line.data(), owner->stage->line.size() * sizeof(double)), 1u)
            << "a large array is not present before it is used or touched";
    }
    memory.touch();
    EXPECT_TRUE(memory.empty());
    for (const auto& [data, bytes] : arrays) EXPECT_EQ(residentPages(data, bytes), pagesSpanned(data, bytes));
    EXPECT_EQ(owner->small[99], 7.0f);
    EXPECT_EQ(owner->large[5], -3.0f);
    EXPECT_EQ(std::count(owner->large.begin(), owner->large.end(), 0.0f), std::ptrdiff_t(owner->large.size() - 1));
    EXPECT_TRUE(std::all_of(owner->stage->line.begin(), owner->stage->line.end(), [](double v) { return v == 0.0; }));
}

// A delay line's rings made while an owner collects are listed with its arrays: no page of either
// view is present until the list is touched (an idle instance never pays for them), then both views
// are, the prefilled line reads zeros and the mirror still joins the ring's end to its start. A line
// released while collecting leaves the list (a touch would write unmapped memory); a line made
// outside a collection has its pages at once.
TEST(ZeroedMemory, DelayLineRingsAreListedAbsentUntilTouchedAndPresentAfter) {
    constexpr std::uint32_t kLength = 8192, kBlock = 512;
    QSDZeroedMemory memory;
    std::unique_ptr<QSDCircularBuffer<double>> line;
    {
        QSDZeroedMemory::Collect collect(memory);
        line = std::make_unique<QSDCircularBuffer<double>>(2, kLength, true);
        ASSERT_TRUE(line->init());
        auto released = std::make_unique<QSDCircularBuffer<double>>(1, kLength, false);
        ASSERT_TRUE(released->init());
        EXPECT_EQ(memory.arrays(), 3u);
        released.reset();
    }
    ASSERT_EQ(memory.arrays(), 2u);
    const auto ringBytes = [&](std::uint32_t c) { return 2 * std::size_t{line->mRings[c].length}; };
    for (std::uint32_t c = 0; c < 2; ++c) EXPECT_EQ(residentPages(line->mRings[c].buffer, ringBytes(c)), 0u) << c;
    memory.touch();
    for (std::uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(residentPages(line->mRings[c].buffer, ringBytes(c)),
                  pagesSpanned(line->mRings[c].buffer, ringBytes(c)));
    }
    EXPECT_EQ(line->mFramesAvailable, kLength);
    QSDAudioBuffer<double> block(2);
    block.alloc(kBlock);
    for (std::uint32_t lap = 0; lap < 2 * kLength / kBlock; ++lap) {
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < kBlock; ++i) block.mData[c][i] = double(lap * kBlock + i + 1) * (c ? -1 : 1);
        line->fillAndTap(&block, kBlock, true);
        for (std::uint32_t c = 0; c < 2; ++c) {
            const double* delayed = line->delayed(c, kLength - kBlock);  // the oldest frames held
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                const std::int64_t frame = std::int64_t(lap) * kBlock + i + 1 - (kLength - kBlock);
                ASSERT_EQ(delayed[i], frame > 0 ? double(frame) * (c ? -1 : 1) : 0.0)
                    << "lap " << lap << " channel " << c;
            }
        }
    }

    QSDCircularBuffer<double> outside(1, kLength, true);
    ASSERT_TRUE(outside.init());
    EXPECT_EQ(residentPages(outside.mRings[0].buffer, 2 * std::size_t{outside.mRings[0].length}),
              pagesSpanned(outside.mRings[0].buffer, 2 * std::size_t{outside.mRings[0].length}));
}

// Whether the page holding `memory` is still mapped in this process.
bool mapped(const void* memory) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char present = 0;
    return mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(memory) & ~(page - 1)), page, &present) ==
               0 ||
           errno != ENOMEM;
}

// Arrays made while an owner collects are carved from slabs of fresh mappings: more of them than
// one slab holds, of sizes up to the largest carved, all zero, apart, aligned and absent until
// touched, then present with every byte kept; the same for an owner used at once, whose slabs are
// placed and advised for huge pages.
TEST(ZeroedMemory, ArraysOfACollectionAreCarvedAbsentUntilTouched) {
    const std::size_t sizes[] = {
        1, 3, 16, 100, 1000, qsd::kZeroedMappingFrom / sizeof(float), qsd::kZeroedCarvedUpTo / sizeof(float)};
    for (const bool usedAtOnce : {false, true}) {
        SCOPED_TRACE(usedAtOnce);
        QSDZeroedMemory memory;
        std::vector<QSDZeroedArray<float>> arrays;
        {
            QSDZeroedMemory::Collect collect(memory, usedAtOnce);
            for (int round = 0; round < 40; ++round)
                for (const std::size_t count : sizes) arrays.emplace_back(count);
        }
        ASSERT_EQ(memory.arrays(), arrays.size());
        for (const auto& a : arrays) {
            SCOPED_TRACE(a.size());
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 16, 0u);
            if (qsd::test::kLargeArraysAbsentUntilUsed)
                EXPECT_EQ(residentPages(a.data(), a.size() * sizeof(float)), 0u);
        }
        for (const auto& a : arrays)
            EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return v == 0.0f; })) << a.size();
        for (std::size_t i = 0; i < arrays.size(); ++i) std::fill(arrays[i].begin(), arrays[i].end(), float(i + 1));
        memory.touch();
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            const auto& a = arrays[i];
            EXPECT_EQ(residentPages(a.data(), a.size() * sizeof(float)),
                      pagesSpanned(a.data(), a.size() * sizeof(float)));
            ASSERT_EQ(std::count(a.begin(), a.end(), float(i + 1)), std::ptrdiff_t(a.size())) << "array " << i;
        }
    }
}

// A slab goes back to the system with the last array carved from it, on whichever thread that is
// released (an instance is freed on a queue), and not while its collection may still carve from it.
TEST(ZeroedMemory, ASlabIsUnmappedWithItsLastArray) {
    if (!qsd::test::kLargeArraysAbsentUntilUsed) GTEST_SKIP() << "the sanitizers' calloc serves every array";
    QSDZeroedMemory memory;
    QSDZeroedArray<double> first, second;
    {
        QSDZeroedMemory::Collect collect(memory);
        first = QSDZeroedArray<double>(10);
        QSDZeroedArray<double>(20).reset();  // released while carving: the slab stays
        second = QSDZeroedArray<double>(30);
        first.reset();
        ASSERT_TRUE(mapped(second.data()));
    }
    QSDZeroedArray<double> outside(40);  // made outside a collection: from the heap, not the slab
    first = std::move(second);
    const double* slab = first.data();
    ASSERT_TRUE(mapped(slab));
    std::thread([&] { first.reset(); }).join();
    EXPECT_FALSE(mapped(slab));
    outside.reset();

    // Many slabs' worth of arrays, released after their collection ended.
    for (const bool usedAtOnce : {false, true}) {
        std::vector<QSDZeroedArray<double>> many;
        {
            QSDZeroedMemory::Collect collect(memory, usedAtOnce);
            for (int i = 0; i < 200; ++i) many.emplace_back(qsd::kZeroedCarvedUpTo / sizeof(double));
        }
        std::vector<const double*> where;
        for (const auto& a : many) where.push_back(a.data());
        many.clear();
        for (const double* p : where) EXPECT_FALSE(mapped(p)) << usedAtOnce;
    }
}

}  // namespace
