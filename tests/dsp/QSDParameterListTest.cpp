/*
 * Checks that a parameter list keeps its ids in the order given, reports a change only when a
 * listed id's record is marked changed, and aborts when the stated count disagrees with the ids
 * passed.
 */
#include <QSDParameterList.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ParameterList, KeepsIdsInOrderAndSpotsAnyChange) {
    QSDParameterList list(5, 12, 11, 3, 10, 6);
    ASSERT_EQ(list.mCount, 5);
    EXPECT_EQ(std::vector<int>(list.mIds, list.mIds + 5), (std::vector<int>{12, 11, 3, 10, 6}));
    struct Record {
        bool changed;
    };
    std::vector<Record> records(16, Record{false});
    EXPECT_FALSE(list.anyChanged(records));
    records[7].changed = true;  // not listed
    EXPECT_FALSE(list.anyChanged(records));
    records[6].changed = true;  // the last listed id
    EXPECT_TRUE(list.anyChanged(records));
}

TEST(ParameterListDeath, CountMustMatchTheIds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Three ids are announced but only two follow, so construction must fail the count assertion.
    EXPECT_DEATH(QSDParameterList(3, 1, 2), "QSDParameterList.*count == ");
}

}  // namespace
