#include <CoreText/CTFont.h>

#include "CairoSupport.h"
#include "QSDLineFaces.h"
#include "QSDTextKey.h"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <map>
#include <memory>
#include <mutex>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <CoreGraphics/CGColor.h>
#include <Foundation/NSValue.h>

namespace {

// The private font world: one fontconfig configuration holding only registered files, one Pango
// font map on it and one Pango context for layout. Main thread only.
struct TextSystem {
    FcConfig* config = FcConfigCreate();
    PangoContext* context = pango_context_new();
    PangoFontMap* fontMap = nullptr;                                  // made when Pango first sets text (see pango())
    std::map<std::string, std::vector<Ref<CTFontDescriptor>>> files;  // registered files' faces, by path
    std::map<std::string, Ref<CTFontDescriptor>> faces;               // by PostScript name
    std::set<std::string> cacheFolders;                               // handed to fontconfig
    // Ascender and descender by font description: Pango measures a font by laying out a sample
    // sentence, and editors make many fonts of the same few descriptions.
    std::map<std::string, std::pair<CGFloat, CGFloat>> metrics;
    // Sizes of strings measured before (see qsd::quartz::appendText): an editor laying itself out
    // measures the same few words again and again (a switch's states, a readout's extremes).
    std::unordered_map<std::string, CGSize> sizes;
    // One-line text and metrics without Pango's fontsets (see QSDLineFaces.h).
    std::unique_ptr<qsd::quartz::LineFaces> lines;

    TextSystem() {
        // The language itemizing uses, set so that measuring loads the same fontsets: a fontset
        // asked for without a language is another fontconfig pattern to Pango, which costs two
        // threads to match and sort.
        pango_context_set_language(context, pango_language_get_default());
        pango_cairo_context_set_resolution(context, 72);          // one point per unit
        pango_context_set_round_glyph_positions(context, FALSE);  // exact advances at every scale
        cairo_font_options_t* options = cairo_font_options_create();
        // Unhinted metrics: advances scale exactly, so text lays out the same at every backing
        // scale and letters are evenly spaced. Slight hinting fits the outlines to the pixel grid
        // vertically only (baseline, x-height and bars sharp at scale 1) and leaves their widths
        // and positions alone.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        lines = std::make_unique<qsd::quartz::LineFaces>(config, options);
        cairo_font_options_destroy(options);
    }

    // The context with Pango's font map, for text Pango sets itself. Made only then: a font map
    // starts a thread that loads the machine's own font configuration, which nothing here uses.
    PangoContext* pango() {
        if (!fontMap) {
            fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
            pango_context_set_font_map(context, fontMap);
        }
        return context;
    }
};

TextSystem& text() {
    static TextSystem* system = new TextSystem();  // lives for the process, like the fonts it holds
    return *system;
}

}  // namespace

namespace qsd::quartz {
LineFaces& textLineFaces() { return *text().lines; }
PangoContext* textContext() { return text().pango(); }
}  // namespace qsd::quartz

namespace {

// A face as fontconfig describes it, found in `path`.
Ref<CTFontDescriptor> faceOf(FcPattern* pattern, const std::string& path) {
    Ref<CTFontDescriptor> d = make<CTFontDescriptor>();
    FcChar8* s = nullptr;
    if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch) d->postScriptName = (const char*)s;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &s) == FcResultMatch) d->family = (const char*)s;
    int value = 0;
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &value) == FcResultMatch) d->weight = FcWeightToOpenType(value);
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &value) == FcResultMatch) d->italic = value != FC_SLANT_ROMAN;
    if (FcPatternGetInteger(pattern, FC_WIDTH, 0, &value) == FcResultMatch) d->condensed = value < FC_WIDTH_NORMAL;
    d->file = path;
    return d;
}

// The faces fontconfig found in a file it has just added: the patterns from `first` on in the
// configuration's application fonts (a file is read once, by fontconfig, not a second time here).
std::vector<Ref<CTFontDescriptor>> facesAddedFrom(FcConfig* config, int first, const std::string& path) {
    std::vector<Ref<CTFontDescriptor>> result;
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    for (int i = first; set && i < set->nfont; ++i) result.push_back(faceOf(set->fonts[i], path));
    return result;
}

int applicationFontCount(FcConfig* config) {
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    return set ? set->nfont : 0;
}

