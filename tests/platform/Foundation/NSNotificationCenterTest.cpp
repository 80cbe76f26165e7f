// Notifications: filters by name and object, weak observers, removal while posting.
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

namespace {

class Observer : public NSObject {
public:
    // Records each delivered name in order, so a test can see which posts reached which observer
    // and in what sequence.
    void heard(NSNotification* n) { names.push_back(n->name()); }
    std::vector<std::string> names;
};

TEST(NSNotificationCenter, DeliversByNameAndObjectFilters) {
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    Ref<Observer> any = make<Observer>(), named = make<Observer>(), fromOne = make<Observer>();
    Ref<NSObject> one = make<Observer>(), two = make<Observer>();
    // An empty name with no object matches every post. A name with no object matches that name
    // from any sender. A name with an object matches only that name from that object.
    center->addObserverSelectorNameObject(any, QSD_SELECTOR(Observer, heard), "", nullptr);
    center->addObserverSelectorNameObject(named, QSD_SELECTOR(Observer, heard), "Theme", nullptr);
    center->addObserverSelectorNameObject(fromOne, QSD_SELECTOR(Observer, heard), "Theme", one);
    // "Theme" from two reaches any and named, "Other" from one reaches only any, and "Theme" from
    // one reaches all three.
    center->postNotificationNameObject("Theme", two);
    center->postNotificationNameObject("Other", one);
    center->postNotificationNameObject("Theme", one);
    EXPECT_EQ(any->names, (std::vector<std::string>{"Theme", "Other", "Theme"}));
    EXPECT_EQ(named->names, (std::vector<std::string>{"Theme", "Theme"}));
    EXPECT_EQ(fromOne->names, (std::vector<std::string>{"Theme"}));
    // After removal a further post reaches no one, so any keeps its three names.
    for (NSObject* o : {any.get(), named.get(), fromOne.get()}) center->removeObserver(o);
    center->postNotificationNameObject("Theme", one);
    EXPECT_EQ(any->names.size(), 3u);
}

TEST(NSNotificationCenter, ObserversAreWeakAndMayRemoveOthersWhileBeingTold) {
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    Ref<Observer> gone = make<Observer>();
    Weak<Observer> weakGone = gone.get();
    center->addObserverSelectorNameObject(gone, QSD_SELECTOR(Observer, heard), "Ping", nullptr);
    // Dropping the only strong reference frees the observer, which shows the center holds it
    // weakly.
    gone = nullptr;
    EXPECT_FALSE(weakGone);

    Ref<Observer> late = make<Observer>();
    int blockCalls = 0;
    // The block is registered before late and removes late during the same post. The expectations
    // below rely on the block being told first.
    Ref<NSObject> token =
        center->addObserverForNameObjectQueueUsingBlock("Ping", nullptr, nullptr, [&](NSNotification*) {
            ++blockCalls;
            center->removeObserver(late);
        });
    center->addObserverSelectorNameObject(late, QSD_SELECTOR(Observer, heard), "Ping", nullptr);
    center->postNotificationNameObject("Ping", nullptr);  // no crash on the observer that went away
    EXPECT_EQ(blockCalls, 1);
    EXPECT_TRUE(late->names.empty()) << "removed by an earlier observer of the same post";
    // Removing by the returned token stops the block, so the second post leaves blockCalls at 1.
    center->removeObserver(token);
    center->postNotificationNameObject("Ping", nullptr);
    EXPECT_EQ(blockCalls, 1);
}

}  // namespace
