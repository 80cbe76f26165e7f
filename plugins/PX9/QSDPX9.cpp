// The PX9 effect (bundle Pexmoor): the shared effect skeleton with PX9's parameter table, value
// strings, clump names and switches.
#include <QSDEffect.h>

#include "QSDPX9DSP.h"

namespace {
using P = QSDPX9DSP;
const CFStringRef kOffOn[] = {CFSTR("Off"), CFSTR("On")};
const CFStringRef kSpeeds[] = {CFSTR("33.3\""), CFSTR("45\""), CFSTR("78\"")};
const CFStringRef kLoFiTypes[] = {CFSTR("Analog"), CFSTR("1990's Digital"), CFSTR("1980's Digital")};
const CFStringRef kClumps[] = {CFSTR("Main"), CFSTR("Advanced")};
const AUChannelInfo kChannels[] = {{1, 1}, {1, 2}, {2, 2}};

QSDParameterTableRow row(CFStringRef name, AudioUnitParameterUnit unit, UInt32 id, float def, UInt32 clump,
                         const CFStringRef* strings = nullptr, UInt32 count = 0) {
    QSDParameterTableRow r{name, unit, P::kMin[id], P::kMax[id], def, clump};
    r.valueStrings = strings;
    r.valueStringCount = count;
    return r;
}

const QSDParameterTableRow kRows[P::kParameterCount] = {
    row(CFSTR("Master On/Off"), kAudioUnitParameterUnit_Boolean, P::kMasterOnOff, 1, 0, kOffOn, 2),
    row(CFSTR("Input Gain"), kAudioUnitParameterUnit_Decibels, P::kInputGain, 0, 1),
    row(CFSTR("Compression Amount"), kAudioUnitParameterUnit_Percent, P::kCompressionAmount, 50, 1),
    row(CFSTR("Wow/Flutter Amount"), kAudioUnitParameterUnit_Percent, P::kWowFlutterAmount, 15, 1),
    row(CFSTR("Lo-Fi Amount"), kAudioUnitParameterUnit_Percent, P::kLoFiAmount, 50, 1),
    row(CFSTR("Output Gain"), kAudioUnitParameterUnit_Decibels, P::kOutputGain, 0, 1),
    row(CFSTR("Master Mix"), kAudioUnitParameterUnit_Percent, P::kMasterMix, 100, 1),
    row(CFSTR("Comp Attack Time Constant"), kAudioUnitParameterUnit_Generic, P::kCompAttackTimeConstant, 1, 2),
    row(CFSTR("Comp Release Time Constant"), kAudioUnitParameterUnit_Generic, P::kCompReleaseTimeConstant, 1, 2),
    row(CFSTR("Comp Stereo Link"), kAudioUnitParameterUnit_Indexed, P::kCompStereoLink, 1, 2, kOffOn, 2),
    row(CFSTR("Wow/Flutter Mix"), kAudioUnitParameterUnit_Percent, P::kWowFlutterMix, 100, 2),
    row(CFSTR("Wow/Flutter Speed"), kAudioUnitParameterUnit_Indexed, P::kWowFlutterSpeed, 0, 2, kSpeeds, 3),
    row(CFSTR("Wow/Flutter Phase"), kAudioUnitParameterUnit_Degrees, P::kWowFlutterPhase, 0, 2),
    row(CFSTR("Lo-Fi Noise Gain"), kAudioUnitParameterUnit_Decibels, P::kLoFiNoiseGain, 0, 2),
    row(CFSTR("Lo-Fi Type"), kAudioUnitParameterUnit_Indexed, P::kLoFiType, 0, 2, kLoFiTypes, 3),
    row(CFSTR("Lo-Fi Crunch"), kAudioUnitParameterUnit_Percent, P::kLoFiCrunch, 0, 2),
    row(CFSTR("HQ Mode"), kAudioUnitParameterUnit_Indexed, P::kHQMode, 0, 2, kOffOn, 2),
    row(CFSTR("Digital Ref Level"), kAudioUnitParameterUnit_Decibels, P::kDigitalRefLevel, -18, 2),
};
}  // namespace

extern const QSDPluginDescription kPX9Description;
const QSDPluginDescription kPX9Description = {
    "PX9",         P::kParameterCount, kRows,    3,    kClumps, 2,
    P::kHQMode,    96000,              kChannels, 3,    true,    false,
    "org.qsd.effects.qsd-Pexmoor", "QSDPX9_CocoaViewFactory", &QSDPX9DSP::make,
    false,
};

class QSDPX9 : public QSDEffect<kPX9Description> {
public:
    using QSDEffect::QSDEffect;
};

QSD_EFFECT_EXPORTS(QSDPX9)
