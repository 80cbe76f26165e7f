// Class objects and the class registry: a registered class is found by name and makes instances of
// itself; a class unregistered (its library unloaded) is gone; two registrations of one name are
// both kept, the first answering a lookup by name alone.
#include <gtest/gtest.h>

#include <Foundation/QSDClass.h>

namespace {

class QSDRegisteredThing : public NSObject {
public:
    std::string description() const override { return "registered thing"; }
};
QSD_REGISTER_CLASS(QSDRegisteredThing);

TEST(QSDClass, RegisteredClassesAreFoundByNameAndMakeInstances) {
    const QSDClass* cls = NSClassFromString("QSDRegisteredThing");
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->name(), "QSDRegisteredThing");
    Ref<NSObject> a = cls->make(), b = cls->make();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->description(), "registered thing");
    EXPECT_EQ(a->retainCount(), 1u);
    EXPECT_EQ(NSClassFromString("QSDNoSuchThing"), nullptr);
}

TEST(QSDClass, SameNameTwiceKeepsBothAndUnregisteringRemovesOnlyItsOwn) {
    const QSDClass other("QSDRegisteredThing", []() -> Ref<NSObject> { return make<NSObject>(); });
    {
        QSDClassRegistration registration(other);
        auto both = QSDClassRegistry::classesNamed("QSDRegisteredThing");
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[1], &other);
        EXPECT_NE(NSClassFromString("QSDRegisteredThing"), &other);  // the first registered answers
    }
    EXPECT_EQ(QSDClassRegistry::classesNamed("QSDRegisteredThing").size(), 1u);
    const QSDClass temporary("QSDTemporaryThing", []() -> Ref<NSObject> { return make<NSObject>(); });
    {
        QSDClassRegistration registration(temporary);
        EXPECT_EQ(NSClassFromString("QSDTemporaryThing"), &temporary);
    }
    EXPECT_EQ(NSClassFromString("QSDTemporaryThing"), nullptr);
}

}  // namespace
