/*
 * The editor's root view builds the power box, clumps view, preset bar, parameter controls,
 * advanced drawer and preset drawer, then routes values between them and a delegate. A control's
 * change goes to the delegate and into a table of remembered values indexed by parameter id. That
 * table feeds a rate-limited sketch refresh, a debounced undo snapshot and the gear's flash.
 * Values set from outside also apply the parameter's dimming, hiding and locking rules, and then
 * schedule a check of the preset's edited mark. Building happens in setUp, not in the constructor,
 * and tearDown cancels every pending call before clearing the state.
 */
#include "controller/QSDGenericUI.h"

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSNotificationCenter.h>

#include <cmath>

#include "drawing/QSDUITheme.h"
#include "model/QSDProductAddress.h"

namespace {

// CFStringGetCString fails when the text does not fit the 512-byte buffer, so a null string and an
// overlong string both come back empty.
std::string stringOf(CFStringRef string) {
    if (!string) return {};
    char buffer[512] = "";
    if (!CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8)) return {};
    return buffer;
}

// The codenames of element `index` of a rule array (an array of arrays of codenames).
template <class Visit>
void forEachRule(const NSArray* rules, Visit visit) {
    // A null array visits nothing, and elements that are not arrays or names that are not strings
    // are skipped. The index is passed as a float so callers can compare it with a parameter
    // value; for example [[a,b],[],[c]] visits (0,a), (0,b), (2,c).
    if (!rules) return;
    for (size_t i = 0; i < rules->count(); ++i) {
        const auto* names = dynamic_cast<const NSArray*>(rules->objectAtIndex(i));
        if (!names) continue;
        for (const Ref<NSObject>& name : names->objects())
            if (const auto* text = dynamic_cast<const NSString*>(name.get())) visit((float)i, text->string());
    }
}

// A switch reads off when its whole part has a zero low byte (0 for the 0/1 switches).
bool isOff(float value) {
    // Non-finite values count as 0 and so as off. For example 1.7 truncates to 1 and is on, 256
    // has low byte 0 and is off, -0.5 truncates to 0 and is off, and -1 gives low byte 255 and is
    // on.
    const long whole = std::isfinite(value) ? (long)std::trunc(value) : 0;
    return (whole & 0xFF) == 0;
}

}  // namespace

// Callers go through this factory so that setUp runs; a view made with the constructor alone has
// no subviews and no theme observer.
Ref<QSDGenericUI> QSDGenericUI::genericUIWithFrameConfig(NSRect frame, QSDConfig* config) {
    Ref<QSDGenericUI> ui = make<QSDGenericUI>(frame, config);
    ui->setUp();
    return ui;
}

// The value table and its changed flags are sized to the parameter count, with a null config or a
// negative count giving empty tables. Each parameter with an id in range is seeded with its
// initial value and marked changed, so the first sketch update carries every value.
QSDGenericUI::QSDGenericUI(NSRect frame, QSDConfig* config)
    : NSView(frame),
      _keyboard(make<QSDKeyboardHandler>()),
      _sketchSpeedLim(make<QSDSpeedLim>()),
      _advFlashLim(make<QSDSpeedLim>()),
      _config(config) {
    layer()->setOpaque(true);  // drawRect fills all of it with the theme's background
    _advFlashLim->setTrailing(false);
    const int64_t n = config ? std::max<int64_t>(config->numParameters(), 0) : 0;
    _memoizedPValues.assign((size_t)n, 0.0f);
    _memoizedPValuesChanged.assign((size_t)n, 0);
    if (config)
        config->enumerateParametersWithBlock([&](QSDParameter* parameter, QSDClump*) {
            const int64_t pid = parameter->pid();
            if (pid < 0 || pid >= n) return;
            _memoizedPValues[(size_t)pid] = parameter->initialValue();
            _memoizedPValuesChanged[(size_t)pid] = 1;
        });
    _keyboard->setConfig(config);
}

// This removes the theme observer whether or not tearDown already ran.
QSDGenericUI::~QSDGenericUI() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// The guard makes repeated calls harmless. The closing call schedules the first undo snapshot, so
// the opening values become the bottom of the stack.
void QSDGenericUI::setUp() {
    if (_setUp) return;
    _setUp = true;
    // The preset strip shows the controller's own background, which follows the theme.
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, QSD_SELECTOR(QSDGenericUI, themeUpdated),
                                                                         QSDUIThemeUpdatedNotification, nullptr);
    setConfig(_config.get());
    potentiallySaveToUndoRedoStack();
}

// ---- Construction and layout --------------------------------------------------------------------

