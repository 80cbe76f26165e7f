/*
 * Keeps one process-wide list of class descriptions, guarded by a single mutex, which classes join
 * with registerClass and leave with unregisterClass. Lookups compare each entry's name() with the
 * requested name. classNamed answers the first match in registration order, and classesNamed
 * answers every match.
 */
#include <Foundation/QSDClass.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
struct Registry {
    std::mutex lock;
    // Kept in registration order and may hold the same pointer twice; std::erase in
    // unregisterClass removes every copy.
    std::vector<const QSDClass*> classes;
};
// Never destroyed: libraries unregister from their static destructors, possibly after ours.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}
}  // namespace

void QSDClassRegistry::registerClass(const QSDClass* cls) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.classes.push_back(cls);
}

void QSDClassRegistry::unregisterClass(const QSDClass* cls) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase(r.classes, cls);
}

const QSDClass* QSDClassRegistry::classNamed(const std::string& name) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // When two classes share a name, the one registered earlier wins, and null means none matched.
    auto it = std::find_if(r.classes.begin(), r.classes.end(), [&](const QSDClass* c) { return name == c->name(); });
    return it == r.classes.end() ? nullptr : *it;
}

std::vector<const QSDClass*> QSDClassRegistry::classesNamed(const std::string& name) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::vector<const QSDClass*> found;
    for (const QSDClass* c : r.classes)
        if (name == c->name()) found.push_back(c);
    return found;
}