// Registers a file without telling the font map; true when it was registered before or now.
bool addFontFile(const std::string& path) {
    TextSystem& t = text();
    if (t.files.count(path)) return true;
    const int first = applicationFontCount(t.config);
    if (!FcConfigAppFontAddFile(t.config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    std::vector<Ref<CTFontDescriptor>> faces = facesAddedFrom(t.config, first, path);
    if (faces.empty()) return false;
    for (const auto& face : faces) t.faces.emplace(face->postScriptName, face);
    t.files.emplace(path, std::move(faces));
    return true;
}

bool isFontFileName(const std::string& name) {
    return name.size() > 4 && (name.ends_with(".otf") || name.ends_with(".ttf"));
}

// The name of the file a pattern describes, without its folder; empty when it names none.
std::string fileNameOf(FcPattern* pattern) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return {};
    const std::string_view path = (const char*)file;
    return std::string(path.substr(path.find_last_of('/') + 1));
}

// `text` as XML character data.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Registers a folder's fonts from fontconfig's cache of it in `cacheFolder` (fc-cache writes it
// when the folder is built), without reading a font file: reading them is most of what
// registering costs (fontconfig works out every face's coverage). Fontconfig takes the cache only
// while the folder is as it was when the cache was made (its modification time); the cache is
// used only when it lists nothing but .otf and .ttf files directly in the folder, none of them
// registered yet, so the faces are those reading the files would give. Answers the files
// registered, 0 when the files must be read instead.
int addCachedFolder(const std::string& folder, const std::string& cacheFolder) {
    TextSystem& t = text();
    if (cacheFolder.empty()) return 0;
    if (!t.cacheFolders.count(cacheFolder)) {
        const std::string xml = "<fontconfig><cachedir>" + xmlEscaped(cacheFolder) + "</cachedir></fontconfig>";
        if (!FcConfigParseAndLoadFromMemory(t.config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcFalse)) return 0;
        t.cacheFolders.insert(cacheFolder);
    }
    const auto* dir = reinterpret_cast<const FcChar8*>(folder.c_str());
    FcCache* cache = FcDirCacheLoad(dir, t.config, nullptr);
    if (!cache) return 0;
    bool usable = FcCacheNumSubdir(cache) == 0 && FcCacheNumFont(cache) > 0;
    if (FcFontSet* listed = usable ? FcCacheCopySet(cache) : nullptr) {
        for (int i = 0; i < listed->nfont && usable; ++i) {
            const std::string name = fileNameOf(listed->fonts[i]);
            usable = isFontFileName(name) && !t.files.count(folder + "/" + name);
        }
        FcFontSetDestroy(listed);
    }
    const int first = applicationFontCount(t.config);
    usable = usable && FcConfigAppFontAddDir(t.config, dir);
    FcDirCacheUnload(cache);
    if (!usable) return 0;
    // Fontconfig gives each face its file in this folder; faces are kept by that path, as when
    // the files are read one by one.
    FcFontSet* set = FcConfigGetFonts(t.config, FcSetApplication);
    int registered = 0;
    for (int i = first; set && i < set->nfont; ++i) {
        const std::string path = folder + "/" + fileNameOf(set->fonts[i]);
        auto [entry, added] = t.files.try_emplace(path);
        registered += added ? 1 : 0;
        Ref<CTFontDescriptor> face = faceOf(set->fonts[i], path);
        t.faces.emplace(face->postScriptName, face);
        entry->second.push_back(face);
    }
    return registered;
}

// New faces change what every font description matches: the font map and the measured metrics
// start again.
void fontsChanged() {
    TextSystem& t = text();
    if (t.fontMap) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(t.fontMap));
    t.metrics.clear();
    t.sizes.clear();
    t.lines->clear();
}

struct SystemName {
    const char* name;
    const char* family;
    int weight;
    bool italic;
};
const SystemName systemNames[] = {
    {"HelveticaNeue", "Nimbus Sans", 400, false},
    {"Helvetica", "Nimbus Sans", 400, false},
    {"HelveticaNeue-Medium", "Nimbus Sans", 700, false},
    {"HelveticaNeue-Bold", "Nimbus Sans", 700, false},
    {"Helvetica-Bold", "Nimbus Sans", 700, false},
    {"HelveticaNeue-Italic", "Nimbus Sans", 400, true},
    {"HelveticaNeue-CondensedBold", "Nimbus Sans Narrow", 700, false},
};

}  // namespace