void QSDGenericUI::setConfig(QSDConfig* config) {
    // Every add step returns early when its view already exists, so calling this again adds no
    // duplicates. The order matters: the clumps view must exist before controls are registered,
    // and that registration creates the advanced clumps view the drawer needs. The preset bar must
    // precede the preset drawer, and later subviews sit in front of earlier ones. With a null
    // config only the keyboard handler and layout are set.
    _config = config;
    _keyboard->setConfig(config);
    _layout = QSDGenericLayout::layoutForBounds(bounds());
    _keyboard->setUi(this);
    if (!_config) return;
    addPowerBox();
    addClumpsView();
    addPresetBar();
    addAndRegisterParameterControls();
    addAdvancedControlsDrawer();
    addPresetDrawer();
}

void QSDGenericUI::addPowerBox() {
    // Only the first power-box clump is used. Without one there is no power box, and so no gear
    // toggle, no sketch and no sidebar controls; missing buttons in the table are left unwired.
    if (_powerBox || !_config) return;
    const std::vector<Ref<QSDClump>> boxes = _config->clumpsOfType(QSDClumpTypePowerBox);
    if (boxes.empty()) return;
    _powerBox = QSDPowerBox::powerBoxWithFrameClumpHasAdvanced(_layout.rSidebar, boxes.front().get(),
                                                               _config->hasAdvancedControls());
    _powerBox->setMetadata(_config->metadata());
    const struct {
        QSDSymbolButton* button;
        SEL action;
    } buttons[] = {
        {_powerBox->book(), QSD_SELECTOR(QSDGenericUI, bookTapped)},
        {_powerBox->logo(), QSD_SELECTOR(QSDGenericUI, logoTapped)},
        {_powerBox->gear(), QSD_SELECTOR(QSDGenericUI, gearTapped)},
    };
    for (const auto& b : buttons) {
        if (!b.button) continue;
        b.button->setTarget(this);
        b.button->setAction(b.action);
    }
    addSubview(_powerBox.get());
}

void QSDGenericUI::addClumpsView() {
    if (_clumpsView || !_config) return;
    // The layout is computed from the view's own bounds (origin zero), because clump frames are
    // placed inside this view rather than in the editor.
    _clumpsView = make<QSDClumpsView>(_layout.rBody, _config.get());
    _clumpsView->setInset(QSDGenericLayout::clumpsInset(*_config, false));
    _clumpsView->setDrawOutsideBorder(false);
    _clumpsView->setLayout(QSDGenericLayout::clumpsLayout(*_config, _clumpsView->bounds(), false).get());
    addSubview(_clumpsView.get());
}

// The chooser gets this view as delegate so its interaction changes and meaningless taps arrive
// here. Undo and redo target the keyboard handler directly, which owns the stack.
void QSDGenericUI::addPresetBar() {
    if (_presetBar || !_config) return;
    _presetBar = make<QSDPresetBar>(_layout.rPresets, _config->presets());
    if (QSDParameterControl* chooser = _presetBar->presetControl()) {
        chooser->setTarget(this);
        chooser->setAction(QSD_SELECTOR(QSDGenericUI, presetUpdated));
        chooser->setDelegate(this);
    }
    _presetBar->save()->setTarget(this);
    _presetBar->save()->setAction(QSD_SELECTOR(QSDGenericUI, presetSaveTapped));
    _presetBar->more()->setTarget(this);
    _presetBar->more()->setAction(QSD_SELECTOR(QSDGenericUI, morePresetsTapped));
    addSubview(_presetBar.get());
    _presetBar->undo()->setTarget(_keyboard.get());
    _presetBar->undo()->setAction(QSD_SELECTOR(QSDKeyboardHandler, keyboardShortcutUndo));
    _presetBar->redo()->setTarget(_keyboard.get());
    _presetBar->redo()->setAction(QSD_SELECTOR(QSDKeyboardHandler, keyboardShortcutRedo));
}

// Each clump view, main, advanced or otherwise, is created through this one call from
// addAndRegisterParameterControls.
Ref<QSDClumpView> QSDGenericUI::makeClumpView(NSRect frame, QSDClump* clump) {
    return QSDClumpView::clumpViewWithFrameClump(frame, clump);
}

