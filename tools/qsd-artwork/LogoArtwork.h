// The plug-in logo: 100 x 100 pixels (the power box shows it at 50 x 50 points), a light rounded
// tile carrying the effect's mark in the effect's colour, so it stands out against the power box
// that is filled with that same colour.
#pragma once
#include <CoreGraphics/CGImage.h>

#include <string>

// `color` is six hexadecimal digits RRGGBB with an optional leading "#"; throws ArtworkError for
// another text or an empty mark.
Ref<CGImage> renderLogo(const std::string& color, const std::string& mark);