bool CTFontManagerRegisterFontsForURL(const std::string& path) {
    const size_t before = text().files.size();
    if (!addFontFile(path)) return false;
    if (text().files.size() != before) fontsChanged();
    return true;
}

int QSDRegisterFontsInDirectory(const std::string& path, const std::string& cacheFolder) {
    const size_t before = text().files.size();
    int registered = addCachedFolder(path, cacheFolder);
    if (registered == 0) {
        DIR* dir = opendir(path.c_str());
        if (!dir) return 0;
        std::set<std::string> names;  // sorted: the same order on every machine
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (isFontFileName(name)) names.insert(name);
        }
        closedir(dir);
        for (const std::string& name : names) registered += addFontFile(path + "/" + name) ? 1 : 0;
    }
    if (text().files.size() != before) fontsChanged();  // once for the whole folder
    return registered;
}

std::vector<Ref<CTFontDescriptor>> CTFontManagerCreateFontDescriptorsFromURL(const std::string& path) {
    if (!CTFontManagerRegisterFontsForURL(path)) return {};
    return text().files.at(path);
}

Ref<NSFont> CTFontCreateWithFontDescriptor(CTFontDescriptor* d, CGFloat size) {
    if (!d) return nullptr;
    return make<NSFont>(d->postScriptName, d->family, d->weight, d->italic, d->condensed, size);
}

NSFont::NSFont(std::string name, std::string family, int weight, bool italic, bool condensed, CGFloat size)
    : _name(std::move(name)), _family(std::move(family)), _size(size) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, _family.c_str());
    pango_font_description_set_weight(description, (PangoWeight)weight);
    pango_font_description_set_style(description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(description, condensed ? PANGO_STRETCH_CONDENSED : PANGO_STRETCH_NORMAL);
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    _description = description;
}

NSFont::~NSFont() { pango_font_description_free(static_cast<PangoFontDescription*>(_description)); }

Ref<NSFont> NSFont::fontWithNameSize(const std::string& name, CGFloat size) {
    TextSystem& t = text();
    for (const SystemName& s : systemNames)
        if (name == s.name)
            return make<NSFont>(name, s.family, s.weight, s.italic, std::string(s.family).ends_with("Narrow"), size);
    auto it = t.faces.find(name);
    if (it == t.faces.end()) return nullptr;
    return CTFontCreateWithFontDescriptor(it->second, size);
}

Ref<NSFont> NSFont::systemFontOfSize(CGFloat size) { return fontWithNameSize("HelveticaNeue", size); }
Ref<NSFont> NSFont::boldSystemFontOfSize(CGFloat size) { return fontWithNameSize("HelveticaNeue-Bold", size); }

bool NSFont::isEqual(const NSFont* other) const {
    return other && pango_font_description_equal(static_cast<PangoFontDescription*>(_description),
                                                 static_cast<PangoFontDescription*>(other->_description));
}

namespace {

bool throughPango = false;  // see QSDTextMeasuresThroughPango
bool ownFaces = true;       // see QSDTextUsesLineFaces

// Ascent and descent of a font description as Pango gives them: the largest of the faces that set
// its language's sample sentence, from the faces' own extents. Pango's own answer lays the sentence
// out twice for this (once in a second font of the same size), a few dozen glyph loads per size.
std::pair<int, int> sampleExtents(TextSystem& t, const PangoFontDescription* description) {
    PangoContext* context = t.pango();
    PangoLanguage* language = pango_context_get_language(context);
    PangoFontset* fontset = pango_font_map_load_fontset(t.fontMap, context, description, language);
    std::pair<int, int> extents{0, 0};
    if (!fontset) return extents;
    std::set<PangoFont*> seen;
    for (const char* p = pango_language_get_sample_string(language); *p; p = g_utf8_next_char(p)) {
        PangoFont* font = pango_fontset_get_font(fontset, g_utf8_get_char(p));
        if (!font) continue;
        if (seen.insert(font).second) {
            hb_font_extents_t e{};
            hb_font_get_extents_for_direction(pango_font_get_hb_font(font), HB_DIRECTION_LTR, &e);
            extents = {std::max<int>(extents.first, e.ascender), std::max<int>(extents.second, -e.descender)};
        }
        g_object_unref(font);
    }
    g_object_unref(fontset);
    return extents;
}

}  // namespace