void QSDGenericUI::addAndRegisterParameterControls() {
    // This runs at most once. Each clump view's controls are moved into _parameterControls, which
    // from then on is the list every lookup by codename or id searches.
    if (_controlsRegistered || !_config || !_clumpsView) return;
    _controlsRegistered = true;
    _parameterControls.reserve((size_t)std::max<int64_t>(_config->numParameters(), 0));
    QSDParameterControl* last = nullptr;
    auto addClumps = [&](QSDClumpsView* clumpsView, QSDClumpType type) {
        QSDPluginLayout* layout = clumpsView->layout();
        for (const Ref<QSDClump>& clump : _config->clumpsOfType(type)) {
            // A clump's frame is the layout cell at its cid; without a layout every clump gets a
            // zero rect.
            const NSRect frame = layout ? layout->frameForIndex(clump->cid()) : NSZeroRect;
            Ref<QSDClumpView> view = makeClumpView(frame, clump.get());
            clumpsView->addSubview(view.get());
            registerParameterControls(view->parameterControls(), &last);
        }
    };
    addClumps(_clumpsView.get(), QSDClumpTypeNormal);

    // The advanced clumps view takes the same bounds as the main one but the smaller fixed inset,
    // and draws its own outside border.
    if (_config->hasAdvancedControls()) {
        const NSRect bounds = _clumpsView->bounds();
        _advClumpsView = make<QSDClumpsView>(bounds, _config.get());
        _advClumpsView->setInset(QSDGenericLayout::clumpsInset(*_config, true));
        _advClumpsView->setDrawOutsideBorder(true);
        _advClumpsView->setLayout(QSDGenericLayout::clumpsLayout(*_config, bounds, true).get());
        addClumps(_advClumpsView.get(), QSDClumpTypeAdvanced);
        // The HQ switch stands on its own in the advanced clumps, where the border bends round it.
        QSDMetadata* metadata = _config->metadata();
        if (metadata->hasGenericHQMode() && metadata->genericHQParameter())
            if (QSDParameterControl* hq = parameterControlWithCodename(*metadata->genericHQParameter())) {
                // The extra reference keeps the control alive between leaving its clump view and
                // joining the advanced clumps view.
                Ref<QSDParameterControl> keep(hq);
                hq->removeFromSuperview();
                _advClumpsView->addSubview(hq);
            }
    }

    // Power-box controls are registered last, so the main and advanced controls come first in the
    // list.
    if (_powerBox) {
        registerParameterControls(_powerBox->parameterControls(), &last);
        _powerBox->parameterControls().clear();
    }
}

void QSDGenericUI::registerParameterControls(std::vector<Ref<QSDParameterControl>>& controls,
                                             QSDParameterControl** lastControl) {
    // The source vector is emptied afterwards, leaving _parameterControls as the only list holding
    // these controls. When given, lastControl ends on the final control of the batch.
    for (const Ref<QSDParameterControl>& control : controls) {
        _parameterControls.push_back(control);
        control->setTarget(this);
        control->setAction(QSD_SELECTOR(QSDGenericUI, handleParameterControlUpdated));
        control->setDelegate(this);
        if (lastControl) *lastControl = control.get();
    }
    controls.clear();
}

QSDParameterControl* QSDGenericUI::parameterControlWithCodename(const std::string& codename) const {
    // This is a linear search where the first match wins. A parameter with no codesafe name never
    // matches, and nullptr means no control has that name.
    for (const Ref<QSDParameterControl>& control : _parameterControls)
        if (control->parameter()->codesafeName() == codename) return control.get();
    return nullptr;
}

void QSDGenericUI::addAdvancedControlsDrawer() {
    // The drawer covers exactly the main clumps view's frame. It is added after the clumps view
    // and preset bar so it draws over them, and the gear opens and closes it.
    if (_advDrawer || !_advClumpsView || !_clumpsView) return;
    _advDrawer = make<QSDDrawerView>(_clumpsView->frame(), _config.get(), false);
    _advDrawer->addSubview(_advClumpsView.get());
    _advDrawer->setToggle(_powerBox ? _powerBox->gear() : nullptr);
    _advDrawer->setDelegate(this);
    addSubview(_advDrawer.get());  // in front of every other subview
}

void QSDGenericUI::addPresetDrawer() {
    // This needs a presets object and the preset bar, whose more button toggles the drawer. Being
    // added last puts the drawer over the body in front of everything else.
    if (_presetDrawer || !_config || !_config->presets() || !_presetBar) return;
    _presetDrawer = make<QSDPresetsDrawer>(_layout.rBody, _config.get(), false);
    _presetDrawer->setToggle(_presetBar->more());
    _presetDrawer->setPresetControl(_presetBar->presetControl());
    _presetDrawer->setDelegate(this);
    _presetDrawer->setMiniatureDelegate(this);
    _presetDrawer->setAnimatesVisibility(false);
    addSubview(_presetDrawer.get());  // in front of the advanced drawer
}

