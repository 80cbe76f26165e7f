// One-line text set in faces chosen and shaped without Pango's fontsets must be Pango's to the
// bit: the same matched pattern, HarfBuzz scale, glyphs, advances, offsets, clusters and line
// extents, the same pixels drawn at both scales, and Pango must still lay out what the faces cannot
// promise to set as Pango would.
#include "QSDLineFaces.h"
#include "QuartzTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <string>
#include <vector>

// Threads started through GLib, counted: Pango starts its fontconfig threads with g_thread_new.
int threadsStarted = 0;
extern "C" GThread* g_thread_new(const gchar* name, GThreadFunc func, gpointer data) {
    using New = GThread* (*)(const gchar*, GThreadFunc, gpointer);
    static New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, "g_thread_new"));
    ++threadsStarted;
    return next(name, func, data);
}

namespace {

std::string describe(FcPattern* pattern) {
    FcChar8* text = FcNameUnparse(pattern);
    std::string s = text ? (const char*)text : "";
    FcStrFree(text);
    return s;
}

using qsd::quartz::LineFace;
using qsd::quartz::LineFaces;
using qsd::quartz::textContext;
using qsd::quartz::textLineFaces;

class LineFacesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(QSDRegisterFontsInDirectory(QSD_FONTS_DIR), 5); }
    void TearDown() override { QSDTextUsesLineFaces(true); }

    // The run's font as itemizing makes it from the context's and a font attribute.
    static PangoFontDescription* runDescription(NSFont* font) {
        PangoFontDescription* d = pango_font_description_copy(pango_context_get_font_description(textContext()));
        pango_font_description_merge(d, static_cast<PangoFontDescription*>(font->pangoDescription()), TRUE);
        return d;
    }
    // The whole of `s` as one run in `d`, null when declined.
    static const LineFace* shapeWhole(const std::string& s, PangoFontDescription* d, PangoGlyphString* glyphs) {
        PangoScript script = PANGO_SCRIPT_COMMON;
        PangoLanguage* language = nullptr;
        const int length = (int)s.size();
        if (!LineFaces::plainLine(s.c_str(), length, pango_context_get_language(textContext()), script, language))
            return nullptr;
        return textLineFaces().shape(s.c_str(), length, 0, length, d, script, language, glyphs);
    }
    // Pango's item against a run shaped here: the matched pattern, HarfBuzz scale, line extents,
    // glyphs with their advances, offsets and clusters, and their ink as Pango's font measures it.
    static void expectSameRun(PangoItem* item, const std::string& s, const LineFace* face, PangoGlyphString* own) {
        PangoGlyphString* pango = pango_glyph_string_new();
        pango_shape_with_flags(s.c_str() + item->offset, item->length, s.c_str(), (int)s.size(), &item->analysis, pango,
                               PANGO_SHAPE_NONE);
        FcPattern* chosen = pango_fc_font_get_pattern(PANGO_FC_FONT(item->analysis.font));
        EXPECT_TRUE(FcPatternEqual(face->pattern, chosen))
            << "own   " << describe(face->pattern) << "\npango " << describe(chosen);
        int ownX = 0, ownY = 0, pangoX = 0, pangoY = 0;
        hb_font_get_scale(face->font, &ownX, &ownY);
        hb_font_get_scale(pango_font_get_hb_font(item->analysis.font), &pangoX, &pangoY);
        EXPECT_EQ(ownX, pangoX);
        EXPECT_EQ(ownY, pangoY);
        cairo_font_extents_t ownLine, pangoLine;
        cairo_scaled_font_extents(face->scaled, &ownLine);
        cairo_scaled_font_extents(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->analysis.font)), &pangoLine);
        EXPECT_EQ(ownLine.ascent, pangoLine.ascent);
        EXPECT_EQ(ownLine.descent, pangoLine.descent);
        EXPECT_EQ(ownLine.height, pangoLine.height);
        ASSERT_EQ(own->num_glyphs, pango->num_glyphs);
        for (int i = 0; i < own->num_glyphs; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(own->glyphs[i].glyph, pango->glyphs[i].glyph);
            EXPECT_EQ(own->glyphs[i].geometry.width, pango->glyphs[i].geometry.width);
            EXPECT_EQ(own->glyphs[i].geometry.x_offset, pango->glyphs[i].geometry.x_offset);
            EXPECT_EQ(own->glyphs[i].geometry.y_offset, pango->glyphs[i].geometry.y_offset);
            EXPECT_EQ(own->log_clusters[i], pango->log_clusters[i]);
            EXPECT_EQ(own->glyphs[i].attr.is_cluster_start, pango->glyphs[i].attr.is_cluster_start);
        }
        PangoRectangle ownInk, pangoInk;
        pango_glyph_string_extents(own, item->analysis.font, &ownInk, nullptr);
        pango_glyph_string_extents(pango, item->analysis.font, &pangoInk, nullptr);
        EXPECT_EQ(ownInk.x, pangoInk.x);
        EXPECT_EQ(ownInk.width, pangoInk.width);
        EXPECT_EQ(ownInk.y, pangoInk.y);
        EXPECT_EQ(ownInk.height, pangoInk.height);
        pango_glyph_string_free(pango);
    }
    // Some characters the icon face has (private use), as UTF-8.
    static std::string iconCharacters(NSFont* icons, size_t count) {
        PangoFontDescription* d = runDescription(icons);
        const LineFace* face = textLineFaces().face(d, pango_context_get_language(textContext()));
        pango_font_description_free(d);
        std::string out;
        if (!face) return out;
        FcChar32 map[FC_CHARSET_MAP_SIZE], next = 0;
        for (FcChar32 page = FcCharSetFirstPage(face->charset, map, &next); page != FC_CHARSET_DONE && count;
             page = FcCharSetNextPage(face->charset, map, &next))
            for (FcChar32 c = page; c < page + 256 && count; ++c)
                if ((map[(c - page) / 32] >> ((c - page) % 32)) & 1 && c >= 0xe000) {
                    char bytes[8];
                    out.append(bytes, g_unichar_to_utf8(c, bytes));
                    --count;
                }
        return out;
    }
};