void NSFont::measure() const {
    if (_measured) return;
    TextSystem& t = text();
    auto* description = static_cast<PangoFontDescription*>(_description);
    char* key = pango_font_description_to_string(description);
    auto found = t.metrics.find(key);
    if (found == t.metrics.end()) {
        std::pair<int, int> measured;
        if (throughPango) {
            PangoFontMetrics* metrics = pango_context_get_metrics(t.pango(), description, nullptr);
            measured = {pango_font_metrics_get_ascent(metrics), pango_font_metrics_get_descent(metrics)};
            pango_font_metrics_unref(metrics);
        } else if (!ownFaces || !t.lines->sampleExtents(description, pango_context_get_language(t.context), measured)) {
            measured = sampleExtents(t, description);
        }
        found = t.metrics
                    .emplace(key, std::pair<CGFloat, CGFloat>{measured.first / (CGFloat)PANGO_SCALE,
                                                              -measured.second / (CGFloat)PANGO_SCALE})
                    .first;
    }
    g_free(key);
    std::tie(_ascender, _descender) = found->second;
    _measured = true;
}
CGFloat NSFont::ascender() const { return measure(), _ascender; }
CGFloat NSFont::descender() const { return measure(), _descender; }

namespace {

PangoLayout* layoutFor(const NSAttributedString* string, CGFloat width, int alignmentOverride = -1) {
    TextSystem& t = text();
    PangoLayout* layout = pango_layout_new(t.context);
    pango_layout_set_text(layout, string->string().c_str(), (int)string->length());
    PangoAttrList* list = pango_attr_list_new();
    Ref<NSFont> fallback;
    for (const NSAttributedString::Run& run : string->runs()) {
        auto* font = dynamic_cast<NSFont*>(
            run.attributes.count(NSFontAttributeName) ? run.attributes.at(NSFontAttributeName).get() : nullptr);
        if (!font) {
            if (!fallback) fallback = NSFont::systemFontOfSize(12);
            font = fallback;
        }
        PangoAttribute* a = pango_attr_font_desc_new(static_cast<PangoFontDescription*>(font->pangoDescription()));
        a->start_index = (guint)run.range.location;
        a->end_index = (guint)(run.range.location + run.range.length);
        pango_attr_list_insert(list, a);
        if (CGColorRef color = QSDCGColorFromObject(run.attributes.count(NSForegroundColorAttributeName)
                                                        ? run.attributes.at(NSForegroundColorAttributeName).get()
                                                        : nullptr)) {
            const auto& k = color->components();
            PangoAttribute* fg =
                pango_attr_foreground_new((guint16)(k[0] * 65535), (guint16)(k[1] * 65535), (guint16)(k[2] * 65535));
            PangoAttribute* alpha = pango_attr_foreground_alpha_new((guint16)std::clamp(k[3] * 65535, 1.0, 65535.0));
            for (PangoAttribute* x : {fg, alpha}) {
                x->start_index = a->start_index;
                x->end_index = a->end_index;
                pango_attr_list_insert(list, x);
            }
        }
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
    NSTextAlignment alignment = NSTextAlignmentLeft;
    if (auto* style = dynamic_cast<NSParagraphStyle*>(string->attributeAtIndex(NSParagraphStyleAttributeName, 0)))
        alignment = style->alignment();
    if (alignmentOverride >= 0) alignment = (NSTextAlignment)alignmentOverride;
    if (width > 0) {
        pango_layout_set_width(layout, (int)(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout, alignment == NSTextAlignmentCenter  ? PANGO_ALIGN_CENTER
                                       : alignment == NSTextAlignmentRight ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
    return layout;
}

// One line of text shaped without laying it out. Pango's layout (even its line breaking) asks
// every font of the text for its line height, which Pango works out by laying out a sample sentence
// in a second font of that size: a few dozen glyph loads for each new size, for a value used only
// between lines. Text here is one line nearly always; it is itemized and shaped here as the layout
// would, and placed as the layout places a line (tests compare the two).
struct OneLine {
    GList* items = nullptr;                 // visual order
    std::vector<PangoGlyphString*> glyphs;  // by item, in the same order
    PangoRectangle logical{};               // in layout coordinates, top at 0
    int baseline = 0;
    // Or runs in faces of our own choosing (no items), with their attributes, by run.
    std::vector<const qsd::quartz::LineFace*> faces;
    std::vector<GSList*> attributes;
    OneLine() = default;
    OneLine(const OneLine&) = delete;
    OneLine& operator=(const OneLine&) = delete;
    ~OneLine() {
        for (PangoGlyphString* g : glyphs) pango_glyph_string_free(g);
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
        for (GSList* a : attributes) g_slist_free_full(a, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    }
};

// Text whose runs each take one font and colour, shaped in faces of our own choosing as Pango
// itemizes and shapes it (see QSDLineFaces.h); false when Pango must lay it out.
bool ownRuns(PangoContext* context, const char* text, int length, PangoAttrList* attributes, OneLine& one) {
    PangoScript script = PANGO_SCRIPT_COMMON;
    PangoLanguage* language = nullptr;
    if (!qsd::quartz::LineFaces::plainLine(text, length, pango_context_get_language(context), script, language))
        return false;
    // The runs: font attributes one after another across the whole text, colours on whole runs.
    GSList* all = pango_attr_list_get_attributes(attributes);
    std::vector<PangoAttribute*> fonts, colours;
    for (GSList* l = all; l; l = l->next) {
        auto* a = static_cast<PangoAttribute*>(l->data);
        (a->klass->type == PANGO_ATTR_FONT_DESC ? fonts : colours).push_back(a);
    }
    bool plain = !fonts.empty();
    for (size_t i = 0; i < fonts.size() && plain; ++i) {
        const guint end = i + 1 < fonts.size() ? fonts[i + 1]->start_index : (guint)length;
        plain = fonts[i]->start_index == (i ? fonts[i - 1]->end_index : 0) && fonts[i]->end_index == end &&
                end > fonts[i]->start_index;
        // A run after the first that starts with a space would have the space itemized with the run before.
        plain = plain &&
                (i == 0 || g_unichar_type(g_utf8_get_char(text + fonts[i]->start_index)) != G_UNICODE_SPACE_SEPARATOR);
    }
    for (PangoAttribute* a : colours) {
        bool onRun = false;
        for (PangoAttribute* f : fonts) onRun |= a->start_index == f->start_index && a->end_index == f->end_index;
        plain = plain && onRun &&
                (a->klass->type == PANGO_ATTR_FOREGROUND || a->klass->type == PANGO_ATTR_FOREGROUND_ALPHA);
    }
    for (size_t i = 0; i < fonts.size() && plain; ++i) {
        // The run's font as itemizing makes it: the context's, with the attribute's fields over it.
        PangoFontDescription* description = pango_font_description_copy(pango_context_get_font_description(context));
        pango_font_description_merge(description, reinterpret_cast<PangoAttrFontDesc*>(fonts[i])->desc, TRUE);
        PangoGlyphString* glyphs = pango_glyph_string_new();
        const int offset = (int)fonts[i]->start_index;
        const qsd::quartz::LineFace* face = qsd::quartz::textLineFaces().shape(
            text, length, offset, (int)fonts[i]->end_index - offset, description, script, language, glyphs);
        pango_font_description_free(description);
        plain = face;
        one.faces.push_back(face);
        one.glyphs.push_back(glyphs);
        GSList* own = nullptr;
        for (PangoAttribute* a : colours)
            if (a->start_index == fonts[i]->start_index) own = g_slist_prepend(own, pango_attribute_copy(a));
        one.attributes.push_back(g_slist_reverse(own));
    }
    g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    if (!plain) {
        for (PangoGlyphString* g : one.glyphs) pango_glyph_string_free(g);
        for (GSList* a : one.attributes)
            g_slist_free_full(a, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
        one.glyphs.clear(), one.attributes.clear(), one.faces.clear();
    }
    return plain;
}

// Text Pango would break or treat specially (line and paragraph separators, tabs, controls), and
// a font that changes only its colour (the layout shapes across that, itemizing would not).
bool plainOneLine(const char* text, PangoAttrList* attributes) {
    for (const char* p = text; *p; ++p)
        if ((unsigned char)*p < 0x20 || *p == 0x7f || std::string_view(p).starts_with("\xe2\x80\xa8") ||
            std::string_view(p).starts_with("\xe2\x80\xa9"))
            return false;
    GSList* all = pango_attr_list_get_attributes(attributes);
    const PangoFontDescription* previous = nullptr;
    bool plain = true;
    for (GSList* l = all; l; l = l->next) {
        auto* a = static_cast<PangoAttribute*>(l->data);
        if (a->klass->type != PANGO_ATTR_FONT_DESC) continue;
        const PangoFontDescription* d = reinterpret_cast<PangoAttrFontDesc*>(a)->desc;
        if (previous && pango_font_description_equal(previous, d)) plain = false;
        previous = d;
    }
    g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return plain;
}

// A run's logical extents as Pango gives them: its advances across, and the font's ascent and
// descent (Pango's cairo fonts give every glyph the font's line, unhinted here). Pango would load
// every glyph for this, to keep its ink extents too; glyphs are loaded once, when they are drawn.
// A glyph the font lacks (drawn as a box with its code) has its own extents: Pango measures those.
PangoRectangle logicalExtents(PangoGlyphString* glyphs, PangoFont* font) {
    PangoRectangle run{0, 0, 0, 0};
    if (glyphs->num_glyphs == 0) return run;
    // No font at all (nothing registered), or hinted metrics, which Pango rounds: Pango measures.
    cairo_scaled_font_t* scaled =
        font && PANGO_IS_CAIRO_FONT(font) ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)) : nullptr;
    bool measured = !scaled;
    if (scaled) {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_scaled_font_get_font_options(scaled, options);
        measured = cairo_font_options_get_hint_metrics(options) != CAIRO_HINT_METRICS_OFF;
        cairo_font_options_destroy(options);
    }
    for (int i = 0; i < glyphs->num_glyphs && !measured; ++i)
        measured = glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG;
    if (measured) {
        pango_glyph_string_extents(glyphs, font, nullptr, &run);
        return run;
    }
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled, &extents);
    run.y = -pango_units_from_double(extents.ascent);
    run.height = pango_units_from_double(extents.ascent + extents.descent);
    for (int i = 0; i < glyphs->num_glyphs; ++i) run.width += glyphs->glyphs[i].geometry.width;
    return run;
}

bool oneLine(PangoLayout* layout, OneLine& one) {
    const char* text = pango_layout_get_text(layout);
    PangoAttrList* attributes = pango_layout_get_attributes(layout);
    if (throughPango || !attributes || pango_layout_get_indent(layout) != 0 || pango_layout_get_justify(layout) ||
        !pango_layout_get_auto_dir(layout) || !plainOneLine(text, attributes))
        return false;
    PangoContext* context = pango_layout_get_context(layout);
    const int length = (int)strlen(text);
    // The layout's own choice of direction (deprecated for new code, kept by Pango for its layout).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    PangoDirection direction = pango_find_base_dir(text, length);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (direction == PANGO_DIRECTION_NEUTRAL) direction = pango_context_get_base_dir(context);
    PangoRectangle line{0, 0, 0, 0};
    auto add = [&line](const PangoRectangle& run) {
        const int x = std::min(line.x, line.width + run.x), y = std::min(line.y, run.y);
        line.width = std::max(line.x + line.width, line.width + run.x + run.width) - x;
        line.height = std::max(line.y + line.height, run.y + run.height) - y;
        line.x = x, line.y = y;
    };
    if (ownFaces && (direction == PANGO_DIRECTION_LTR || direction == PANGO_DIRECTION_WEAK_LTR) &&
        ownRuns(context, text, length, attributes, one)) {
        for (size_t i = 0; i < one.faces.size(); ++i)
            add({0, -one.faces[i]->ascent, pango_glyph_string_get_width(one.glyphs[i]), one.faces[i]->height});
    } else {
        qsd::quartz::textContext();
        GList* logicalOrder = pango_itemize_with_base_dir(context, direction, text, 0, length, attributes, nullptr);
        one.items = pango_reorder_items(logicalOrder);
        g_list_free(logicalOrder);  // the items now belong to the visual list
        for (GList* l = one.items; l; l = l->next) {
            auto* item = static_cast<PangoItem*>(l->data);
            PangoGlyphString* glyphs = pango_glyph_string_new();
            pango_shape_with_flags(text + item->offset, item->length, text, length, &item->analysis, glyphs,
                                   PANGO_SHAPE_NONE);
            one.glyphs.push_back(glyphs);
            add(logicalExtents(glyphs, item->analysis.font));
        }
    }
    const int wrapWidth = pango_layout_get_width(layout);
    if (wrapWidth >= 0 && line.width > wrapWidth) return false;  // it wraps: the layout breaks it
    // The line's place across the layout, as Pango aligns it: within the set width, or within the
    // widest line (this one) when no width is set.
    PangoAlignment alignment = pango_layout_get_alignment(layout);
    if (alignment != PANGO_ALIGN_CENTER && direction == PANGO_DIRECTION_RTL)
        alignment = alignment == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    const int width = wrapWidth >= 0 ? wrapWidth : line.width;
    int x = 0;
    if (width != 0 && alignment == PANGO_ALIGN_RIGHT) {
        x = width - line.width;
    } else if (width != 0 && alignment == PANGO_ALIGN_CENTER) {
        x = (width - line.width) / 2;
        if (((width | line.width) & (PANGO_SCALE - 1)) == 0) x = PANGO_UNITS_ROUND(x);
    }
    one.baseline = -line.y;
    one.logical = {line.x + x, 0, line.width, line.height};
    return true;
}

// Adds the glyphs' outlines at the current point as Pango's cairo renderer adds them: each at the
// point's place read back from Cairo (in device fixed point), plus its advances and offsets; the
// current point is kept.
void glyphPath(cairo_t* cr, cairo_scaled_font_t* font, const PangoGlyphString* glyphs) {
    const bool hadPoint = cairo_has_current_point(cr);
    double baseX = 0, baseY = 0;
    cairo_get_current_point(cr, &baseX, &baseY);
    std::vector<cairo_glyph_t> placed;
    placed.reserve(glyphs->num_glyphs);
    int x = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& g = glyphs->glyphs[i];
        if (g.glyph != PANGO_GLYPH_EMPTY)
            placed.push_back({g.glyph, baseX + (double)(x + g.geometry.x_offset) / PANGO_SCALE,
                              g.geometry.y_offset == 0 ? baseY : baseY + (double)g.geometry.y_offset / PANGO_SCALE});
        x += g.geometry.width;
    }
    cairo_save(cr);
    cairo_set_scaled_font(cr, font);
    cairo_glyph_path(cr, placed.data(), (int)placed.size());
    cairo_restore(cr);
    if (hadPoint)
        cairo_move_to(cr, baseX, baseY);
    else
        cairo_new_sub_path(cr);
}

// Fills the glyph outlines of every run in its colour. Cairo draws glyph images only at whole
// device pixels, which spaces letters unevenly at scale 1; outlines keep the exact positions.
void fillRun(cairo_t* cr, PangoFont* font, const qsd::quartz::LineFace* face, GSList* attributes,
             PangoGlyphString* glyphs, double x, double baseline, double contextAlpha) {
    double rgba[4] = {0, 0, 0, contextAlpha};
    for (GSList* l = attributes; l; l = l->next) {
        auto* attribute = static_cast<PangoAttribute*>(l->data);
        if (attribute->klass->type == PANGO_ATTR_FOREGROUND) {
            const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attribute)->color;
            rgba[0] = c.red / 65535.0, rgba[1] = c.green / 65535.0, rgba[2] = c.blue / 65535.0;
        } else if (attribute->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
            rgba[3] = contextAlpha * reinterpret_cast<PangoAttrInt*>(attribute)->value / 65535.0;
        }
    }
    cairo_new_path(cr);
    cairo_move_to(cr, x / PANGO_SCALE, baseline / PANGO_SCALE);
    if (face)
        glyphPath(cr, face->scaled, glyphs);
    else
        pango_cairo_glyph_string_path(cr, font, glyphs);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_fill(cr);
}

// Fills the layout's runs; `one` is its one line when it has one, shaped already.
void fillLayout(cairo_t* cr, PangoLayout* layout, const OneLine* line, double contextAlpha) {
    if (line) {
        const OneLine& one = *line;
        int x = one.logical.x;
        size_t i = 0;
        for (; i < one.faces.size(); ++i) {
            fillRun(cr, nullptr, one.faces[i], one.attributes[i], one.glyphs[i], x, one.baseline, contextAlpha);
            x += pango_glyph_string_get_width(one.glyphs[i]);
        }
        for (GList* l = one.items; l; l = l->next, ++i) {
            auto* item = static_cast<PangoItem*>(l->data);
            fillRun(cr, item->analysis.font, nullptr, item->analysis.extra_attrs, one.glyphs[i], x, one.baseline,
                    contextAlpha);
            x += pango_glyph_string_get_width(one.glyphs[i]);
        }
        return;
    }
    qsd::quartz::textContext();
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run) continue;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        fillRun(cr, run->item->analysis.font, nullptr, run->item->analysis.extra_attrs, run->glyphs, logical.x,
                pango_layout_iter_get_baseline(iter), contextAlpha);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
}

// The layout's logical extents, from its one line where it has one.
PangoRectangle logicalExtents(PangoLayout* layout, const OneLine* one) {
    if (one) return one->logical;
    qsd::quartz::textContext();
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical;
}

}  // namespace