void QSDGenericUI::setChannelsInChannelsOut(UInt32 in, UInt32 out) {
    if (!_config) return;
    // Each rule is a dictionary whose "map" is [in, out]; only rules matching both counts apply.
    // Only the presence of the "disabled" key is tested. For example, with in=1 and out=2, a rule
    // {map:[1,2], disabled:1, immutable:0} dims the control at the channel-layout priority, blocks
    // its primary control and fixes its value at 0.
    _config->enumerateParametersWithBlock([&](QSDParameter* parameter, QSDClump*) {
        NSArray* rules = parameter->channelLayoutRules();
        if (!rules) return;
        for (const Ref<NSObject>& item : rules->objects()) {
            const auto* rule = dynamic_cast<const NSDictionary*>(item.get());
            const auto* map = rule ? dynamic_cast<const NSArray*>(rule->objectForKey("map")) : nullptr;
            const auto* mapIn = map ? dynamic_cast<const NSNumber*>(map->objectAtIndex(0)) : nullptr;
            const auto* mapOut = map ? dynamic_cast<const NSNumber*>(map->objectAtIndex(1)) : nullptr;
            if (!mapIn || !mapOut || mapIn->integerValue() != (long)in || mapOut->integerValue() != (long)out) continue;
            QSDParameterControl* control =
                parameter->codesafeName() ? parameterControlWithCodename(*parameter->codesafeName()) : nullptr;
            if (!control || !rule->objectForKey("disabled")) continue;
            control->setDimmedDelayPriority(true, 0.0, kChannelLayoutPriority);
            if (QSDFloatControl* primary = control->primaryControl()) primary->setPreventInteraction(true);
            if (const auto* fixed = dynamic_cast<const NSNumber*>(rule->objectForKey("immutable")))
                control->setImmutableFloatValue(fixed->floatValue());
        }
    });
}

NSRect QSDGenericUI::sketchFrame() const {
    // For example, bounds of 62 by 400 at the origin give side 62 and y = 400 - 62 - 8 - 62 = 268,
    // so the frame is (0, 268, 62, 62).
    if (!_powerBox) return NSZeroRect;
    const NSRect b = _powerBox->bounds();
    const CGFloat w = b.size.width, side = std::min(b.size.width, b.size.height);
    // A square as wide as the power box, below the logo's square and 8 points lower.
    return NSMakeRect(b.origin.x, NSMaxY(b) - side - 8 - w, b.size.width, side);
}

void QSDGenericUI::addSketchWithSubclass(const QSDClass* cls) {
    // This is refused after tearDown, while a sketch already exists, or when there is no power box
    // to hold it.
    if (!cls || _sketch || !_powerBox || _tornDown) return;
    _sketch = QSDParameterSketch::sketchWithClassFrameConfig(cls, sketchFrame(), _config.get());
    if (!_sketch) return;
    _sketch->setPowerbox(_powerBox.get());
    _sketch->setMeteringCallback(_meteringCallback);
    // It fades in over a second.
    NSAnimationContext::beginGrouping();
    NSAnimationContext::currentContext()->setDuration(kSketchDelay);
    _powerBox->animator()->addSubview(_sketch.get());
    NSAnimationContext::endGrouping();
    // Cancelling first leaves only one delivery queued; the table's changed flags, seeded true,
    // give the sketch every value on that first send.
    const SEL send = QSD_SELECTOR(QSDGenericUI, sendMemoizedPValuesToSketch);
    cancelPreviousPerformRequestsWithTargetSelectorObject(this, send, nullptr);
    performSelectorWithObjectAfterDelay(send, nullptr, 0.01);
}

// A non-string name or an unknown class name does nothing.
void QSDGenericUI::addSketchWithSubclassNamed(NSObject* name) {
    const auto* text = dynamic_cast<const NSString*>(name);
    if (!text) return;
    if (const QSDClass* cls = QSDParameterSketch::sketchClassNamed(text->string())) addSketchWithSubclass(cls);
}

// ---- Value flow ---------------------------------------------------------------------------------

bool QSDGenericUI::sameAtFineStep(const QSDParameter* parameter, float a, float b) {
    // Exact equality wins first, including equal infinities, and a NaN never matches. The
    // tolerance is half the fine step taken at b: with step 0.1 and b=0.5, a=0.54 matches and
    // a=0.56 does not. A step that is not positive and finite allows only exact equality.
    if (a == b) return true;
    if (std::isnan(a) || std::isnan(b) || !parameter) return false;
    const float step = parameter->granularityValueForType(QSDGranularityFine, b);
    return step > 0 && std::isfinite(step) && std::fabs(a - b) < 0.5f * step;
}

// Every registered control's action lands here with the control as sender.
void QSDGenericUI::handleParameterControlUpdated(NSObject* sender) {
    auto* control = dynamic_cast<QSDParameterControl*>(sender);
    if (control) notifyParameterUpdatedTo(control->parameter(), control->floatValue());
}

// The delegate receives the id as int before the table is updated. The control itself is not set
// here, nor are the side-effect rules run.
void QSDGenericUI::notifyParameterUpdatedTo(QSDParameter* parameter, float value) {
    if (!parameter) return;
    if (QSDGenericUIDelegate* delegate = uiDelegate())
        delegate->interfaceUpdatedParameterKeyedValue(this, (int)parameter->pid(), value);
    updateMemoizedValueForParameter(value, parameter);
}

