// Class objects and the process's class registry: what `NSClassFromString` and
// `-[NSBundle classNamed:]` find on the platform.
//
// A class object is a name and a function that makes an instance (the `alloc`/`init` pair of a class
// that takes no arguments). Code registers its classes when its library loads, with
// QSD_REGISTER_CLASS (a static object; it unregisters when the library unloads), so a host that
// loads a bundle's library finds the bundle's classes by name. Two libraries may each register a
// class of one name (loaded RTLD_LOCAL, they never clash): a lookup by name alone answers the first
// registered, a lookup within a bundle answers that bundle's own.
//
// Threads: registration and lookups are thread-safe; making an instance follows the class's rules.
#pragma once
#include <Foundation/NSObject.h>

#include <string>
#include <type_traits>
#include <vector>

class QSDClass {
public:
    using Maker = Ref<NSObject> (*)();
    QSDClass(const char* name, Maker maker, const QSDClass* superclass = nullptr)
        : _name(name), _maker(maker), _superclass(superclass) {}

    const char* name() const { return _name; }
    // The registered class it derives from (null when that one is not registered).
    const QSDClass* superclass() const { return _superclass; }
    // `cls` is this class or one it derives from (`+isSubclassOfClass:`).
    bool isSubclassOfClass(const QSDClass* cls) const {
        for (const QSDClass* c = this; c; c = c->_superclass)
            if (c == cls) return true;
        return false;
    }
    // A new instance of the class (`[[cls alloc] init]`).
    Ref<NSObject> make() const { return _maker(); }
    // An address inside the library that holds the class's code (to tell which bundle it is in).
    const void* codeAddress() const { return reinterpret_cast<const void*>(_maker); }

private:
    const char* _name;
    Maker _maker;
    const QSDClass* _superclass;
};

namespace QSDClassRegistry {
void registerClass(const QSDClass* cls);
void unregisterClass(const QSDClass* cls);
// The class of that name (the first registered when several libraries hold one), or null.
const QSDClass* classNamed(const std::string& name);
// Every registered class of that name, in registration order.
std::vector<const QSDClass*> classesNamed(const std::string& name);
}  // namespace QSDClassRegistry

// The class object `cls` of this library, registered under `name` (the platform's class name).
struct QSDClassRegistration {
    explicit QSDClassRegistration(const QSDClass& cls) : _cls(cls) { QSDClassRegistry::registerClass(&_cls); }
    ~QSDClassRegistration() { QSDClassRegistry::unregisterClass(&_cls); }
    QSDClassRegistration(const QSDClassRegistration&) = delete;
    QSDClassRegistration& operator=(const QSDClassRegistration&) = delete;

private:
    const QSDClass& _cls;
};

inline const QSDClass* NSClassFromString(const std::string& name) { return QSDClassRegistry::classNamed(name); }

// A new T for a class object: by its constructor without arguments, or null for a class that
// needs arguments to be made (a view made with its frame).
template <class T>
Ref<NSObject> QSDMakeClassInstance() {
    if constexpr (std::is_default_constructible_v<T>)
        return make<T>();
    else
        return nullptr;
}

// Registers the class T under `name` (any string expression, made as the library loads), as a
// subclass of the class object `superclass` (a `const QSDClass*`, or nullptr). `tag` names the
// static objects: kQSDClass_<tag> is the class object.
#define QSD_REGISTER_CLASS_AS(T, tag, name, superclass)                                                       \
    static const std::string kQSDClassName_##tag = (name);                                                    \
    static const QSDClass kQSDClass_##tag(kQSDClassName_##tag.c_str(), &QSDMakeClassInstance<T>, superclass); \
    static const QSDClassRegistration kQSDClassRegistration_##tag(kQSDClass_##tag)

// Registers the class T under its own name, made by its constructor without arguments.
#define QSD_REGISTER_CLASS(T)                                                             \
    static const QSDClass kQSDClass_##T(#T, []() -> Ref<NSObject> { return make<T>(); }); \
    static const QSDClassRegistration kQSDClassRegistration_##T(kQSDClass_##T)