void QSDTextMeasuresThroughPango(bool pango) {
    throughPango = pango;
    text().metrics.clear();
    text().sizes.clear();
}

void QSDTextUsesLineFaces(bool own) {
    ownFaces = own;
    text().metrics.clear();
    text().sizes.clear();
}

CGSize NSAttributedStringSize(const NSAttributedString* string) {
    if (!string || string->length() == 0) return CGSizeZero;
    TextSystem& t = text();
    std::string key;
    qsd::quartz::appendText(key, string);
    if (auto found = t.sizes.find(key); found != t.sizes.end()) return found->second;
    PangoLayout* layout = layoutFor(string, 0);
    OneLine one;
    const PangoRectangle logical = logicalExtents(layout, oneLine(layout, one) ? &one : nullptr);
    g_object_unref(layout);
    const CGSize size{logical.width / (CGFloat)PANGO_SCALE, logical.height / (CGFloat)PANGO_SCALE};
    // Bounded: a readout measured as its value changes would otherwise grow it for good.
    if (t.sizes.size() >= 1024) t.sizes.clear();
    t.sizes.emplace(std::move(key), size);
    return size;
}

void NSAttributedStringDrawInRect(const NSAttributedString* string, CGRect rect, CGContextRef context) {
    QSDAttributedStringDrawInRect(string, rect, context, true, -1);
}

