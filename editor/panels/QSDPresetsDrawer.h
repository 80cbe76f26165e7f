// QSDPresetsDrawer: the drawer that lists the factory presets by section. Its left half is a
// one-column outline of the configuration's categorized presets, every section open from the start;
// choosing a preset there drives the preset bar's chooser exactly as if the user had stepped to it
// (so the controller applies it). Choosing the entry already selected applies it again: a user who
// edited a preset gets it back. The right half stays clear over the editor and is split into an
// upper and a lower click area, told to the miniature delegate.
//
// An entry with "presets" is a section (its text is its "section", else its "name"); an entry with
// "presetID" chooses that preset, also when it is a section as well; an index that names no preset
// is refused.
//
// Ownership: the preset control and the miniature delegate are weak (the controller owns both).
// The list is built once and never reloaded.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSOutlineView.h>
#include <AppKit/NSScrollView.h>

#include "controls/QSDParameterControl.h"
#include "panels/QSDDrawerView.h"

class QSDPresetsDrawer;

// Which click area of the drawer's right half was clicked.
enum QSDMiniatureTap : NSInteger {
    QSDMiniatureTapMain = 1,      // the upper area
    QSDMiniatureTapAdvanced = 2,  // the lower area
};

class QSDDrawerMiniatureDelegate {
public:
    virtual ~QSDDrawerMiniatureDelegate() = default;
    virtual void drawerDidTapMiniature(QSDDrawerView* drawer, QSDMiniatureTap which) = 0;
};

class QSDPresetsDrawer final : public QSDDrawerView,
                               public NSOutlineViewDataSource,
                               public NSOutlineViewExpansionDelegate,
                               public NSOutlineViewCellDelegate,
                               public NSOutlineViewSelectionDelegate {
public:
    QSDPresetsDrawer(NSRect frame, QSDConfig* config, bool visible);

    QSDParameterControl* presetControl() const { return _presetControl.get(); }
    void setPresetControl(QSDParameterControl* control) { _presetControl = control; }
    NSOutlineView* outline() const { return _outline.get(); }
    NSScrollView* scrollView() const { return _scroll.get(); }
    NSObject* miniatureDelegate() const { return _miniatureDelegate.get(); }
    void setMiniatureDelegate(NSObject* delegate) { _miniatureDelegate = delegate; }

    // The controller tells the drawer a preset was applied; the list's selection does not follow
    // presets chosen elsewhere.
    void presetSelected(float) {}

    // The list's data and appearance.
    NSInteger outlineViewNumberOfChildrenOfItem(NSOutlineView* outline, NSObject* item) override;
    NSObject* outlineViewChildOfItem(NSOutlineView* outline, NSInteger index, NSObject* item) override;
    bool outlineViewIsItemExpandable(NSOutlineView* outline, NSObject* item) override;
    std::string outlineViewObjectValueForTableColumnByItem(NSOutlineView* outline, NSTableColumn* column,
                                                           NSObject* item) override;
    bool outlineViewShouldExpandItem(NSOutlineView*, NSObject*) override { return true; }
    bool outlineViewShouldCollapseItem(NSOutlineView*, NSObject*) override { return true; }
    void outlineViewWillDisplayCell(NSOutlineView* outline, NSTextFieldCell* cell, NSTableColumn* column,
                                    NSObject* item) override;
    // Keys move the selection: the new entry is chosen.
    void outlineViewSelectionDidChange(NSOutlineView* outline) override;
    // Every click on a row chooses its entry, the selected one too.
    void rowClicked(NSObject* sender);

    void mouseDown(NSEvent* event) override;
    void drawRect(NSRect dirtyRect) override;

private:
    NSArray* childrenOf(NSObject* item) const;
    void choose(NSObject* entry);

    Ref<NSArray> _sections;
    Weak<QSDParameterControl> _presetControl;
    Weak<NSObject> _miniatureDelegate;
    Ref<NSScrollView> _scroll;
    Ref<NSOutlineView> _outline;
};
