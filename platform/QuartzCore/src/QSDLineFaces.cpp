#include "QSDLineFaces.h"

#include <cairo-ft.h>

#include <cstring>
#include <string_view>

namespace qsd::quartz {

LineFace::~LineFace() {
    if (scaled) cairo_scaled_font_destroy(scaled);
    if (font) hb_font_destroy(font);
    if (pattern) FcPatternDestroy(pattern);
}

bool LineFace::sets(gunichar c) const {
    hb_codepoint_t glyph = 0;
    return FcCharSetHasChar(charset, c) && hb_font_get_nominal_glyph(font, c, &glyph);
}

LineFaces::LineFaces(FcConfig* config, const cairo_font_options_t* options)
    : _config(config), _options(cairo_font_options_create()) {
    // As Pango's cairo fonts take them: the context's options merged onto the defaults.
    cairo_font_options_merge(_options, options);
}

LineFaces::~LineFaces() {
    clear();
    if (_buffer) hb_buffer_destroy(_buffer);
    cairo_font_options_destroy(_options);
}

void LineFaces::clear() {
    _faces.clear();
    _best.clear();
    for (auto& [key, face] : _hbFaces) hb_face_destroy(face);
    _hbFaces.clear();
    if (_fonts) FcFontSetDestroy(_fonts);
    _fonts = nullptr;
}

namespace {

int fcSlant(PangoStyle style) {
    return style == PANGO_STYLE_ITALIC    ? FC_SLANT_ITALIC
           : style == PANGO_STYLE_OBLIQUE ? FC_SLANT_OBLIQUE
                                          : FC_SLANT_ROMAN;
}

int fcWidth(PangoStretch stretch) {
    switch (stretch) {
        case PANGO_STRETCH_ULTRA_CONDENSED:
            return FC_WIDTH_ULTRACONDENSED;
        case PANGO_STRETCH_EXTRA_CONDENSED:
            return FC_WIDTH_EXTRACONDENSED;
        case PANGO_STRETCH_CONDENSED:
            return FC_WIDTH_CONDENSED;
        case PANGO_STRETCH_SEMI_CONDENSED:
            return FC_WIDTH_SEMICONDENSED;
        case PANGO_STRETCH_SEMI_EXPANDED:
            return FC_WIDTH_SEMIEXPANDED;
        case PANGO_STRETCH_EXPANDED:
            return FC_WIDTH_EXPANDED;
        case PANGO_STRETCH_EXTRA_EXPANDED:
            return FC_WIDTH_EXTRAEXPANDED;
        case PANGO_STRETCH_ULTRA_EXPANDED:
            return FC_WIDTH_ULTRAEXPANDED;
        default:
            return FC_WIDTH_NORMAL;
    }
}

// Pango's font size of a matched pattern, in pixels.
double pixelSizeOf(FcPattern* pattern) {
    double size = 0;
    return FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &size) == FcResultMatch ? size : 0;
}

// A face drawn as its file stands: no transform, no variation, no named instance.
bool plainFace(FcPattern* pattern) {
    FcMatrix* matrix = nullptr;
    FcBool variable = FcFalse;
    FcChar8* text = nullptr;
    int index = 0;
    return FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) != FcResultMatch &&
           !(FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable == FcTrue) &&
           FcPatternGetString(pattern, FC_FONT_VARIATIONS, 0, &text) != FcResultMatch &&
           FcPatternGetString(pattern, FC_FILE, 0, &text) == FcResultMatch &&
           FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch && index >= 0 && index < 0x10000 &&
           pixelSizeOf(pattern) > 0;
}

// Characters set in one run as they come: letters, digits, punctuation and symbols of the Latin,
// Greek and common blocks and the private use area (icon faces), nothing Pango's itemizing or
// HarfBuzz's normalizing would split, reorder, join or replace (marks, controls, format characters,
// right-to-left scripts, emoji).
bool plainCharacter(gunichar c) {
    const bool inBlock = (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x250 && c != 0xad) ||
                         (c >= 0x370 && c < 0x400) || (c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x205f) ||
                         (c >= 0x2070 && c < 0x20d0) || (c >= 0x2100 && c < 0x2190) || (c >= 0x2200 && c < 0x2300) ||
                         (c >= 0xe000 && c < 0xf900);
    if (!inBlock) return false;
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// The language Pango tags a run of `script` with in a text of `language`.
PangoLanguage* derivedLanguage(PangoLanguage* language, PangoScript script) {
    if (language && pango_language_includes_script(language, script)) return language;
    PangoLanguage* sample = pango_script_get_sample_language(script);
    return sample ? sample : pango_language_from_string("xx");
}

}  // namespace