void QSDAttributedStringDrawInRect(const NSAttributedString* string, CGRect rect, CGContextRef context, bool wrapped,
                                   int alignmentOverride) {
    if (!string || string->length() == 0 || CGRectIsEmpty(rect)) return;
    rect = CGRectStandardize(rect);
    cairo_t* cr = qsd::quartz::cairoOf(context);
    qsd::quartz::noteInk(context, rect);  // the text is clipped to the rectangle
    PangoLayout* layout = layoutFor(string, wrapped ? rect.size.width : 0, alignmentOverride);
    OneLine shaped;
    const OneLine* one = oneLine(layout, shaped) ? &shaped : nullptr;
    double x = 0;
    if (!wrapped) {
        // One line, placed by its alignment inside the rectangle (Pango aligns only wrapped text).
        const double width = logicalExtents(layout, one).width / (double)PANGO_SCALE;
        const PangoAlignment alignment = pango_layout_get_alignment(layout);
        x = alignment == PANGO_ALIGN_CENTER  ? (rect.size.width - width) / 2
            : alignment == PANGO_ALIGN_RIGHT ? rect.size.width - width
                                             : 0;
    }
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // Pango lays out downward from the top left: flip into the rectangle's top-left corner.
    cairo_translate(cr, rect.origin.x + x, rect.origin.y + rect.size.height);
    cairo_scale(cr, 1, -1);
    cairo_set_source_rgba(cr, 0, 0, 0, context->state().alpha);
    NSObject* strokeWidthObject = string->attributeAtIndex(NSStrokeWidthAttributeName, 0);
    const double strokeWidth = strokeWidthObject ? static_cast<NSNumber*>(strokeWidthObject)->doubleValue() : 0;
    if (strokeWidth == 0) {
        fillLayout(cr, layout, one, context->state().alpha);
    } else {
        // Outlined text: the width is a percentage of the point size; negative also fills.
        auto* font = dynamic_cast<NSFont*>(string->attributeAtIndex(NSFontAttributeName, 0));
        CGColorRef fill = QSDCGColorFromObject(string->attributeAtIndex(NSForegroundColorAttributeName, 0));
        CGColorRef stroke = QSDCGColorFromObject(string->attributeAtIndex(NSStrokeColorAttributeName, 0));
        qsd::quartz::textContext();
        pango_cairo_layout_path(cr, layout);
        if (strokeWidth < 0) {
            qsd::quartz::setSource(context, cr, fill ? fill : CGColorGetConstantColor(kCGColorBlack));
            cairo_fill_preserve(cr);
        }
        qsd::quartz::setSource(context, cr, stroke ? stroke : fill ? fill : CGColorGetConstantColor(kCGColorBlack));
        cairo_set_line_width(cr, std::fabs(strokeWidth) / 100.0 * (font ? font->pointSize() : 12.0));
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    g_object_unref(layout);
}
