#include <AppKit/NSMenu.h>

void NSMenuItem::performAction() {
    Ref<NSObject> target = _target.lock();
    if (_enabled && target && _action) _action.imp(target, this);
}

NSMenuItem* NSMenu::addItemWithTitleActionKeyEquivalent(const std::string& title, SEL action, const std::string& key) {
    Ref<NSMenuItem> item = make<NSMenuItem>(title, action, key);
    _items.push_back(item);
    return item;
}
