// Notifications: a name, the object that posted it and optional user information, delivered
// synchronously, in registration order, to every observer whose name and object filters match
// (an empty name or a nil object matches any). Observers are weak: one that has gone away is
// skipped and forgotten; the object filter compares identity only.
#pragma once
#include <Foundation/NSObject.h>

#include <string>
#include <vector>

typedef std::string NSNotificationName;

class NSNotification final : public NSObject {
public:
    NSNotification(NSNotificationName name, NSObject* object, Ref<NSObject> userInfo = nullptr)
        : _name(std::move(name)), _object(object), _userInfo(std::move(userInfo)) {}
    static Ref<NSNotification> notificationWithNameObject(NSNotificationName name, NSObject* object) {
        return make<NSNotification>(std::move(name), object);
    }
    const NSNotificationName& name() const { return _name; }
    NSObject* object() const { return _object; }
    NSObject* userInfo() const { return _userInfo.get(); }

private:
    NSNotificationName _name;
    Ref<NSObject> _object;
    Ref<NSObject> _userInfo;
};

class NSNotificationCenter final : public NSObject {
public:
    static NSNotificationCenter* defaultCenter();

    void addObserverSelectorNameObject(NSObject* observer, SEL selector, const NSNotificationName& name,
                                       NSObject* object);
    // The block form: the answer is the registration; keep it and pass it to removeObserver.
    Ref<NSObject> addObserverForNameObjectQueueUsingBlock(const NSNotificationName& name, NSObject* object,
                                                          NSObject* queue, std::function<void(NSNotification*)> block);
    void removeObserver(NSObject* observer);
    void removeObserverNameObject(NSObject* observer, const NSNotificationName& name, NSObject* object);

    void postNotification(NSNotification* notification);
    void postNotificationNameObject(const NSNotificationName& name, NSObject* object);
    void postNotificationNameObjectUserInfo(const NSNotificationName& name, NSObject* object, NSObject* userInfo);

private:
    struct Registration {
        Weak<NSObject> observer;
        const NSObject* observerKey;
        SEL selector;
        std::function<void(NSNotification*)> block;
        NSNotificationName name;
        const NSObject* object;
    };
    std::vector<Registration> _registrations;
};
