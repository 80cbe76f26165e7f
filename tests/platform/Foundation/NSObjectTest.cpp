// Ownership: strong and weak references, objects that hand themselves out while being built,
// selectors.
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

namespace {

class Tracked : public NSObject {
public:
    explicit Tracked(int* alive) : _alive(alive) { ++*_alive; }
    ~Tracked() override { --*_alive; }
    void ping() { ++pings; }
    void pingWith(NSNotification* note) { lastArgument = note; }
    int pings = 0;
    NSObject* lastArgument = nullptr;

private:
    int* _alive;
};

// Hands `this` out from its constructor, as an init method does.
class Registrar : public NSObject {
public:
    explicit Registrar(Weak<Registrar>* slot) {
        *slot = this;
        Ref<Registrar> self(this);  // a strong reference made and dropped inside the constructor
    }
};

TEST(NSObjectOwnership, RefsShareOneObjectAndTheLastOneFreesIt) {
    int alive = 0;
    {
        Ref<Tracked> a = make<Tracked>(&alive);
        EXPECT_EQ(a->retainCount(), 1u);
        Ref<Tracked> b = a;
        Ref<NSObject> c = b;  // to a base
        EXPECT_EQ(a->retainCount(), 3u);
        a = nullptr;
        b = nullptr;
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST(NSObjectOwnership, WeakReferencesReadNullOnceTheObjectIsGoneAndOutliveIt) {
    int alive = 0;
    Weak<Tracked> weak;
    Weak<Tracked> copy;
    {
        Ref<Tracked> strong = make<Tracked>(&alive);
        weak = strong.get();
        copy = weak;
        EXPECT_EQ(weak.get(), strong.get());
        EXPECT_EQ(strong->retainCount(), 1u) << "weak references do not retain";
    }
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(weak);
    EXPECT_FALSE(copy.lock());
}

// An object whose member refers weakly back to it (a layer's delegate inside its view).
class SelfWatcher : public NSObject {
public:
    SelfWatcher() : self(this) {}
    Weak<SelfWatcher> self;
};

TEST(NSObjectOwnership, AWeakReferenceInsideItsOwnTargetIsSafeToDestroy) {
    Ref<SelfWatcher> object = make<SelfWatcher>();
    Weak<SelfWatcher> outside = object.get();
    EXPECT_EQ(object->self.get(), object.get());
    object = nullptr;  // the member's weak reference dies inside the destructor
    EXPECT_FALSE(outside);
}

TEST(NSObjectOwnership, AConstructorMayHandItselfOut) {
    Weak<Registrar> slot;
    Ref<Registrar> object = make<Registrar>(&slot);
    EXPECT_EQ(slot.get(), object.get());
    EXPECT_EQ(object->retainCount(), 1u);
}

TEST(NSObjectSelectors, SelectorsCompareByNameAndSendWithOrWithoutAnArgument) {
    int alive = 0;
    Ref<Tracked> object = make<Tracked>(&alive);
    const SEL ping = QSD_SELECTOR(Tracked, ping);
    EXPECT_EQ(ping, (SEL{"ping", nullptr}));
    EXPECT_FALSE(ping == QSD_SELECTOR(Tracked, pingWith));
    object->performSelector(ping);
    Ref<NSNotification> note = NSNotification::notificationWithNameObject("n", nullptr);
    object->performSelectorWithObject(QSD_SELECTOR(Tracked, pingWith), note);
    EXPECT_EQ(object->pings, 1);
    EXPECT_EQ(object->lastArgument, note.get());
}

}  // namespace
