// Menus (context menus of views): items with a title, an action and its target. How a menu is
// shown is up to the window: the X11 window pops it up (QSDMenuPopup.h), a headless window keeps
// the popup for tests to drive with synthetic events.
//
// Enabling: a menu enables its items itself unless told not to (`autoenablesItems`). Before it is
// shown (`update`) each item with an action is enabled when a receiver for the action exists (its
// target, or for a nil target the responder chain from the key window's first responder, then the
// application) and that receiver, if it validates menu items, says yes; an item without an action
// is shown as inactive text. With automatic enabling off, the items keep what `setEnabled` gave.
#pragma once
#include <Foundation/NSObject.h>

#include <string>
#include <vector>

class NSMenuItem;

// A receiver of menu actions that decides whether an item is enabled (automatic enabling).
class NSMenuItemValidation {
public:
    virtual ~NSMenuItemValidation() = default;
    virtual bool validateMenuItem(NSMenuItem* item) = 0;
};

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
    const std::string& keyEquivalent() const { return _keyEquivalent; }
    // Sends the action to the target, or up the responder chain for a nil target (the item as
    // argument); nothing when the item is disabled.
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
    bool autoenablesItems() const { return _autoenables; }
    void setAutoenablesItems(bool flag) { _autoenables = flag; }
    // Enables the items (automatic enabling); windows call it before showing the menu.
    void update();

private:
    std::string _title;
    std::vector<Ref<NSMenuItem>> _items;
    bool _autoenables = true;
};
