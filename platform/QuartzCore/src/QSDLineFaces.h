// Faces for one-line text chosen, shaped and scaled here as Pango's fontconfig font map would, without
// asking the font map for a fontset: Pango starts two fontconfig threads (match and sort) for every
// new font description and size it is asked for, and an editor opens with a few dozen of them.
//
// A face is the fontconfig match of the pattern Pango builds for a font description (same fields,
// same substitutions, same font list, same configuration), shaped by HarfBuzz at Pango's scale (one
// pixel is PANGO_SCALE units) and drawn through a Cairo font made from the matched pattern with the
// text system's font options, so glyphs, advances, extents and outlines are Pango's own. Anything
// this cannot promise to do as Pango does (a character the face lacks, marks, controls, other
// scripts or directions, variable or transformed faces) is declined, and the caller lays the text
// out through Pango. Main thread only.
#pragma once
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pango.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qsd::quartz {

// One face at one size.
struct LineFace {
    FcPattern* pattern = nullptr;           // the match, prepared for rendering
    FcCharSet* charset = nullptr;           // what Pango's coverage of the face holds (owned by `pattern`)
    hb_font_t* font = nullptr;              // scaled in Pango units
    cairo_scaled_font_t* scaled = nullptr;  // one unit per pixel, untransformed
    int ascent = 0, height = 0;             // the line a run of it takes, in Pango units
    LineFace() = default;
    LineFace(const LineFace&) = delete;
    LineFace& operator=(const LineFace&) = delete;
    ~LineFace();
    // True when Pango would set `c` in this face and HarfBuzz finds its glyph.
    bool sets(gunichar c) const;
};

class LineFaces {
public:
    LineFaces(FcConfig* config, const cairo_font_options_t* options);
    ~LineFaces();
    LineFaces(const LineFaces&) = delete;
    LineFaces& operator=(const LineFaces&) = delete;

    // The face Pango takes first for `description` in `language`; null when there is none.
    const LineFace* face(const PangoFontDescription* description, PangoLanguage* language);
    // Ascent and descent (positive, Pango units) of `description` as Pango's metrics give them: the
    // largest of the faces that set `language`'s sample sentence. False when that cannot be told
    // here.
    bool sampleExtents(const PangoFontDescription* description, PangoLanguage* language, std::pair<int, int>& extents);
    // Registered fonts changed: every face is chosen again.
    void clear();

    // True when `text` (UTF-8, `length` bytes) is plain one-line text in one script, which Pango
    // itemizes by its fonts alone; gives the script and the language Pango tags it with.
    static bool plainLine(const char* text, int length, PangoLanguage* contextLanguage, PangoScript& script,
                          PangoLanguage*& language);
    // The run of `text` from byte `offset` on, `runLength` bytes long, in `description`, shaped as Pango
    // shapes an item of a plain line into `glyphs`; null when this face does not set every character
    // of it (and then nothing is changed).
    const LineFace* shape(const char* text, int length, int offset, int runLength,
                          const PangoFontDescription* description, PangoScript script, PangoLanguage* language,
                          PangoGlyphString* glyphs);

private:
    FcPattern* query(const PangoFontDescription* description, PangoLanguage* language) const;
    FcFontSet* fonts();
    FcPattern* fontOf(FcPattern* match);
    hb_face_t* hbFace(FcPattern* pattern);
    hb_font_t* hbFont(FcPattern* pattern);

    FcConfig* _config;
    cairo_font_options_t* _options;
    FcFontSet* _fonts = nullptr;                                         // what Pango matches among
    bool _sizeless = true;                                               // no face in `_fonts` has a size of its own
    std::map<std::pair<std::string, PangoLanguage*>, FcPattern*> _best;  // a description's face at any size
    std::map<std::pair<std::string, PangoLanguage*>, std::unique_ptr<LineFace>> _faces;  // null: none
    std::map<std::pair<std::string, int>, hb_face_t*> _hbFaces;                          // by file, index
    hb_buffer_t* _buffer = nullptr;
};

// The text system's faces and its layout context (one point per unit), for tests that hold the
// faces against Pango's.
LineFaces& textLineFaces();
PangoContext* textContext();

}  // namespace qsd::quartz
