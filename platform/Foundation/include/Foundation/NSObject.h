// The root object of the editor platform, with the platform's ownership rules made explicit.
//
// Ownership: every object is reference counted inside itself (an intrusive count, atomic).
//   - `make<T>(args...)` constructs an object; the result, a `Ref<T>`, holds the only reference.
//     An `init…` selector is the constructor: `initWithFrame:` is `T(NSRect frame)`.
//   - `Ref<T>` is a strong reference (retains). Parents keep their children, collections keep
//     their elements, a caller keeps what it was handed by keeping the Ref.
//   - `Weak<T>` is a zeroing weak reference: delegates, targets, observers and back-links. It reads
//     as null once the object is gone. Weak references are main-thread only.
//   - A plain `T*` argument is borrowed for the call, as a message argument is.
//   Because the count starts at one inside make<T>, a constructor may hand `this` out (add itself
//   as an observer, become a delegate, keep a Ref to itself in a block) without being freed early.
//
// Selectors: `SEL` names a member function taking no argument or one object. QSD_SELECTOR(Class,
// method) makes one; two selectors are equal when their names are, as on the platform.
//
// Threads: retain and release may be called from any thread; everything else on the main thread.
#pragma once
#include <Foundation/NSObjCRuntime.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

class NSObject;

// A message without arguments, or with one object argument (a notification, a sender).
struct SEL {
    const char* name = nullptr;
    void (*imp)(NSObject* receiver, NSObject* argument) = nullptr;
    bool (*respondedToBy)(const NSObject* receiver) = nullptr;  // the receiver's class has the method

    explicit operator bool() const { return name != nullptr; }
    friend bool operator==(const SEL& a, const SEL& b) {
        return a.name == b.name || (a.name && b.name && std::strcmp(a.name, b.name) == 0);
    }
};

namespace qsd::detail {
template <class>
struct MethodTraits;
template <class C, class R>
struct MethodTraits<R (C::*)()> {
    using Class = C;
    using Argument = void;
};
template <class C, class R, class A>
struct MethodTraits<R (C::*)(A)> {
    using Class = C;
    using Argument = A;
};
template <auto Method>
void invokeSelector(NSObject* receiver, NSObject* argument);
template <auto Method>
bool respondsToSelector(const NSObject* receiver);
}  // namespace qsd::detail

#define QSD_SELECTOR(Class, method) \
    (SEL{#method, &::qsd::detail::invokeSelector<&Class::method>, &::qsd::detail::respondsToSelector<&Class::method>})

template <class T>
class Ref;
template <class T>
class Weak;

class NSObject {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject();

    void retain() const { _retainCount.fetch_add(1, std::memory_order_relaxed); }
    void release() const;
    NSUInteger retainCount() const { return (NSUInteger)_retainCount.load(std::memory_order_relaxed); }

    virtual std::string description() const;
    bool respondsToSelector(SEL selector) const { return selector.respondedToBy && selector.respondedToBy(this); }

    // Sends the selector now.
    void performSelector(SEL selector) { performSelectorWithObject(selector, nullptr); }
    void performSelectorWithObject(SEL selector, NSObject* object);
    // Schedules the selector on the current run loop after `delay` seconds of the clock. The run
    // loop keeps the receiver and the object until the message has been sent or cancelled.
    void performSelectorWithObjectAfterDelay(SEL selector, NSObject* object, NSTimeInterval delay);
    // Cancels pending delayed messages aimed at `target`: all of them, or those of one selector and
    // object (compared by identity; nil matches only nil).
    static void cancelPreviousPerformRequestsWithTarget(NSObject* target);
    static void cancelPreviousPerformRequestsWithTargetSelectorObject(NSObject* target, SEL selector, NSObject* object);

private:
    template <class>
    friend class Weak;
    // Shared by an object and its weak references; the object itself holds one count until its
    // destructor ends, so the anchor outlives every use.
    struct WeakAnchor {
        NSObject* object;
        unsigned weakCount;
    };
    WeakAnchor* weakAnchor() const;

    mutable std::atomic<int> _retainCount{1};
    mutable WeakAnchor* _weakAnchor = nullptr;
};

// Strong reference.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : _object(object) {
        if (_object) _object->retain();
    }
    Ref(const Ref& other) : Ref(other._object) {}
    Ref(Ref&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : _object(other.leak()) {}
    ~Ref() {
        if (_object) _object->release();
    }
    Ref& operator=(Ref other) noexcept {
        std::swap(_object, other._object);
        return *this;
    }

    // Takes over a reference the caller already holds (the initial one of a new object).
    static Ref adopt(T* object) {
        Ref ref;
        ref._object = object;
        return ref;
    }
    T* leak() { return std::exchange(_object, nullptr); }

    T* get() const { return _object; }
    T* operator->() const { return _object; }
    T& operator*() const { return *_object; }
    operator T*() const { return _object; }
    explicit operator bool() const { return _object != nullptr; }

private:
    T* _object = nullptr;
};

// Zeroing weak reference (main thread only).
template <class T>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T* object) { assign(object); }
    Weak(const Ref<T>& object) { assign(object.get()); }
    Weak(const Weak& other) { assign(other.get()); }
    ~Weak() { drop(); }
    Weak& operator=(const Weak& other) {
        if (this != &other) {
            T* object = other.get();
            drop();
            assign(object);
        }
        return *this;
    }
    Weak& operator=(T* object) {
        drop();
        assign(object);
        return *this;
    }

    // The object, or null once it is gone. Keep a Ref when it must survive the call it is used in.
    T* get() const { return _anchor && _anchor->object ? _object : nullptr; }
    Ref<T> lock() const { return Ref<T>(get()); }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    void assign(T* object) {
        _object = object;
        if (object) {
            _anchor = static_cast<const NSObject*>(object)->weakAnchor();
            ++_anchor->weakCount;
        }
    }
    void drop() {
        if (_anchor && --_anchor->weakCount == 0) delete _anchor;
        _anchor = nullptr;
        _object = nullptr;
    }
    T* _object = nullptr;
    NSObject::WeakAnchor* _anchor = nullptr;
};

template <class T, class... Args>
Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

template <auto Method>
void qsd::detail::invokeSelector(NSObject* receiver, NSObject* argument) {
    using Traits = MethodTraits<decltype(Method)>;
    auto* object = dynamic_cast<typename Traits::Class*>(receiver);
    if (!object) return;
    if constexpr (std::is_void_v<typename Traits::Argument>) {
        (void)argument;
        (object->*Method)();
    } else {
        (object->*Method)(dynamic_cast<typename Traits::Argument>(argument));
    }
}

template <auto Method>
bool qsd::detail::respondsToSelector(const NSObject* receiver) {
    return dynamic_cast<const typename MethodTraits<decltype(Method)>::Class*>(receiver) != nullptr;
}
