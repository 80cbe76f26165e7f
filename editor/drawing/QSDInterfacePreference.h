// The editor's theme and the effect's interface flag: the user's choice of the light or dark
// editor, which the effect keeps in a per-user settings file shared by every effect. An editor
// opens in the theme the flag holds, and a theme toggle stores the new theme's darkness, so the
// next editor opens as the user left the last one.
//
// Threads: main thread.
#pragma once
#include <AudioUnit/AUComponent.h>

class QSDUITheme;
class NSWindow;

// Reads the unit's interface flag and makes the matching theme current (posting the theme
// notification with `window` when that changes it). An unreadable flag leaves the theme as it is.
// Answers the current theme.
QSDUITheme* QSDUIThemeFollowInterfaceFlag(AudioUnit unit, NSWindow* window);

// Stores `theme`'s darkness as the unit's interface flag; the status of the property set.
OSStatus QSDUIThemeStoreInterfaceFlag(AudioUnit unit, const QSDUITheme* theme);