// Every face, at the editor's odd sizes and others, with letters, figures, units, kerning and
// ligature candidates, Latin-1 signs, Greek, spaces and the icon face's own characters: the face
// and its shaping must be exactly those Pango's itemizing and shaping give the same run.
TEST_F(LineFacesTest, FacesAndShapingAreThoseOfPango) {
    Ref<NSFont> icons = NSFont::fontWithNameSize("QSD-Icons-Regular", 12);
    const std::string iconText = iconCharacters(icons, 4);
    ASSERT_FALSE(iconText.empty());
    const std::vector<std::string> latin = {"Gain",
                                            "-12.5 dB",
                                            "1.25 kHz",
                                            "Wet/Dry 100 %",
                                            "AVATAR To Ty fi ffl",
                                            "\xc2\xb5s \xc2\xb1 0.5\xc2\xb0 \xc3\x97 2",
                                            "\xce\x91\xce\xb2\xce\xb3 \xce\xb4",
                                            "  padded  "};
    const struct {
        const char* name;
        const std::vector<std::string>* strings;
    } fonts[] = {{"HelveticaNeue", &latin},
                 {"HelveticaNeue-Bold", &latin},
                 {"HelveticaNeue-Italic", &latin},
                 {"HelveticaNeue-CondensedBold", &latin},
                 {"QSD-Icons-Regular", nullptr}};
    const std::vector<std::string> iconStrings = {iconText, iconText.substr(0, 3) + " " + iconText.substr(3)};
    PangoContext* context = textContext();
    int compared = 0;
    for (const auto& f : fonts)
        for (const double size : {9.375, 9.75, 11.625, 12.0, 12.5, 15.5, 22.0, 31.0})
            for (const std::string& s : f.strings ? *f.strings : iconStrings) {
                SCOPED_TRACE(testing::Message() << f.name << " " << size << " \"" << s << "\"");
                Ref<NSFont> font = NSFont::fontWithNameSize(f.name, size);
                ASSERT_TRUE(font);
                PangoFontDescription* d = runDescription(font);
                PangoGlyphString* own = pango_glyph_string_new();
                const LineFace* face = shapeWhole(s, d, own);
                ASSERT_TRUE(face) << "set in one face";
                PangoAttrList* attributes = pango_attr_list_new();
                pango_attr_list_insert(attributes, pango_attr_font_desc_new(d));
                GList* items = pango_itemize(context, s.c_str(), 0, (int)s.size(), attributes, nullptr);
                ASSERT_EQ(g_list_length(items), 1u);
                expectSameRun(static_cast<PangoItem*>(items->data), s, face, own);
                ++compared;
                g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
                pango_attr_list_unref(attributes);
                pango_glyph_string_free(own);
                pango_font_description_free(d);
            }
    EXPECT_EQ(compared, 4 * 8 * 8 + 8 * 2);
}