// Only the first control with the id is updated. Unlike a user change, this path does not tell the
// delegate; it does run the dim, hide and lock rules.
void QSDGenericUI::updateParameterKeyedValue(int id, float value) {
    for (const Ref<QSDParameterControl>& item : _parameterControls) {
        if (item->parameter()->pid() != id) continue;
        Ref<QSDParameterControl> control = item;  // the rules may change the list's owner's state
        control->setFloatValue(value);
        updateMemoizedValueForParameter(value, control->parameter());
        handleSideEffectsOfUpdatedControlValue(control.get(), value);
        return;
    }
}

// Out-of-range ids and values equal at the fine step change nothing: no sketch refresh, no undo
// snapshot and no flash. Otherwise the value is stored and flagged, the sketch refresh is
// rate-limited, and the undo save is re-debounced.
void QSDGenericUI::updateMemoizedValueForParameter(float value, QSDParameter* parameter) {
    if (!parameter) return;
    const int64_t id = parameter->pid();
    if (id < 0 || id >= (int64_t)_memoizedPValues.size()) return;
    if (sameAtFineStep(parameter, value, _memoizedPValues[(size_t)id])) return;
    _memoizedPValues[(size_t)id] = value;
    _memoizedPValuesChanged[(size_t)id] = 1;
    if (_sketch)
        _sketchSpeedLim->fireWithLimitTargetSelector(kSketchRefreshLimit, this,
                                                     QSD_SELECTOR(QSDGenericUI, sendMemoizedPValuesToSketch));
    potentiallySaveToUndoRedoStack();
    // A change the user cannot see (an advanced parameter in a closed drawer) makes the gear flash.
    QSDClump* clump = parameter->clump();
    // The change counts as unseen only for an advanced parameter while neither the advanced drawer
    // nor the preset drawer shows.
    const bool hidden = clump && clump->clumpType() == QSDClumpTypeAdvanced && !isAdvancedDrawerVisible() &&
                        !(_presetDrawer && _presetDrawer->visible());
    if (hidden && _powerBox && _powerBox->gear())
        _advFlashLim->fireWithLimitTargetSelector(kGearFlashLimit, _powerBox->gear(),
                                                  QSD_SELECTOR(QSDSymbolButton, flash));
}

void QSDGenericUI::sendMemoizedPValuesToSketch() {
    if (!_sketch) return;
    // The full table goes with flags marking which entries changed since the last send; clearing
    // the flags afterwards limits the next send to later changes.
    _sketch->updateWithParameterValuesChangesAnimate(_memoizedPValues, _memoizedPValuesChanged, true);
    std::fill(_memoizedPValuesChanged.begin(), _memoizedPValuesChanged.end(), 0);
}

// A global-scope switch that is off dims every clump view and every control sitting directly in a
// clumps view, such as the moved HQ switch; on undims them. The subviews are copied before the
// walk. A clump-scope switch dims only its own clump view.
void QSDGenericUI::handleSideEffectsOfUpdatedControlValue(QSDParameterControl* control, float value) {
    QSDParameter* parameter = control->parameter();
    const bool off = isOff(value);
    switch (parameter->scope()) {
        case QSDParameterScopeGlobal:
            for (QSDClumpsView* clumps : {_clumpsView.get(), _advClumpsView.get()}) {
                if (!clumps) continue;
                for (const Ref<NSView>& subview : std::vector<Ref<NSView>>(clumps->subviews())) {
                    if (auto* clumpView = dynamic_cast<QSDClumpView*>(subview.get()))
                        clumpView->setDimmedDelayPriority(off, 0.0, kGlobalScopePriority);
                    else if (auto* moved = dynamic_cast<QSDParameterControl*>(subview.get()))
                        moved->setDimmedDelayPriority(off, 0.0, kGlobalScopePriority);
                }
            }
            break;
        case QSDParameterScopeClump:
            if (auto* clumpView = dynamic_cast<QSDClumpView*>(control->clumpView()))
                clumpView->setDimmedDelayPriority(off, 0.0, kClumpScopePriority);
            break;
        default:
            break;
    }
    // Index and value are compared exactly, and a name listed under several indices ends with the
    // last index's verdict. For highlights [[x],[y]] and value 1, x is dimmed because 0 is not 1,
    // while y stays lit.
    forEachRule(parameter->highlights(), [&](float index, const std::string& name) {
        if (QSDParameterControl* target = parameterControlWithCodename(name))
            target->setDimmedDelayPriority(index != value, 0.0, kRulePriority);
    });
    forEachRule(parameter->dims(), [&](float index, const std::string& name) {
        if (QSDParameterControl* target = parameterControlWithCodename(name))
            target->setDimmedDelayPriority(index == value, 0.0, kRulePriority);
    });
    forEachRule(parameter->disables(), [&](float index, const std::string& name) {
        if (QSDParameterControl* target = parameterControlWithCodename(name))
            if (QSDFloatControl* primary = target->primaryControl()) primary->setPreventInteraction(index == value);
    });
    forEachRule(parameter->hides(), [&](float index, const std::string& name) {
        if (QSDParameterControl* target = parameterControlWithCodename(name)) target->setHidden(index == value);
    });
    // The edited-mark check waits until values settle, and each side effect restarts the wait.
    const SEL check = QSD_SELECTOR(QSDGenericUI, checkPresetDirtyState);
    cancelPreviousPerformRequestsWithTargetSelectorObject(this, check, nullptr);
    performSelectorWithObjectAfterDelay(check, nullptr, kSettleDelay);
}

