// The controller as the keyboard handler sees it: the operations the handler relies on. The
// editor's controller adopts it; tests give the handler a small stand-in.
//
// Threads: main thread only.
#pragma once
#include <Foundation/NSObject.h>

#include <string>
#include <vector>

class NSObject;
class QSDParameter;
class QSDParameterControl;
class QSDPresetBar;

class QSDKeyboardHandlerController {
public:
    virtual ~QSDKeyboardHandlerController() = default;
    // The focused control when it can be used now (its panel is showing), else none.
    virtual QSDParameterControl* focusedControl() const = 0;
    // Focuses the control; none removes the focus.
    virtual void bringParameterControlIntoFocus(QSDParameterControl* control) = 0;
    virtual QSDParameterControl* parameterControlWithCodename(const std::string& codename) const = 0;
    // Every parameter control, in the order the controller registered them.
    virtual const std::vector<Ref<QSDParameterControl>>& parameterControls() const = 0;
    // Whether the master on/off is on.
    virtual bool isProcessing() const = 0;
    virtual bool isAdvancedDrawerVisible() const = 0;
    // Each answers whether it did anything.
    virtual bool hideAllDrawers() = 0;
    virtual bool toggleAdvancedDrawer() = 0;
    virtual bool togglePresetsDrawer() = 0;
    virtual void toggleUITheme() = 0;
    virtual QSDPresetBar* presetBar() const = 0;
    // Applies the preset the sender (the preset bar's chooser) shows.
    virtual void presetUpdated(NSObject* sender) = 0;
    // Sets the effect's parameter and the remembered value.
    virtual void notifyParameterUpdatedTo(QSDParameter* parameter, float value) = 0;
    virtual void syncUndoRedoButtonsToStackState() = 0;
};
