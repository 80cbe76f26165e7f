/*
 * Keeps every registration in one vector and delivers each posted notification synchronously to
 * each matching entry, calling either its block or its selector on the observer. Each registration
 * carries an observerKey used for removal and an observer reached through lock(). An entry whose
 * observer has gone away is therefore skipped, and it is purged at the next post. Removal may
 * happen inside a callback, so postNotification rechecks each entry against the live vector before
 * calling it.
 */
#include <Foundation/NSNotificationCenter.h>

#include <algorithm>

namespace {
// The registration object of the block form: its identity is what removeObserver compares.
class BlockObserver final : public NSObject {};
}  // namespace

NSNotificationCenter* NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter* center = make<NSNotificationCenter>().leak();  // lives for the process
    return center;
}

void NSNotificationCenter::addObserverSelectorNameObject(NSObject* observer, SEL selector,
                                                         const NSNotificationName& name, NSObject* object) {
    // Calls without an observer or selector are ignored. Registering the same observer twice adds
    // two entries, and each is delivered separately.
    if (!observer || !selector) return;
    _registrations.push_back(Registration{observer, observer, selector, nullptr, name, object});
}

Ref<NSObject> NSNotificationCenter::addObserverForNameObjectQueueUsingBlock(
    const NSNotificationName& name, NSObject* object, NSObject*, std::function<void(NSNotification*)> block) {
    // The token is both the key removeObserver takes and the observer that must stay alive. It is
    // reached through lock(), so once the caller drops the token the block is no longer called.
    // The queue argument is ignored.
    Ref<NSObject> token = make<BlockObserver>();
    _registrations.push_back(Registration{token.get(), token.get(), SEL{}, std::move(block), name, object});
    return token;
}

void NSNotificationCenter::removeObserver(NSObject* observer) {
    std::erase_if(_registrations, [&](const Registration& r) { return r.observerKey == observer; });
}

void NSNotificationCenter::removeObserverNameObject(NSObject* observer, const NSNotificationName& name,
                                                    NSObject* object) {
    std::erase_if(_registrations, [&](const Registration& r) {
        // An empty name or a null object widens the match, so removeObserverNameObject(o, "",
        // nullptr) removes every entry of o.
        return r.observerKey == observer && (name.empty() || r.name == name) && (!object || r.object == object);
    });
}

void NSNotificationCenter::postNotification(NSNotification* notification) {
    // Holds the notification for the whole delivery, so a temporary made by the two posting
    // helpers below stays alive while observers run.
    Ref<NSNotification> keep(notification);
    std::erase_if(_registrations, [](const Registration& r) { return !r.observer; });
    // A copy: observers may register or remove observers while they are told.
    const std::vector<Registration> registrations = _registrations;
    for (const Registration& r : registrations) {
        // An empty registered name matches every notification, and a null registered object
        // matches any sender.
        if (!r.name.empty() && r.name != notification->name()) continue;
        if (r.object && r.object != notification->object()) continue;
        Ref<NSObject> observer = r.observer.lock();
        if (!observer) continue;
        // Checks the live vector, so an entry removed by an earlier callback in this same post is
        // not called.
        const bool stillRegistered =
            std::any_of(_registrations.begin(), _registrations.end(), [&](const Registration& s) {
                return s.observerKey == r.observerKey && s.name == r.name && s.object == r.object;
            });
        if (!stillRegistered) continue;
        if (r.block)
            r.block(notification);
        else
            r.selector.imp(observer.get(), notification);
    }
}

void NSNotificationCenter::postNotificationNameObject(const NSNotificationName& name, NSObject* object) {
    postNotification(make<NSNotification>(name, object));
}

void NSNotificationCenter::postNotificationNameObjectUserInfo(const NSNotificationName& name, NSObject* object,
                                                              NSObject* userInfo) {
    postNotification(make<NSNotification>(name, object, Ref<NSObject>(userInfo)));
}