// The pattern Pango's font map asks fontconfig for: the description's style, weight, width and
// families at its size in pixels (one point per pixel), Pango's own keys, then the configuration's
// substitutions, the font options and fontconfig's defaults, in Pango's order.
FcPattern* LineFaces::query(const PangoFontDescription* description, PangoLanguage* language) const {
    const double dpi = 72;
    const int pixelSize = (int)(0.5 + pango_font_description_get_size(description));
    FcPattern* pattern =
        FcPatternBuild(nullptr, "pangoversion", FcTypeInteger, pango_version(), FC_WEIGHT, FcTypeDouble,
                       FcWeightFromOpenTypeDouble(pango_font_description_get_weight(description)), FC_SLANT,
                       FcTypeInteger, fcSlant(pango_font_description_get_style(description)), FC_WIDTH, FcTypeInteger,
                       fcWidth(pango_font_description_get_stretch(description)), FC_VARIABLE, FcTypeBool, FcDontCare,
                       FC_DPI, FcTypeDouble, dpi, FC_SIZE, FcTypeDouble, pixelSize * (72. / 1024. / dpi), FC_PIXEL_SIZE,
                       FcTypeDouble, pixelSize / 1024., nullptr);
    if (const char* families = pango_font_description_get_family(description)) {
        gchar** names = g_strsplit(families, ",", -1);
        for (gchar** name = names; *name; ++name)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(*name));
        g_strfreev(names);
    }
    if (language)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(pango_language_to_string(language)));
    if (const char* name = g_get_prgname())
        FcPatternAddString(pattern, "prgname", reinterpret_cast<const FcChar8*>(name));
    FcConfigSubstitute(_config, pattern, FcMatchPattern);
    cairo_ft_font_options_substitute(_options, pattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// The registered faces Pango matches among: those with a file HarfBuzz reads (TrueType or CFF).
FcFontSet* LineFaces::fonts() {
    if (_fonts) return _fonts;
    _fonts = FcFontSetCreate();
    _sizeless = true;
    for (FcSetName name : {FcSetSystem, FcSetApplication}) {
        FcFontSet* set = FcConfigGetFonts(_config, name);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* text = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &text) != FcResultMatch) continue;
            if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &text) != FcResultMatch) continue;
            const std::string_view format = reinterpret_cast<const char*>(text);
            if (format != "TrueType" && format != "CFF") continue;
            FcPatternReference(set->fonts[i]);
            FcFontSetAdd(_fonts, set->fonts[i]);
            double size = 0;
            _sizeless = _sizeless && FcPatternGetDouble(set->fonts[i], FC_SIZE, 0, &size) == FcResultNoMatch &&
                        FcPatternGetDouble(set->fonts[i], FC_PIXEL_SIZE, 0, &size) == FcResultNoMatch;
        }
    }
    return _fonts;
}

// The face of the font list a match was prepared from (the same file and index).
FcPattern* LineFaces::fontOf(FcPattern* match) {
    FcChar8 *file = nullptr, *other = nullptr;
    int index = 0, otherIndex = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
        return nullptr;
    FcPattern* found = nullptr;
    for (int i = 0; i < _fonts->nfont; ++i)
        if (FcPatternGetString(_fonts->fonts[i], FC_FILE, 0, &other) == FcResultMatch &&
            FcPatternGetInteger(_fonts->fonts[i], FC_INDEX, 0, &otherIndex) == FcResultMatch && index == otherIndex &&
            std::strcmp(reinterpret_cast<const char*>(file), reinterpret_cast<const char*>(other)) == 0) {
            if (found) return nullptr;  // two entries of one face: leave the choice to fontconfig
            found = _fonts->fonts[i];
        }
    return found;
}

hb_face_t* LineFaces::hbFace(FcPattern* pattern) {
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(pattern, FC_FILE, 0, &file);
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    hb_face_t*& face = _hbFaces[{reinterpret_cast<const char*>(file), index}];
    if (!face) {
        hb_blob_t* blob = hb_blob_create_from_file(reinterpret_cast<const char*>(file));
        face = hb_face_create(blob, index);
        hb_blob_destroy(blob);
    }
    return face;
}