// Parameter id 0 is the processing switch here; an empty table, as after tearDown, reads as not
// processing.
bool QSDGenericUI::isProcessing() const { return !_memoizedPValues.empty() && !isOff(_memoizedPValues[0]); }

bool QSDGenericUI::isPresetControl(const QSDParameterControl* control) const {
    return control && _presetBar && control == _presetBar->presetControl();
}

void QSDGenericUI::parameterControlDidChangeInteractionState(QSDParameterControl* control, QSDInteractionState state) {
    // The typed number buffer is dropped on every interaction change, even for a null control.
    _keyboard->clearNumberBuffer();
    if (!control) return;
    auto* gestures = dynamic_cast<QSDGenericUIGestureDelegate*>(_delegate.get());
    if (!gestures) return;
    // The preset chooser stands for no parameter of the effect, and no id past the table is one.
    const int64_t pid = control->parameter()->pid();
    const bool sends = !isPresetControl(control) && pid >= 0 && pid < (int64_t)_memoizedPValues.size();
    // Only a begun gesture moves the focus; an ended one just reports to the gesture delegate.
    if (state == QSDInteractionStateBegan) {
        if (sends) gestures->interfaceBeganInteractionWithParameterKeyed(this, (int)pid);
        bringParameterControlIntoFocus(control);
    } else if (state == QSDInteractionStateEnded) {
        if (sends) gestures->interfaceEndedInteractionWithParameterKeyed(this, (int)pid);
    }
}

void QSDGenericUI::parameterControlHasRequestedDocumentation(QSDParameterControl* control) {
    // The online manual at the parameter's anchor.
    const std::optional<std::string>& codename = control->parameter()->codesafeName();
    // A named parameter opens the manual at "#" plus its codename, and an unnamed one opens the
    // manual's top.
    openManualWithExtension(codename ? "#" + *codename : std::string());
}

void QSDGenericUI::parameterControlDidTapMeaninglessly(QSDParameterControl* control) {
    // Only a tap on the preset chooser toggles the presets drawer; other controls ignore
    // meaningless taps.
    if (isPresetControl(control)) togglePresetsDrawer();
}

// ---- Presets, edited mark, undo -----------------------------------------------------------------

void QSDGenericUI::presetUpdated(NSObject* sender) {
    auto* chooser = dynamic_cast<QSDParameterControl*>(sender);
    QSDPresets* presets = _config ? _config->presets() : nullptr;
    if (!chooser || !presets) return;
    const float chosen = chooser->floatValue();
    // The negated comparisons also reject NaN, and a fractional value truncates, so 2.7 selects
    // preset 2.
    if (!(chosen >= 0) || !(chosen < (float)presets->count())) return;  // no such preset: refused
    const size_t index = (size_t)chosen;
    NSDictionary* set = presets->presetValueSetForValue(index);
    if (!set) return;
    // Each non-wildcard parameter takes its value from the set by codename, or else its initial
    // value. It goes through notifyParameterUpdatedTo, so the delegate hears every value and the
    // table follows.
    for (const Ref<QSDParameterControl>& control : std::vector<Ref<QSDParameterControl>>(_parameterControls)) {
        QSDParameter* parameter = control->parameter();
        if (parameter->presetWildcard()) continue;
        const auto* number = parameter->codesafeName()
                                 ? dynamic_cast<const NSNumber*>(set->objectForKey(*parameter->codesafeName()))
                                 : nullptr;
        notifyParameterUpdatedTo(parameter, number ? number->floatValue() : parameter->initialValue());
    }
    if (_presetDrawer) _presetDrawer->presetSelected((float)index);
    if (QSDGenericUIDelegate* delegate = uiDelegate())
        delegate->interfaceDidUpdateCurrentPresetToValueNamed(this, presets->presetNameForValue(index));
}

