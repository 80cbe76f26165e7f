// QSDGenericUI: the editor's root view and controller. It splits its bounds into the power box's
// strip, the body and the preset strip, builds the power box, the clumps, the preset bar, the
// advanced drawer and the presets drawer from the configuration, and stands between every
// parameter control and the host view (its delegate): a user's change goes out to the effect and
// is remembered; every change that comes back from the effect updates its control and runs the
// configuration's side-effect rules (dimming by scope, highlights, dims, disables, hides). It
// applies presets, keeps the preset bar's edited mark, and records undo snapshots half a second
// after the last change.
//
// Values are compared at the parameter's fine step: an effect's echo that differs from the value
// sent only by the rounding of a conversion (a frequency on a logarithmic scale) is the same value,
// so it neither counts as a change nor makes a preset read as edited.
//
// Two-phase construction: the constructor makes the fields, setUp() builds the views (through
// makeClumpView, which a subclass may replace). genericUIWithFrameConfig() does both.
//
// Tear-down is explicit: delayed messages (snapshots, edited-mark checks, sketch refreshes) keep
// the controller alive, so tearDown() (called by the host view when it leaves its window or is
// closed) cancels them, stops the drawers and lets the controls go. It is idempotent.
//
// Ownership: the configuration, the views and the keyboard handler are the controller's; the
// delegate (the host view) is weak.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSView.h>
#include <Foundation/QSDClass.h>
#include <QuartzCore/CAAnimation.h>

#include <vector>

#include "controller/QSDGenericLayout.h"
#include "controller/QSDGenericUIDelegate.h"
#include "controller/QSDHostedController.h"
#include "controller/QSDKeyboardHandler.h"
#include "drawing/QSDSpeedLim.h"
#include "model/QSDConfig.h"
#include "panels/QSDClumpView.h"
#include "panels/QSDClumpsView.h"
#include "panels/QSDDrawerView.h"
#include "panels/QSDPowerBox.h"
#include "panels/QSDPresetBar.h"
#include "panels/QSDPresetsDrawer.h"
#include "sketches/QSDParameterSketch.h"

