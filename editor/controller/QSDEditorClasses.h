// The class names of a view bundle in the host process. Every editor class is registered as
// QSD<code>_<class>_<version> (QSD<code>_QSDFloatControl_65794 in version 65794 of an effect's
// editor), so the editors of six effects, and two versions of one editor, loaded into one host never
// answer for each other's classes. The factory and the host view keep the names the effect gives
// (QSD<code>_CocoaViewFactory, QSD<code>_CocoaView), and the effect's sketch its plain name
// (QSD<code>ParameterSketch), registered as a subclass of this bundle's own sketch classes.
//
// Only a view bundle's own library uses the registering macros, once, with QSD_VIEW_BUNDLE_VERSION
// defined (its version integer); the build does both (qsd_add_view_bundle_library).
#pragma once
#include <Foundation/QSDClass.h>

#include <string>

#include "controller/QSDGenericUI.h"
#include "controller/QSDKeyboardHandler.h"
#include "controls/QSDBooleanControl.h"
#include "controls/QSDCycleControl.h"
#include "controls/QSDFloatControl.h"
#include "controls/QSDFocusBorder.h"
#include "controls/QSDGlowingBooleanControl.h"
#include "controls/QSDLogoStamp.h"
#include "controls/QSDNoteSlider.h"
#include "controls/QSDNumberControl.h"
#include "controls/QSDParameterControl.h"
#include "controls/QSDPresetControl.h"
#include "controls/QSDSymbolButton.h"
#include "controls/QSDToggleControl.h"
#include "controls/QSDVerticalSlider.h"
#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDPluginLayout.h"
#include "drawing/QSDSpeedLim.h"
#include "drawing/QSDUITheme.h"
#include "model/QSDClump.h"
#include "model/QSDConfig.h"
#include "model/QSDMetadata.h"
#include "model/QSDPresets.h"
#include "model/QSDUndoRedoStack.h"
#include "panels/QSDClumpView.h"
#include "panels/QSDClumpsView.h"
#include "panels/QSDDrawerView.h"
#include "panels/QSDPowerBox.h"
#include "panels/QSDPresetBar.h"
#include "panels/QSDPresetsDrawer.h"
#include "sketches/QSDCurveSketch.h"
#include "sketches/QSDMeterSketch.h"

// The registered name of the editor class `className` in version `version` of the editor of `code`.
inline std::string QSDVersionedClassName(const std::string& code, const std::string& className, unsigned version) {
    return "QSD" + code + "_" + className + "_" + std::to_string(version);
}

// Registers the editor class T of the effect `code` under its versioned name, as a subclass of the
// registered class object `superclass` (or nullptr).
#define QSD_REGISTER_EDITOR_CLASS(code, T, superclass) \
    QSD_REGISTER_CLASS_AS(T, T, QSDVersionedClassName(#code, #T, QSD_VIEW_BUNDLE_VERSION), superclass)

// Every class of the editor framework, bases before the classes derived from them.
#define QSD_REGISTER_EDITOR_CLASSES(code)                                                  \
    QSD_REGISTER_EDITOR_CLASS(code, QSDBase64Decoder, nullptr);                            \
    QSD_REGISTER_EDITOR_CLASS(code, QSDPluginLayout, nullptr);                             \
    QSD_REGISTER_EDITOR_CLASS(code, QSDSpeedLim, nullptr);                                 \
    QSD_REGISTER_EDITOR_CLASS(code, QSDUITheme, nullptr);                                  \
    QSD_REGISTER_EDITOR_CLASS(code, QSDConfig, nullptr);                                   \
    QSD_REGISTER_EDITOR_CLASS(code, QSDMetadata, nullptr);                                 \
    QSD_REGISTER_EDITOR_CLASS(code, QSDClump, nullptr);                                    \
    QSD_REGISTER_EDITOR_CLASS(code, QSDParameter, nullptr);                                \
    QSD_REGISTER_EDITOR_CLASS(code, QSDPresets, &kQSDClass_QSDParameter);                  \
    QSD_REGISTER_EDITOR_CLASS(code, QSDUndoRedoStack, nullptr);                            \
    QSD_REGISTER_EDITOR_CLASS(code, QSDFloatControl, nullptr);                             \
    QSD_REGISTER_EDITOR_CLASS(code, QSDCycleControl, &kQSDClass_QSDFloatControl);          \
    QSD_REGISTER_EDITOR_CLASS(code, QSDBooleanControl, &kQSDClass_QSDCycleControl);        \
    QSD_REGISTER_EDITOR_CLASS(code, QSDGlowingBooleanControl, &kQSDClass_QSDCycleControl); \
    QSD_REGISTER_EDITOR_CLASS(code, QSDNumberControl, &kQSDClass_QSDCycleControl);         \
    QSD_REGISTER_EDITOR_CLASS(code, QSDPresetControl, &kQSDClass_QSDCycleControl);         \
    QSD_REGISTER_EDITOR_CLASS(code, QSDNoteSlider, &kQSDClass_QSDFloatControl);            \
    QSD_REGISTER_EDITOR_CLASS(code, QSDToggleControl, &kQSDClass_QSDFloatControl);         \
    QSD_REGISTER_EDITOR_CLASS(code, QSDVerticalSlider, &kQSDClass_QSDFloatControl);        \
    QSD_REGISTER_EDITOR_CLASS(code, QSDFocusBorder, nullptr);                              \
    QSD_REGISTER_EDITOR_CLASS(code, QSDLogoStamp, nullptr);                                \
    QSD_REGISTER_EDITOR_CLASS(code, QSDParameterControl, nullptr);                         \
    QSD_REGISTER_EDITOR_CLASS(code, QSDSymbolButton, nullptr);                             \
    QSD_REGISTER_EDITOR_CLASS(code, QSDClumpView, nullptr);                                \
    QSD_REGISTER_EDITOR_CLASS(code, QSDPowerBox, &kQSDClass_QSDClumpView);                 \
    QSD_REGISTER_EDITOR_CLASS(code, QSDClumpsView, nullptr);                               \
    QSD_REGISTER_EDITOR_CLASS(code, QSDDrawerView, nullptr);                               \
    QSD_REGISTER_EDITOR_CLASS(code, QSDPresetsDrawer, &kQSDClass_QSDDrawerView);           \
    QSD_REGISTER_EDITOR_CLASS(code, QSDPresetBar, nullptr);                                \
    QSD_REGISTER_EDITOR_CLASS(code, QSDParameterSketch, nullptr);                          \
    QSD_REGISTER_EDITOR_CLASS(code, QSDCurveSketch, &kQSDClass_QSDParameterSketch);        \
    QSD_REGISTER_EDITOR_CLASS(code, QSDMeterSketch, &kQSDClass_QSDParameterSketch);        \
    QSD_REGISTER_EDITOR_CLASS(code, QSDKeyboardHandler, nullptr);                          \
    QSD_REGISTER_EDITOR_CLASS(code, QSDGenericUI, nullptr)

// The effect's sketch class under its plain name, derived from this bundle's registered `Base`
// (QSDCurveSketch or QSDMeterSketch).
#define QSD_REGISTER_SKETCH_CLASS(Sketch, Base) QSD_REGISTER_CLASS_AS(Sketch, Sketch, #Sketch, &kQSDClass_##Base)