// The preset counts as clean only when the chosen index names a set and each counted control's
// value matches the set's number normalized to the fine step. A missing or non-numeric entry for a
// counted control marks it edited, and the loop stops at the first mismatch.
void QSDGenericUI::checkPresetDirtyState() {
    QSDPresets* presets = _config ? _config->presets() : nullptr;
    QSDParameterControl* chooser = _presetBar ? _presetBar->presetControl() : nullptr;
    if (!presets || !chooser) return;
    const float chosen = chooser->floatValue();
    NSDictionary* set =
        chosen >= 0 && chosen < (float)presets->count() ? presets->presetValueSetForValue((size_t)chosen) : nullptr;
    bool clean = set != nullptr;
    // Compared as numbers per codename at the parameter's fine step, as the control shows them. A
    // control whose value the channel layout fixes cannot follow a preset and is not counted.
    for (const Ref<QSDParameterControl>& control : _parameterControls) {
        if (!clean) break;
        QSDParameter* parameter = control->parameter();
        if (parameter->presetWildcard() || control->immutableFloatValue()) continue;
        const auto* number = parameter->codesafeName()
                                 ? dynamic_cast<const NSNumber*>(set->objectForKey(*parameter->codesafeName()))
                                 : nullptr;
        clean = number && sameAtFineStep(parameter, control->floatValue(),
                                         parameter->normalizeFloatValue(number->floatValue(), QSDGranularityFine));
    }
    _presetBar->setDirty(!clean);
}

void QSDGenericUI::lastSavedPresetWasNamed(CFStringRef name) {
    QSDPresets* presets = _config ? _config->presets() : nullptr;
    QSDParameterControl* chooser = _presetBar ? _presetBar->presetControl() : nullptr;
    if (!name || !presets || !chooser) return;
    // A name too long for stringOf becomes empty before lookup, and a returned key of 0 leaves the
    // chooser unchanged.
    const size_t index = presets->presetKeyForPresetName(stringOf(name));
    if (index != 0) chooser->setFloatValue((float)index);
}

void QSDGenericUI::potentiallySaveToUndoRedoStack() {
    // The pending save is cancelled on every call, so a burst of changes yields one snapshot a
    // settle delay after the last. While the stack holds any lock, or after tearDown, nothing is
    // rescheduled.
    const SEL save = QSD_SELECTOR(QSDGenericUI, saveParametersToUndoRedoStack);
    cancelPreviousPerformRequestsWithTargetSelectorObject(this, save, nullptr);
    if (_tornDown || _keyboard->undoRedoStack()->locks() != 0) return;
    performSelectorWithObjectAfterDelay(save, nullptr, kSettleDelay);
}

void QSDGenericUI::saveParametersToUndoRedoStack() {
    auto snapshot = std::make_shared<QSDParameterSnapshot>();
    // The snapshot maps each parameter id to its remembered value, covering the whole table rather
    // than only changed entries.
    for (size_t id = 0; id < _memoizedPValues.size(); ++id) (*snapshot)[(int64_t)id] = _memoizedPValues[id];
    _keyboard->undoRedoStack()->pushNew(std::move(snapshot));
    syncUndoRedoButtonsToStackState();
}

void QSDGenericUI::syncUndoRedoButtonsToStackState() {
    if (!_presetBar) return;
    _presetBar->undo()->setEnabled(_keyboard->undoRedoStack()->canUndo());
    _presetBar->redo()->setEnabled(_keyboard->undoRedoStack()->canRedo());
}

// ---- Focus and buttons --------------------------------------------------------------------------

void QSDGenericUI::keyDown(NSEvent* event) {
    // The keyboard handler sees keys first, and unhandled ones continue up the responder chain.
    if (!_keyboard->handleKeyDownEvent(event)) NSView::keyDown(event);
}

bool QSDGenericUI::performKeyEquivalent(NSEvent* event) {
    return _keyboard->handlePerformKeyEquivalent(event) || NSView::performKeyEquivalent(event);
}

// Losing focus dims the logo to half opacity, remembers the focused control and clears every focus
// mark. Regaining focus restores that control unless it is advanced and its drawer is closed.
void QSDGenericUI::setHasFocus(bool hasFocus) {
    _hasFocus = hasFocus;
    if (_powerBox && _powerBox->logoStamp() && _powerBox->logoStamp()->layer())
        _powerBox->logoStamp()->layer()->setOpacity(hasFocus ? 1.0f : 0.5f);
    if (!hasFocus) {
        _wasFocusedControl = _focusedControl.get();
        bringParameterControlIntoFocus(nullptr);
        return;
    }
    QSDParameterControl* was = _wasFocusedControl.get();
    if (!was) return;
    if (isAdvanced(was) && !isAdvancedDrawerVisible()) return;
    bringParameterControlIntoFocus(was);
}