// HarfBuzz's own font functions on the face, at Pango's scale (truncated to whole units as Pango's is).
hb_font_t* LineFaces::hbFont(FcPattern* pattern) {
    hb_font_t* font = hb_font_create(hbFace(pattern));
    const int scale = (int)(pixelSizeOf(pattern) * PANGO_SCALE);
    hb_font_set_scale(font, scale, scale);
    return font;
}

const LineFace* LineFaces::face(const PangoFontDescription* description, PangoLanguage* language) {
    const auto fields = pango_font_description_get_set_fields(description);
    if (!pango_font_description_get_size_is_absolute(description) || (fields & PANGO_FONT_MASK_VARIATIONS) ||
        pango_font_description_get_variant(description) != PANGO_VARIANT_NORMAL ||
        pango_font_description_get_gravity(description) != PANGO_GRAVITY_SOUTH)
        return nullptr;
    // The fields a face depends on (the description's text form costs more than choosing the face).
    const char* family = pango_font_description_get_family(description);
    std::string key = family ? family : "";
    for (const int field :
         {(int)pango_font_description_get_style(description), (int)pango_font_description_get_weight(description),
          (int)pango_font_description_get_stretch(description)})
        key.append(reinterpret_cast<const char*>(&field), sizeof field);
    const std::pair<std::string, PangoLanguage*> sizeless{key, language};
    const int units = pango_font_description_get_size(description);
    key.append(reinterpret_cast<const char*>(&units), sizeof units);
    auto [entry, added] = _faces.try_emplace({std::move(key), language});
    if (!added) return entry->second.get();
    FcPattern* pattern = query(description, language);
    FcFontSet* set = fonts();
    FcPattern* match = nullptr;
    if (auto best = _best.find(sizeless); best != _best.end()) {
        // Where no face has a size of its own, the best face is the same at every size: only its
        // preparation for this size is fontconfig's match to make again.
        match = FcFontRenderPrepare(_config, pattern, best->second);
    } else if (set->nfont) {
        FcResult result = FcResultNoMatch;
        match = FcFontSetMatch(_config, &set, 1, pattern, &result);
        if (match && _sizeless)
            if (FcPattern* font = fontOf(match)) _best.emplace(sizeless, font);
    }
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    auto face = std::make_unique<LineFace>();
    face->pattern = match;
    if (!plainFace(match) || FcPatternGetCharSet(match, FC_CHARSET, 0, &face->charset) != FcResultMatch) return nullptr;
    face->font = hbFont(match);
    // Pango's cairo font: the pattern's face at its pixel size (the matrix as Pango builds it from
    // fontconfig's identity, signs of its zeros included), untransformed, with the context's options.
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_pattern(match);
    const double size = pixelSizeOf(match);
    cairo_matrix_t matrix, identity;
    cairo_matrix_init(&matrix, 1, -0.0, -0.0, 1, 0, 0);
    cairo_matrix_scale(&matrix, size, size);
    cairo_matrix_init_identity(&identity);
    face->scaled = cairo_scaled_font_create(cairoFace, &matrix, &identity, _options);
    cairo_font_face_destroy(cairoFace);
    if (cairo_scaled_font_status(face->scaled) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(face->scaled, &extents);
    face->ascent = pango_units_from_double(extents.ascent);
    face->height = pango_units_from_double(extents.ascent + extents.descent);
    entry->second = std::move(face);
    return entry->second.get();
}

bool LineFaces::sampleExtents(const PangoFontDescription* description, PangoLanguage* language,
                              std::pair<int, int>& extents) {
    const LineFace* first = face(description, language);
    if (!first) return false;
    // The faces Pango would set each character in: the first that covers it, in fontconfig's sorted
    // order after the match, else the match.
    FcFontSet* sorted = nullptr;
    std::vector<hb_font_t*> faces{first->font};
    std::vector<bool> used{false};
    bool known = true;
    for (const char* p = pango_language_get_sample_string(language); *p && known; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (FcCharSetHasChar(first->charset, c)) {
            used[0] = true;
            continue;
        }
        if (!sorted) {
            FcPattern* pattern = query(description, language);
            FcResult result = FcResultNoMatch;
            FcFontSet* set = fonts();
            sorted = FcFontSetSort(_config, &set, 1, pattern, FcTrue, nullptr, &result);
            known = sorted != nullptr;
            for (int i = 1; known && i < sorted->nfont; ++i) {
                FcPattern* prepared = FcFontRenderPrepare(_config, pattern, sorted->fonts[i]);
                known = prepared && plainFace(prepared);
                faces.push_back(known ? hbFont(prepared) : nullptr);
                used.push_back(false);
                if (prepared) FcPatternDestroy(prepared);
            }
            FcPatternDestroy(pattern);
        }
        size_t at = 0;
        for (size_t i = 1; known && i < faces.size() && !at; ++i) {
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch &&
                FcCharSetHasChar(charset, c))
                at = i;
        }
        used[at] = true;
    }
    extents = {0, 0};
    for (size_t i = 0; i < faces.size() && known; ++i)
        if (used[i]) {
            hb_font_extents_t e{};
            hb_font_get_extents_for_direction(faces[i], HB_DIRECTION_LTR, &e);
            extents = {std::max<int>(extents.first, e.ascender), std::max<int>(extents.second, -e.descender)};
        }
    for (size_t i = 1; i < faces.size(); ++i)
        if (faces[i]) hb_font_destroy(faces[i]);
    if (sorted) FcFontSetDestroy(sorted);
    return known;
}

