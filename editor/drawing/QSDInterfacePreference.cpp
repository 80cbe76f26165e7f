/*
 * Reads and writes the unit's global interface-settings property to choose or record the light or
 * dark theme. If the unit is null, the read fails, or the property's size differs, the theme stays
 * as it is.
 */
#include "drawing/QSDInterfacePreference.h"

#include <QSDProperties.h>

#include "drawing/QSDUITheme.h"

QSDUITheme* QSDUIThemeFollowInterfaceFlag(AudioUnit unit, NSWindow* window) {
    QSDUserInterfaceSettings settings{};
    UInt32 size = sizeof settings;
    if (!unit ||
        AudioUnitGetProperty(unit, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &settings, &size) !=
            noErr ||
        size != sizeof settings)
        return QSDUITheme::theme();
    return QSDUITheme::setCurrentThemeDarkForWindow(settings.mDark != 0, window);
}

OSStatus QSDUIThemeStoreInterfaceFlag(AudioUnit unit, const QSDUITheme* theme) {
    if (!unit || !theme) return kAudio_ParamError;
    // Darkness is stored as one byte, 1 for dark; reading treats any non-zero byte as dark.
    const QSDUserInterfaceSettings settings{static_cast<UInt8>(theme->isDark() ? 1 : 0)};
    return AudioUnitSetProperty(unit, kQSDProperty_UserInterfaceSettings, kAudioUnitScope_Global, 0, &settings,
                                sizeof settings);
}
