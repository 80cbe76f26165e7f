// Menus (context menus of views): items with a title, an action and its target. How a menu is
// shown is up to the window: a headless window records the menu it would show.
#pragma once
#include <Foundation/NSObject.h>

#include <string>
#include <vector>

class NSMenuItem final : public NSObject {
public:
    NSMenuItem(std::string title, SEL action, std::string keyEquivalent)
        : _title(std::move(title)), _action(action), _keyEquivalent(std::move(keyEquivalent)) {}
    static Ref<NSMenuItem> separatorItem() { return make<NSMenuItem>("", SEL{}, ""); }
    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }
    SEL action() const { return _action; }
    NSObject* target() const { return _target.get(); }
    void setTarget(NSObject* target) { _target = target; }
    NSObject* representedObject() const { return _representedObject.get(); }
    void setRepresentedObject(NSObject* object) { _representedObject = object; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isSeparatorItem() const { return _title.empty() && !_action; }
    // Sends the action to the target (the item as argument).
    void performAction();

private:
    std::string _title;
    SEL _action;
    std::string _keyEquivalent;
    Weak<NSObject> _target;
    Ref<NSObject> _representedObject;
    bool _enabled = true;
};

class NSMenu final : public NSObject {
public:
    explicit NSMenu(std::string title = {}) : _title(std::move(title)) {}
    void addItem(NSMenuItem* item) { _items.push_back(item); }
    NSMenuItem* addItemWithTitleActionKeyEquivalent(const std::string& title, SEL action, const std::string& key);
    const std::vector<Ref<NSMenuItem>>& itemArray() const { return _items; }
    NSInteger numberOfItems() const { return (NSInteger)_items.size(); }
    NSMenuItem* itemAtIndex(NSInteger index) const {
        return index >= 0 && index < numberOfItems() ? _items[(size_t)index].get() : nullptr;
    }
    const std::string& title() const { return _title; }

private:
    std::string _title;
    std::vector<Ref<NSMenuItem>> _items;
};