bool LineFaces::plainLine(const char* text, int length, PangoLanguage* contextLanguage, PangoScript& script,
                          PangoLanguage*& language) {
    if (length <= 0 || !g_utf8_validate(text, length, nullptr)) return false;
    for (const char* p = text; p < text + length; p = g_utf8_next_char(p))
        if (!plainCharacter(g_utf8_get_char(p))) return false;
    // One script throughout (common characters join their neighbours' script), as Pango itemizes.
    PangoScriptIter* scripts = pango_script_iter_new(text, length);
    const char *start = nullptr, *end = nullptr;
    pango_script_iter_get_range(scripts, &start, &end, &script);
    const bool oneScript = !pango_script_iter_next(scripts);
    pango_script_iter_free(scripts);
    language = derivedLanguage(contextLanguage, script);
    return oneScript;
}

const LineFace* LineFaces::shape(const char* text, int length, int offset, int runLength,
                                 const PangoFontDescription* description, PangoScript script, PangoLanguage* language,
                                 PangoGlyphString* glyphs) {
    const LineFace* face = this->face(description, language);
    if (!face || runLength <= 0 || offset < 0 || offset + runLength > length) return nullptr;
    for (const char* p = text + offset; p < text + offset + runLength; p = g_utf8_next_char(p))
        if (!face->sets(g_utf8_get_char(p))) return nullptr;

    // Shaped as Pango shapes an item: its script and language, clusters kept monotone, the whole
    // line as its context, flagged as both beginning and ending the text, no features.
    if (!_buffer) _buffer = hb_buffer_create();
    hb_buffer_reset(_buffer);
    hb_buffer_set_direction(_buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(_buffer, hb_script_from_iso15924_tag(g_unicode_script_to_iso15924((GUnicodeScript)script)));
    hb_buffer_set_language(_buffer, hb_language_from_string(pango_language_to_string(language), -1));
    hb_buffer_set_cluster_level(_buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_flags(_buffer, (hb_buffer_flags_t)(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_buffer_set_invisible_glyph(_buffer, PANGO_GLYPH_EMPTY);
    hb_buffer_add_utf8(_buffer, text, length, offset, runLength);
    hb_shape(face->font, _buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(_buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(_buffer, nullptr);
    pango_glyph_string_set_size(glyphs, (int)count);
    int lastCluster = -1;
    for (unsigned i = 0; i < count; ++i) {
        PangoGlyphInfo& g = glyphs->glyphs[i];
        g.attr = {};
        g.glyph = infos[i].codepoint;
        glyphs->log_clusters[i] = (int)infos[i].cluster - offset;
        g.attr.is_cluster_start = glyphs->log_clusters[i] != lastCluster;
        lastCluster = glyphs->log_clusters[i];
        g.geometry.width = positions[i].x_advance;
        g.geometry.x_offset = positions[i].x_offset;
        g.geometry.y_offset = -positions[i].y_offset;
        if (g.geometry.width < 0) {  // as Pango keeps widths positive
            g.geometry.width = -g.geometry.width;
            g.geometry.x_offset += g.geometry.width;
        }
    }
    return face;
}

}  // namespace qsd::quartz
