#include "PdfWriter.h"

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qsd::manual {
namespace {

// A4 in points, with margins that leave a comfortable measure of about 75 characters.
constexpr double kPageWidth = 595.276, kPageHeight = 841.89;
constexpr double kLeft = 78, kRight = 78, kTop = 72, kBottom = 84;
constexpr double kTextWidth = kPageWidth - kLeft - kRight;
constexpr double kBulletIndent = 16;
constexpr const char* kFixedDate = "2026-01-01T00:00:00Z";  // no build time in the file
constexpr const char* kFontFiles[] = {"NimbusSans-Regular.otf", "NimbusSans-Bold.otf", "NimbusSans-Italic.otf"};

struct StyleSpec {
    const char* font;
    double before, after;  // space in points; "before" is dropped at the top of a page
    double grey;           // 0 black
    bool keepWithNext;
};

StyleSpec spec(Style s) {
    switch (s) {
        case Style::Title:
            return {"Nimbus Sans Bold 28", 0, 4, 0, true};
        case Style::Subtitle:
            return {"Nimbus Sans 13", 0, 26, 0.35, true};
        case Style::Chapter:
            return {"Nimbus Sans Bold 17", 24, 8, 0, true};
        case Style::Section:
            return {"Nimbus Sans Bold 13", 14, 5, 0.15, true};
        case Style::Parameter:
            return {"Nimbus Sans Bold 11.5", 12, 1.5, 0, true};
        case Style::Details:
            return {"Nimbus Sans Italic 9.5", 0, 4, 0.35, true};
        case Style::Body:
            return {"Nimbus Sans 10.5", 0, 6, 0, false};
        case Style::Bullet:
            return {"Nimbus Sans 10.5", 0, 3.5, 0, false};
    }
    return {"Nimbus Sans 10.5", 0, 6, 0, false};
}

template <class T>
struct GObjectDeleter {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// The private font world: only the bundled files, no hinting, so glyph positions do not depend
// on the machine's fonts or settings.
class Fonts {
public:
    bool load(const std::string& dir, std::string& error) {
        for (const char* file : kFontFiles) {
            const std::string path = dir + "/" + file;
            struct stat st {};
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                !FcConfigAppFontAddFile(mConfig, reinterpret_cast<const FcChar8*>(path.c_str()))) {
                error = "cannot load the font " + path;
                return false;
            }
        }
        mFontMap.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(mFontMap.get()), mConfig);
        mContext.reset(pango_font_map_create_context(mFontMap.get()));
        pango_cairo_context_set_resolution(mContext.get(), 72);
        pango_context_set_round_glyph_positions(mContext.get(), FALSE);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(mContext.get(), options);
        cairo_font_options_destroy(options);
        return true;
    }
    ~Fonts() {
        mContext.reset();
        mFontMap.reset();
        FcConfigDestroy(mConfig);
    }

    GPtr<PangoLayout> layout(const char* font, const std::string& markup, double width) const {
        GPtr<PangoLayout> layout(pango_layout_new(mContext.get()));
        PangoFontDescription* description = pango_font_description_from_string(font);
        pango_layout_set_font_description(layout.get(), description);
        pango_font_description_free(description);
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
        pango_layout_set_line_spacing(layout.get(), 1.25f);
        pango_layout_set_markup(layout.get(), markup.c_str(), -1);
        return layout;
    }

private:
    FcConfig* mConfig = FcConfigCreate();
    GPtr<PangoFontMap> mFontMap;
    GPtr<PangoContext> mContext;
};

double heightOf(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
}

// The height of a layout's first lines, to keep a heading with the start of what follows it.
double headOf(PangoLayout* layout, int lines) {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    double bottom = 0;
    for (int i = 0; i < lines; ++i) {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        bottom = static_cast<double>(y1) / PANGO_SCALE;
        if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
    return bottom;
}

struct Placed {
    size_t block;
    GPtr<PangoLayout> layout;
    double height;
    int page = 0;
    double y = 0;
};

std::string attribute(const std::string& key, const std::string& value) {
    std::string out = key + "='";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string plainText(PangoLayout* layout) { return pango_layout_get_text(layout); }

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool writeManualPdf(const ManualDocument& document, const std::string& fontsDir, std::string& pdf, std::string& error) {
    Fonts fonts;
    if (!fonts.load(fontsDir, error)) return false;

    // Lay out every block, then break pages: a block that does not fit goes to the next page, and
    // a heading goes with it when it would otherwise end a page.
    const auto& blocks = document.blocks;
    std::vector<Placed> placed;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const StyleSpec s = spec(blocks[i].style);
        const double width = blocks[i].style == Style::Bullet ? kTextWidth - kBulletIndent : kTextWidth;
        GPtr<PangoLayout> layout = fonts.layout(s.font, blocks[i].markup, width);
        const double h = heightOf(layout.get());
        placed.push_back({i, std::move(layout), h});
    }
    int page = 0;
    double y = kTop;
    const double bottom = kPageHeight - kBottom;
    for (size_t i = 0; i < placed.size(); ++i) {
        StyleSpec s = spec(blocks[i].style);
        if (i > 0 && blocks[i].style != Style::Bullet && blocks[i - 1].style == Style::Bullet)
            s.before += 5;  // after a list
        const bool atTop = y == kTop;
        double need = (atTop ? 0 : s.before) + placed[i].height;
        for (size_t j = i; j + 1 < placed.size() && spec(blocks[j].style).keepWithNext; ++j) {
            const StyleSpec next = spec(blocks[j + 1].style);
            need += spec(blocks[j].style).after + next.before;
            if (!next.keepWithNext) {
                need += headOf(placed[j + 1].layout.get(), 2);
                break;
            }
            need += placed[j + 1].height;
        }
        if (!atTop && y + need > bottom) {
            ++page;
            y = kTop;
        }
        if (y != kTop) y += s.before;
        placed[i].page = page;
        placed[i].y = y;
        y += placed[i].height + s.after;
    }
    const int pages = page + 1;

    pdf.clear();
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendTo, &pdf, kPageWidth, kPageHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, document.title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, "QSD Audio Effects");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "qsd-manual");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, kFixedDate);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, kFixedDate);
    cairo_t* cr = cairo_create(surface);

    int outlineParents[3] = {CAIRO_PDF_OUTLINE_ROOT, CAIRO_PDF_OUTLINE_ROOT, CAIRO_PDF_OUTLINE_ROOT};
    size_t next = 0;
    for (int p = 0; p < pages; ++p) {
        for (; next < placed.size() && placed[next].page == p; ++next) {
            const Placed& item = placed[next];
            const DocBlock& block = blocks[item.block];
            const StyleSpec s = spec(block.style);
            cairo_set_source_rgb(cr, s.grey, s.grey, s.grey);
            double x = kLeft;
            if (block.style == Style::Bullet) {
                GPtr<PangoLayout> bullet = fonts.layout(s.font, "•", kBulletIndent);
                cairo_move_to(cr, x + 4, item.y);
                pango_cairo_show_layout(cr, bullet.get());
                x += kBulletIndent;
            }
            if (!block.dest.empty()) cairo_tag_begin(cr, CAIRO_TAG_DEST, attribute("name", block.dest).c_str());
            cairo_move_to(cr, x, item.y);
            pango_cairo_show_layout(cr, item.layout.get());
            if (!block.dest.empty()) cairo_tag_end(cr, CAIRO_TAG_DEST);
            if (block.outlineLevel >= 0) {
                const std::string target = block.dest.empty() ? "page=" + std::to_string(p + 1) + " pos=[" +
                                                                    std::to_string(static_cast<int>(x)) + " " +
                                                                    std::to_string(static_cast<int>(item.y)) + "]"
                                                              : attribute("dest", block.dest);
                const int level = std::min(block.outlineLevel, 2);
                const int id = cairo_pdf_surface_add_outline(
                    surface, outlineParents[level], plainText(item.layout.get()).c_str(), target.c_str(),
                    level == 0 ? CAIRO_PDF_OUTLINE_FLAG_OPEN : static_cast<cairo_pdf_outline_flags_t>(0));
                for (int l = level + 1; l < 3; ++l) outlineParents[l] = id;
            }
        }
        // Footer: the effect and version on the left, the page number on the right.
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
        GPtr<PangoLayout> left = fonts.layout("Nimbus Sans 8.5", "", kTextWidth);
        pango_layout_set_text(left.get(), document.footer.c_str(), -1);
        cairo_move_to(cr, kLeft, kPageHeight - kBottom + 36);
        pango_cairo_show_layout(cr, left.get());
        GPtr<PangoLayout> right = fonts.layout("Nimbus Sans 8.5", "", kTextWidth);
        const std::string number = "Page " + std::to_string(p + 1) + " of " + std::to_string(pages);
        pango_layout_set_text(right.get(), number.c_str(), -1);
        pango_layout_set_alignment(right.get(), PANGO_ALIGN_RIGHT);
        cairo_move_to(cr, kLeft, kPageHeight - kBottom + 36);
        pango_cairo_show_layout(cr, right.get());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write the PDF: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace qsd::manual
