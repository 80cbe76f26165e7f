// Zeroed arrays: small ones from the heap, large ones as mappings of their own (huge-page advice
// from 2 MB); every one must come zeroed and writable over its whole length, and ownership must
// move with the array.
#include <QSDZeroedArray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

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

}  // namespace