// A line of runs in different fonts (a readout's value and unit) is itemized by Pango into one item
// a run, each shaped with the whole line as its context: every run must be Pango's item.
TEST_F(LineFacesTest, RunsInDifferentFontsAreThoseOfPangosItems) {
    const struct {
        const char *first, *second;
        double firstSize, secondSize;
        std::string a, b;
    } cases[] = {{"HelveticaNeue-CondensedBold", "HelveticaNeue-CondensedBold", 12, 9.375, "-15.0", "dB"},
                 {"HelveticaNeue-CondensedBold", "HelveticaNeue-CondensedBold", 9.75, 12, "20.0", "kHz"},
                 {"HelveticaNeue", "HelveticaNeue-Bold", 12, 12, "AV", "AVA To"},
                 {"HelveticaNeue-Italic", "HelveticaNeue", 15.5, 11.625, "ffi ", "fi"}};
    PangoContext* context = textContext();
    for (const auto& c : cases) {
        const std::string s = c.a + c.b;
        SCOPED_TRACE(s);
        Ref<NSFont> fonts[2] = {NSFont::fontWithNameSize(c.first, c.firstSize),
                                NSFont::fontWithNameSize(c.second, c.secondSize)};
        PangoFontDescription* d[2] = {runDescription(fonts[0]), runDescription(fonts[1])};
        PangoAttrList* attributes = pango_attr_list_new();
        const int ends[2] = {(int)c.a.size(), (int)s.size()};
        for (int i = 0; i < 2; ++i) {
            PangoAttribute* a = pango_attr_font_desc_new(d[i]);
            a->start_index = i ? ends[0] : 0;
            a->end_index = ends[i];
            pango_attr_list_insert(attributes, a);
        }
        GList* items = pango_itemize(context, s.c_str(), 0, (int)s.size(), attributes, nullptr);
        ASSERT_EQ(g_list_length(items), 2u);
        PangoScript script = PANGO_SCRIPT_COMMON;
        PangoLanguage* language = nullptr;
        ASSERT_TRUE(
            LineFaces::plainLine(s.c_str(), (int)s.size(), pango_context_get_language(context), script, language));
        int i = 0;
        for (GList* l = items; l; l = l->next, ++i) {
            auto* item = static_cast<PangoItem*>(l->data);
            ASSERT_EQ(item->offset, i ? ends[0] : 0);
            ASSERT_EQ(item->length, ends[i] - item->offset);
            PangoGlyphString* own = pango_glyph_string_new();
            const LineFace* face = textLineFaces().shape(s.c_str(), (int)s.size(), item->offset, item->length, d[i],
                                                         script, language, own);
            ASSERT_TRUE(face);
            expectSameRun(item, s, face, own);
            pango_glyph_string_free(own);
        }
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
        pango_attr_list_unref(attributes);
        for (PangoFontDescription* x : d) pango_font_description_free(x);
    }
}

