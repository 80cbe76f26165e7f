// qsd-artwork: the editor's authored images, made at build time.
//
//   qsd-artwork labels FONTS OUTPUT_DIR [CONFIG]
//                                            label requests on standard input, one a line:
//                                            NAME <tab> STYLE <tab> GROUP <tab> MAX_WIDTH <tab> TEXT
//                                            writes OUTPUT_DIR/NAME.png for each and prints
//                                            NAME <tab> FACE <tab> SIZE <tab> WxH
//   qsd-artwork logo FONTS COLOR MARK OUTPUT.png
//   qsd-artwork textures OUTPUT_DIR          writes noised-ottoman.jpg and noise_dark.png, and each
//                                            decoded as the editor decodes it, as a pixel file
//                                            (noised-ottoman.pixels, noise_dark.pixels)
//   qsd-artwork decoded CONFIG RESOURCES_DIR writes the decoded form of every PNG in the
//                                            configuration CONFIG as RESOURCES_DIR/decoded-KEY.pixels
//                                            (drawing/QSDDecodedImages.h) and removes older ones
//
// FONTS is the folder of the editor's text fonts (Nimbus Sans Bold and Nimbus Sans Narrow Bold).
// STYLE is "clump" or "parameter"; labels of one GROUP (any word) share their face and size;
// MAX_WIDTH is the width in points the label may take, or with CONFIG (an editor configuration
// property list) the place in it where the editor draws the label, its width laid out by the
// editor's own layout code (LabelRoom.h: clump:<cid>, tag:<cid>:<tag>, parameter:<codename>).
// The same inputs give the same bytes. Errors are one line on standard error; the exit status is 2 for a
// usage error and 1 for any other failure.
#include "ArtworkFiles.h"
#include "DecodedImages.h"
#include "LabelArtwork.h"
#include "LabelRoom.h"
#include "LogoArtwork.h"
#include "NoiseTexture.h"

#include <CoreGraphics/CGImage.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: qsd-artwork labels FONTS OUTPUT_DIR [CONFIG] < requests | logo FONTS COLOR MARK OUTPUT.png | "
    "textures OUTPUT_DIR | decoded CONFIG RESOURCES_DIR";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string> split(const std::string& line, char separator, size_t fields) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < fields) {
        const size_t end = line.find(separator, start);
        if (end == std::string::npos) break;
        parts.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

// Label names become file names inside the output folder: letters, digits, "-" and "_" only.
bool plainName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

double parseWidth(const std::string& text, int line) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || !(value > 0) || value > 10000)
        throw ArtworkError("request " + std::to_string(line) + ": width \"" + text + "\" is not a positive number");
    return value;
}

// A request's width: a number, or with a configuration a place in it.
double requestWidth(const std::string& field, const std::string& text, const LabelRoom* room, int line) {
    if (!room || field.empty() || std::isdigit((unsigned char)field[0])) return parseWidth(field, line);
    const double width = room->widthOf(field);
    if (!(width > 0)) throw ArtworkError("label \"" + text + "\" has no room in the layout");
    return width;
}

int labels(const std::string& fonts, const std::string& folder, const std::string& config) {
    registerArtworkFonts(fonts);
    std::optional<LabelRoom> room;
    if (!config.empty()) room.emplace(config);
    struct Group {
        const LabelStyle* style;
        std::vector<std::string> names;
        std::vector<LabelRequest> labels;
    };
    std::map<std::string, Group> groups;  // by style and group word: the same order on every run
    std::vector<std::string> order;
    std::string line;
    int number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        if (line.empty()) continue;
        const std::string where = "request " + std::to_string(number);
        const std::vector<std::string> f = split(line, '\t', 5);
        if (f.size() != 5) throw ArtworkError(where + " has not five fields");
        if (!plainName(f[0])) throw ArtworkError(where + ": bad name \"" + f[0] + "\"");
        const LabelStyle* style = labelStyleNamed(f[1]);
        if (!style) throw ArtworkError(where + ": no style \"" + f[1] + "\"");
        Group& group = groups[f[1] + "\t" + f[2]];
        group.style = style;
        group.names.push_back(f[0]);
        group.labels.push_back({f[4], requestWidth(f[3], f[4], room ? &*room : nullptr, number)});
        order.push_back(f[0]);
    }
    std::map<std::string, RenderedLabel> rendered;
    for (const auto& [key, group] : groups) {
        std::vector<RenderedLabel> images = renderLabelGroup(group.labels, *group.style);
        for (size_t i = 0; i < images.size(); ++i)
            if (!rendered.emplace(group.names[i], images[i]).second)
                throw ArtworkError("label name \"" + group.names[i] + "\" is repeated");
    }
    for (const std::string& name : order) {
        const RenderedLabel& label = rendered.at(name);
        writePNG(label.image, folder + "/" + name + ".png");
        std::cout << name << '\t' << label.face << '\t' << label.size << '\t' << label.image->width() << 'x'
                  << label.image->height() << '\n';
    }
    return 0;
}

int textures(const std::string& folder) {
    const NoiseTextureSpec& light = kLightTexture;
    writeBytes(encodeGreyJPEG(makeNoiseTexture(light), light.size, light.size, 92), folder + "/noised-ottoman.jpg");
    const NoiseTextureSpec& dark = kDarkTexture;
    const std::vector<uint8_t> grey = makeNoiseTexture(dark);
    Ref<CGImage> image = make<CGImage>((size_t)dark.size, (size_t)dark.size);
    for (int y = 0; y < dark.size; ++y)
        for (int x = 0; x < dark.size; ++x) {
            uint8_t* p = image->mutableData() + (size_t)y * image->bytesPerRow() + (size_t)x * 4;
            p[0] = p[1] = p[2] = grey[(size_t)y * dark.size + x];
            p[3] = 255;
        }
    image->changed();
    writePNG(image, folder + "/noise_dark.png");
    // The editor reads these instead of decoding the textures each time it opens: decoded here by
    // the same decoder, they hold exactly the pixels it would make.
    for (const char* name : {"noised-ottoman.jpg", "noise_dark.png"}) {
        const std::string path = folder + "/" + name;
        Ref<CGImage> decoded = QSDCGImageCreateWithContentsOfFile(path);
        if (!decoded) throw ArtworkError("cannot read " + path);
        writePixels(decoded, path.substr(0, path.rfind('.')) + ".pixels");
    }
    return 0;
}

int run(const std::vector<std::string>& a) {
    if (a.empty()) throw UsageError("no command");
    for (const std::string& s : a)
        if (s.empty()) throw UsageError("an argument is empty");
    const std::string& command = a[0];
    if (command == "labels" && (a.size() == 3 || a.size() == 4)) return labels(a[1], a[2], a.size() == 4 ? a[3] : "");
    if (command == "logo" && a.size() == 5) {
        registerArtworkFonts(a[1]);
        writePNG(renderLogo(a[2], a[3]), a[4]);
        return 0;
    }
    if (command == "textures" && a.size() == 2) return textures(a[1]);
    if (command == "decoded" && a.size() == 3) {
        writeDecodedImages(a[1], a[2]);
        return 0;
    }
    if (command == "labels" || command == "logo" || command == "textures" || command == "decoded")
        throw UsageError("wrong number of arguments for " + command);
    throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

#if defined(QSD_SANITIZED) && !defined(QSD_TSAN)
// fontconfig keeps its patterns behind encoded offsets the leak checker cannot follow; the build
// runs this tool, so its log stays free of the checker's summary of those suppressions.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "qsd-artwork: " << e.what() << " (" << kUsage << ")\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "qsd-artwork: " << e.what() << '\n';
        return 1;
    }
}