class QSDGenericUI : public NSView,
                     public QSDHostedController,
                     public QSDKeyboardHandlerController,
                     public QSDParameterControlDelegate,
                     public QSDDrawerViewDelegate,
                     public QSDDrawerMiniatureDelegate,
                     public CAAnimationDelegate {
public:
    // Dimming priorities of the side-effect rules: a control stays dimmed while any holds it.
    static constexpr uint32_t kGlobalScopePriority = 0;
    static constexpr uint32_t kClumpScopePriority = 5;
    static constexpr uint32_t kRulePriority = 10;
    static constexpr uint32_t kChannelLayoutPriority = 1000;
    // A burst of changes gives one undo snapshot and one edited-mark check this long after its end.
    static constexpr NSTimeInterval kSettleDelay = 0.5;
    static constexpr double kSketchRefreshLimit = 0.01666;
    static constexpr double kGearFlashLimit = 1.0;
    // The sketch fades in this long after the editor is bound.
    static constexpr NSTimeInterval kSketchDelay = 1.0;
    // The presets drawer's animation: the panels shrink to miniatures, fade in, grow back, fade out.
    static constexpr NSTimeInterval kMiniatureDuration = 0.2;
    static constexpr NSTimeInterval kFadeInDuration = 0.25;
    static constexpr NSTimeInterval kBackDuration = 0.25;
    static constexpr NSTimeInterval kFadeOutDuration = 0.3;

    // Both phases.
    static Ref<QSDGenericUI> genericUIWithFrameConfig(NSRect frame, QSDConfig* config);

    // The first phase: throttles, remembered values (the configuration's initial values, every one
    // marked changed) and the keyboard handler; setUp() must follow.
    QSDGenericUI(NSRect frame, QSDConfig* config);
    ~QSDGenericUI() override;
    // The second phase: lays out and builds the views, then asks for the first undo snapshot.
    void setUp();

    // ---- Construction and layout ----
    void setConfig(QSDConfig* config);
    QSDConfig* config() const { return _config.get(); }
    const QSDGenericLayout& layout() const { return _layout; }
    void addPowerBox();
    void addClumpsView();
    void addPresetBar();
    void addAndRegisterParameterControls();
    void addAdvancedControlsDrawer();
    void addPresetDrawer();
    // Takes the controls over (target, action and delegate the controller) and empties the list.
    void registerParameterControls(std::vector<Ref<QSDParameterControl>>& controls, QSDParameterControl** lastControl);
    // The first registered control of that codename, or null.
    QSDParameterControl* parameterControlWithCodename(const std::string& codename) const override;
    const std::vector<Ref<QSDParameterControl>>& parameterControls() const override { return _parameterControls; }

    // Rules of the configuration for this channel layout: a matching "disabled" rule dims the
    // control for good (priority 1000), blocks it and fixes its "immutable" value.
    void setChannelsInChannelsOut(UInt32 in, UInt32 out) override;

    // The sketch and the meter. The host view asks for the plug-in's sketch a second after it is
    // bound (by class name, found in the bundle that holds the editor); the sketch fades in between
    // the power strip and the logo and is sent every remembered value.
    void addSketchWithSubclass(const QSDClass* cls);
    void addSketchWithSubclassNamed(NSObject* name);  // an NSString with the class's name
    NSRect sketchFrame() const;
    QSDParameterSketch* sketch() const { return _sketch.get(); }
    void setMeteringCallback(QSDMeteringCallbackStruct callback) { _meteringCallback = callback; }
    QSDMeteringCallbackStruct meteringCallback() const { return _meteringCallback; }

    // ---- Value flow ----
    // A registered control's action: its value goes to the effect.
    void handleParameterControlUpdated(NSObject* sender);
    // Editor to effect: the delegate sets the parameter, the controller remembers the value.
    void notifyParameterUpdatedTo(QSDParameter* parameter, float value) override;
    // Effect to editor: the control shows the value, which is remembered, and the rules run.
    void updateParameterKeyedValue(int id, float value) override;
    // Remembers a changed value (equal at the parameter's fine step is no change): sketch refresh,
    // undo snapshot, and the gear flashes for a hidden advanced parameter.
    void updateMemoizedValueForParameter(float value, QSDParameter* parameter);
    void sendMemoizedPValuesToSketch();
    void handleSideEffectsOfUpdatedControlValue(QSDParameterControl* control, float value);
    // The master switch is on.
    bool isProcessing() const override;
    const std::vector<float>& memoizedPValues() const { return _memoizedPValues; }
    const std::vector<uint8_t>& memoizedPValuesChanged() const { return _memoizedPValuesChanged; }

    // QSDParameterControlDelegate: gestures (none for the preset chooser, which stands for no
    // parameter), documentation and meaningless taps.
    void parameterControlDidChangeInteractionState(QSDParameterControl* control, QSDInteractionState state) override;
    void parameterControlHasRequestedDocumentation(QSDParameterControl* control) override;
    void parameterControlDidTapMeaninglessly(QSDParameterControl* control) override;

    // ---- Presets, edited mark, undo ----
    // The preset chooser's action: applies the chosen preset.
    void presetUpdated(NSObject* sender) override;
    void checkPresetDirtyState();
    // Selects the preset the effect remembers (not applied).
    void lastSavedPresetWasNamed(CFStringRef name) override;
    void potentiallySaveToUndoRedoStack();
    void saveParametersToUndoRedoStack();
    void syncUndoRedoButtonsToStackState() override;

    // ---- Focus and buttons ----
    bool acceptsFirstResponder() override { return true; }
    void keyDown(NSEvent* event) override;
    bool performKeyEquivalent(NSEvent* event) override;
    bool hasFocus() const override { return _hasFocus; }
    void setHasFocus(bool hasFocus) override;
    // Focuses the control (none clears the focus; a power-box control never takes it): a drawer
    // over it closes, and an advanced control opens the advanced drawer, which clears the focus.
    // The preset chooser takes focus too.
    void bringParameterControlIntoFocus(QSDParameterControl* control) override;
    // The focused control while its panel shows (the advanced drawer open for an advanced control,
    // closed for any other), else none.
    QSDParameterControl* focusedControl() const override;
    // The online manual (the plug-in's page, "/manual/" and the extension) and the maker's page.
    void openManualWithExtension(const std::string& extension);
    void bookTapped();
    void logoTapped();
    void gearTapped();
    void morePresetsTapped();
    void presetSaveTapped();
    // Switches the window's theme and has the effect store the new theme's darkness.
    void toggleUITheme() override;

    // ---- Drawers ----
    // One drawer is open at a time. Opening the presets drawer turns an open advanced drawer into a
    // miniature beside the list (it then counts as closed); opening another drawer while the presets
    // drawer is open closes that first and opens the other once its fade-out has ended.
    bool isAdvancedDrawerVisible() const override { return _advDrawer && _advDrawer->visible(); }
    // Each answers NO when the editor has no such drawer (an editor without presets has a preset
    // bar but no presets drawer: toggling it then only closes the advanced drawer).
    bool toggleAdvancedDrawer() override;
    bool togglePresetsDrawer() override;
    // Opens or closes the drawer; the force flag changes nothing.
    void toggleDrawerForce(QSDDrawerView* drawer, bool force);
    bool hideAllDrawers() override;
    // Closes an open drawer other than `drawer` and opens `drawer` (clearing the focus); answers
    // whether it closed one.
    bool hideVisibleDrawersPresenting(QSDDrawerView* drawer);
    bool hideViewIfNotEqualToView(QSDDrawerView* view, QSDDrawerView* presenting);
    // The presets drawer is animated here, so it is refused its own change; any other may change.
    bool canDrawerViewToggleVisibilityToVisibility(QSDDrawerView* drawer, bool visibility) override;
    // The end of the presets drawer's fade-out; a fade cut short changes nothing.
    void animationDidStopFinished(CAAnimation* animation, bool finished) override;
    // The upper miniature closes every drawer, the lower one opens the advanced drawer.
    void drawerDidTapMiniature(QSDDrawerView* drawer, QSDMiniatureTap which) override;
    QSDDrawerView* waitingDrawer() const { return _waitingDrawer.get(); }
    static Ref<CABasicAnimation> fadeAnimationFadingIn(bool fadingIn, NSTimeInterval duration);

    // ---- Parts ----
    NSObject* delegate() const { return _delegate.get(); }
    void setDelegate(NSObject* delegate) { _delegate = delegate; }
    QSDPowerBox* powerBox() const { return _powerBox.get(); }
    QSDClumpsView* clumpsView() const { return _clumpsView.get(); }
    QSDClumpsView* advClumpsView() const { return _advClumpsView.get(); }
    QSDDrawerView* advDrawer() const { return _advDrawer.get(); }
    QSDPresetsDrawer* presetDrawer() const { return _presetDrawer.get(); }
    QSDPresetBar* presetBar() const override { return _presetBar.get(); }
    QSDKeyboardHandler* keyboard() const { return _keyboard.get(); }

    void themeUpdated(NSNotification* notification);
    void drawRect(NSRect dirtyRect) override;
    // Cancels every delayed message aimed at the controller, stops the drawers, leaves the
    // notification centre and lets the controls go.
    void tearDown();
    bool tornDown() const { return _tornDown; }

protected:
    // A clump view of the main or advanced clumps (both phases).
    virtual Ref<QSDClumpView> makeClumpView(NSRect frame, QSDClump* clump);

private:
    QSDGenericUIDelegate* uiDelegate() const { return dynamic_cast<QSDGenericUIDelegate*>(_delegate.get()); }
    bool isPresetControl(const QSDParameterControl* control) const;
    // The parameter's fine step at `value`, halved: values closer than this are one value.
    static bool sameAtFineStep(const QSDParameter* parameter, float a, float b);
    static bool isAdvanced(const QSDParameterControl* control);
    void showPresetsDrawer();
    void hidePresetsDrawer();

    QSDGenericLayout _layout;
    Ref<QSDClumpsView> _clumpsView;
    Ref<QSDClumpsView> _advClumpsView;
    Ref<QSDDrawerView> _advDrawer;
    Ref<QSDPresetsDrawer> _presetDrawer;
    Ref<QSDPowerBox> _powerBox;
    Ref<QSDParameterSketch> _sketch;
    Weak<QSDParameterControl> _wasFocusedControl;
    Weak<QSDDrawerView> _waitingDrawer;
    Ref<QSDKeyboardHandler> _keyboard;
    std::vector<float> _memoizedPValues;
    std::vector<uint8_t> _memoizedPValuesChanged;
    Ref<QSDSpeedLim> _sketchSpeedLim;
    Ref<QSDSpeedLim> _advFlashLim;
    bool _hasFocus = false;
    bool _tornDown = false;
    bool _setUp = false;
    Ref<QSDConfig> _config;
    Weak<NSObject> _delegate;
    std::vector<Ref<QSDParameterControl>> _parameterControls;
    bool _controlsRegistered = false;
    Weak<QSDParameterControl> _focusedControl;
    Ref<QSDPresetBar> _presetBar;
    QSDMeteringCallbackStruct _meteringCallback{};
};
