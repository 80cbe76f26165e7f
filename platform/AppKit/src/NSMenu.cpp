/*
 * Menu items send their action through the application's dispatch. update enables or disables each
 * item by whether anything would receive its action and, if the receiver validates menu items, by
 * what it answers.
 */
#include <AppKit/NSControl.h>
#include <AppKit/NSMenu.h>

void NSMenuItem::performAction() {
    // Disabled items and items without an action do nothing.
    if (!_enabled || !_action) return;
    // The target is held weakly; if it has gone, the null target sends the action through the key
    // window's responder chain.
    Ref<NSObject> target = _target.lock();
    NSApplication::sharedApplication()->sendActionToFrom(_action, target, this);
}

NSMenuItem* NSMenu::addItemWithTitleActionKeyEquivalent(const std::string& title, SEL action, const std::string& key) {
    Ref<NSMenuItem> item = make<NSMenuItem>(title, action, key);
    _items.push_back(item);
    return item;
}

void NSMenu::update() {
    // Menus that do not autoenable keep the enabled states set by hand.
    if (!_autoenables) return;
    for (const Ref<NSMenuItem>& item : _items) {
        if (item->isSeparatorItem()) continue;
        NSObject* receiver = item->action() ? NSApplication::sharedApplication()->targetForActionToFrom(
                                                  item->action(), item->target(), item)
                                            : nullptr;
        auto* validator = dynamic_cast<NSMenuItemValidation*>(receiver);
        // No receiver disables the item; a receiver that does not validate menu items enables it.
        item->setEnabled(receiver && (!validator || validator->validateMenuItem(item)));
    }
}