// A power-box control is refused and leaves the focus as it was, while null clears every mark. The
// control with parameter id 0 is recorded as focused but never shows a focus mark.
void QSDGenericUI::bringParameterControlIntoFocus(QSDParameterControl* control) {
    if (control) {
        QSDClump* clump = control->parameter()->clump();
        if (clump && clump->clumpType() == QSDClumpTypePowerBox) return;  // power-box controls never take focus
    }
    _focusedControl = control;
    for (const Ref<QSDParameterControl>& item : std::vector<Ref<QSDParameterControl>>(_parameterControls)) {
        if (item.get() != control || item->parameter()->pid() == 0) {
            item->setFocused(false);
            continue;
        }
        item->setFocused(true);
        // A drawer over the control closes; an advanced control opens its drawer, which takes the
        // focus away again (the user sees the drawer open first).
        hideVisibleDrawersPresenting(isAdvanced(item.get()) ? _advDrawer.get() : nullptr);
    }
    // The chooser is not in _parameterControls, so its focus mark is set separately.
    if (_presetBar && _presetBar->presetControl()) _presetBar->presetControl()->setFocused(isPresetControl(control));
}

void QSDGenericUI::openManualWithExtension(const std::string& extension) {
    // For example, codename "mix" opens the base address for the plugin version followed by
    // "/manual/#mix".
    NSWorkspace::sharedWorkspace()->openURLString(_keyboard->baseURLForPluginVersion() + "/manual/" + extension);
}

QSDParameterControl* QSDGenericUI::focusedControl() const {
    QSDParameterControl* control = _focusedControl.get();
    // Usable only while its panel shows: the advanced drawer's controls with it open, the others
    // with it closed.
    return control && isAdvanced(control) == isAdvancedDrawerVisible() ? control : nullptr;
}

bool QSDGenericUI::isAdvanced(const QSDParameterControl* control) {
    QSDClump* clump = control ? control->parameter()->clump() : nullptr;
    return clump && clump->clumpType() == QSDClumpTypeAdvanced;
}

void QSDGenericUI::bookTapped() { openManualWithExtension(""); }

void QSDGenericUI::logoTapped() { NSWorkspace::sharedWorkspace()->openURLString(QSDMakerHomeAddress()); }

void QSDGenericUI::gearTapped() { toggleDrawerForce(_advDrawer.get(), false); }

void QSDGenericUI::morePresetsTapped() { toggleDrawerForce(_presetDrawer.get(), false); }

// Saving a preset goes through the same handler as the copy shortcut.
void QSDGenericUI::presetSaveTapped() { _keyboard->keyboardShortcutHandleCopy(); }

void QSDGenericUI::toggleUITheme() {
    // A null theme is stored as 0, the same as the light theme.
    const QSDUITheme* theme = QSDUITheme::toggleThemeForWindow(window());
    if (_powerBox) _powerBox->setNeedsDisplay(true);
    setNeedsDisplay(true);
    // The stored flag is the theme now shown, so the next editor can open in it.
    if (QSDGenericUIDelegate* d = uiDelegate())
        d->interfaceDidUpdateInterfacePreferenceValue(this, "theme", theme && theme->isDark() ? 1 : 0);
}

// ---- Drawing and tear-down ----------------------------------------------------------------------

void QSDGenericUI::themeUpdated(NSNotification*) { setNeedsDisplay(true); }

void QSDGenericUI::drawRect(NSRect) {
    // The default drawRect: draws nothing (calling it would mark this view as one that draws nothing).
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    // This fills the whole bounds with the theme's pattern, which the opaque layer set in the
    // constructor relies on.
    CGContextSetFillColorWithColor(context, QSDUITheme::theme()->backgroundPattern()->cgColorValue());
    CGContextFillRect(context, bounds());
}

void QSDGenericUI::tearDown() {
    // This runs once. Cancelling every perform request stops pending undo saves, edited-mark
    // checks and sketch sends from firing on a dismantled view.
    if (_tornDown) return;
    _tornDown = true;
    cancelPreviousPerformRequestsWithTarget(this);
    if (_advDrawer) _advDrawer->tearDown();
    if (_presetDrawer) _presetDrawer->tearDown();
    if (_sketch) _sketch->removeFromSuperview();  // its display link stops with it
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    for (const Ref<QSDParameterControl>& control : std::vector<Ref<QSDParameterControl>>(_parameterControls))
        control->removeFromSuperview();
    _parameterControls.clear();
    // With the table empty, every later value update fails its id range check and is ignored.
    _memoizedPValues.clear();
    _memoizedPValuesChanged.clear();
    _delegate = nullptr;  // nothing reaches the effect from here on
}