// What Pango would split, replace or fall back on is left to Pango: characters the face lacks (the
// icon face has no letters, the text faces no icons), marks, right-to-left text, two scripts, tabs,
// format characters and emoji.
TEST_F(LineFacesTest, WhatPangoWouldSetOtherwiseIsDeclined) {
    Ref<NSFont> text = NSFont::systemFontOfSize(12), icons = NSFont::fontWithNameSize("QSD-Icons-Regular", 12);
    const std::string icon = iconCharacters(icons, 1);
    const struct {
        const char* why;
        NSFont* font;
        std::string s;
    } cases[] = {
        {"letters in the icon face", icons, "Iconic"},
        {"an icon in a text face", text, "Mode " + icon},
        {"a combining mark", text, "Cafe\xcc\x81"},
        {"right to left", text, "\xd7\xa9\xd7\x9c 12"},
        {"Latin and Greek", text, "ab \xce\xb1\xce\xb2"},
        {"a tab", text, "a\tb"},
        {"a zero-width space", text,
         "a\xe2\x80\x8b"
         "b"},
        {"a soft hyphen", text,
         "Hyphen\xc2\xad"
         "ated"},
        {"an emoji", text, "ok \xf0\x9f\x98\x80"},
        {"a character outside the plain blocks", text, "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PangoFontDescription* d = runDescription(c.font);
        PangoGlyphString* glyphs = pango_glyph_string_new();
        EXPECT_FALSE(shapeWhole(c.s, d, glyphs));
        EXPECT_EQ(glyphs->num_glyphs, 0);
        pango_glyph_string_free(glyphs);
        pango_font_description_free(d);
    }
}

// Through the public calls: sizes and pixels with the faces are those without them (Pango's layout
// throughout), for colours with and without alpha, every alignment, at scale 1 and 2 and at a
// fraction of a pixel, including text the faces decline and text that wraps.
TEST_F(LineFacesTest, TextMeasuresAndDrawsAsPangoSetsIt) {
    auto styled = [](const std::string& s, NSFont* font, NSTextAlignment alignment, CGColorRef colour) {
        Ref<NSParagraphStyle> style = make<NSParagraphStyle>();
        style->setAlignment(alignment);
        return NSAttributedString::stringWithAttributes(s, {{NSFontAttributeName, font},
                                                            {NSParagraphStyleAttributeName, style},
                                                            {NSForegroundColorAttributeName, colour}});
    };
    Ref<CGColor> solid = CGColorCreateGenericRGB(0.9, 0.85, 0.8, 1),
                 glass = CGColorCreateGenericRGB(0.2, 0.4, 0.9, 0.6);
    Ref<NSFont> icons = NSFont::fontWithNameSize("QSD-Icons-Regular", 15);
    Ref<NSFont> value = NSFont::fontWithNameSize("HelveticaNeue-CondensedBold", 12);
    Ref<NSFont> unit = NSFont::fontWithNameSize("HelveticaNeue-CondensedBold", 9.375);
    Ref<NSAttributedString> readout = styled("-15.0", value, NSTextAlignmentCenter, solid);
    readout->appendAttributedString(styled("dB", unit, NSTextAlignmentCenter, glass));
    Ref<NSAttributedString> spacedReadout = styled("20.0", value, NSTextAlignmentRight, glass);
    spacedReadout->appendAttributedString(styled(" kHz", unit, NSTextAlignmentRight, solid));
    const struct {
        const char* name;
        Ref<NSAttributedString> text;
    } texts[] = {
        {"readout", styled("-12.5 dB", NSFont::fontWithNameSize("HelveticaNeue-CondensedBold", 9.375),
                           NSTextAlignmentCenter, solid)},
        {"label", styled("Threshold", NSFont::systemFontOfSize(11.625), NSTextAlignmentLeft, glass)},
        {"title", styled("Wet/Dry 100 %", NSFont::boldSystemFontOfSize(15.5), NSTextAlignmentRight, solid)},
        {"italic",
         styled("AVATAR fi", NSFont::fontWithNameSize("HelveticaNeue-Italic", 12.5), NSTextAlignmentCenter, glass)},
        {"icons", styled(iconCharacters(icons, 3), icons, NSTextAlignmentCenter, solid)},
        {"declined", styled("Iconic", icons, NSTextAlignmentLeft, glass)},
        {"value and unit", readout},
        {"unit after a space (Pango's)", spacedReadout},
        {"wraps",
         styled("a label too long for one line", NSFont::systemFontOfSize(9.75), NSTextAlignmentCenter, solid)},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        expectTextAlikeBothWays(t.text, QSDTextUsesLineFaces);
    }
}

// The point of the faces: measuring and drawing one-line text and a font's metrics in sizes not
// seen before start no thread, where Pango starts two for every new font and size (shown by the
// same text wrapped onto lines, which Pango lays out).
TEST_F(LineFacesTest, NewFontsAndSizesStartNoThread) {
    auto sample = [](const char* font, double size) {
        return NSAttributedString::stringWithAttributes(
            "Gain 12.5 dB", {{NSFontAttributeName, NSFont::fontWithNameSize(font, size)},
                             {NSForegroundColorAttributeName, CGColorCreateGenericRGB(0.2, 0.4, 0.9, 0.8)}});
    };
    Ref<CGContext> c = QSDCGBitmapContextCreate(180, 90, 2);
    const int before = threadsStarted;
    for (const char* font : {"HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-CondensedBold"})
        for (const double size : {10.125, 13.875, 17.25}) {
            Ref<NSAttributedString> text = sample(font, size);
            EXPECT_GT(NSAttributedStringSize(text).width, 0);
            QSDAttributedStringDrawInRect(text, CGRectMake(0, 0, 90, 40), c, false, -1);
            EXPECT_GT(NSFont::fontWithNameSize(font, size)->ascender(), 0);
        }
    EXPECT_GT(NSFont::fontWithNameSize("QSD-Icons-Regular", 19.625)->ascender(), 0);  // metrics through fallbacks
    EXPECT_EQ(threadsStarted, before);
    QSDAttributedStringDrawInRect(sample("HelveticaNeue", 21.375), CGRectMake(0, 0, 30, 80), c, true, -1);
    EXPECT_GT(threadsStarted, before) << "Pango's own layout, in a new size, starts its threads";
}

}  // namespace
