// qsd-manual: writes an effect's PDF manual from its editor configuration and manual source.
//   qsd-manual --config config.plist --source <code>.md --shortcuts shortcuts.md --fonts DIR --output FILE
// FILE must be named <classPrefix>_Manual.pdf, the resource the editor opens. Errors are one line on
// standard error and exit status 1 (2 for a usage error); a failed run leaves no output behind.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "EffectConfig.h"
#include "ManualDocument.h"
#include "ManualSource.h"
#include "PdfWriter.h"

namespace {

constexpr const char* kUsage =
    "usage: qsd-manual --config FILE --source FILE --shortcuts FILE --fonts DIR --output <classPrefix>_Manual.pdf";

int failure(const std::string& message) {
    std::fprintf(stderr, "qsd-manual: %s\n", message.c_str());
    return 1;
}

bool readText(const std::string& path, std::string& text, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1024 * 1024) {
        error = path + ": not a readable text file of at most 1 MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    text = out.str();
    return true;
}

// Written beside the target and renamed over it, so the build never sees half a file.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

#if defined(QSD_TSAN)
// Pango matches fonts on worker threads that glib starts and joins; the thread checker cannot see
// glib's synchronisation, so it would report races inside these libraries and fail the build.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\nrace:libpango-1.0.so\nrace:libglib-2.0.so\n";
}
#endif

#if defined(QSD_SANITIZED) && !defined(QSD_TSAN)
// fontconfig keeps its patterns behind encoded offsets the leak checker cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The build runs this tool: keep its log free of the checker's summary of those suppressions.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
    using namespace qsd::manual;
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (i + 1 >= argc || !key.starts_with("--") || options.count(key.substr(2)) || !*argv[i + 1]) {
            std::fprintf(stderr, "%s\n", kUsage);
            return 2;
        }
        options[key.substr(2)] = argv[i + 1];
    }
    for (const char* required : {"config", "source", "shortcuts", "fonts", "output"})
        if (!options.count(required) || options.size() != 5) {
            std::fprintf(stderr, "%s\n", kUsage);
            return 2;
        }

    std::string error, sourceText, shortcutsText;
    EffectConfig config;
    if (!readEffectConfig(options["config"], config, error)) return failure(error);
    const std::string expected = config.classPrefix + "_Manual.pdf";
    if (baseName(options["output"]) != expected)
        return failure(options["output"] + ": the manual of " + config.classPrefix + " is named " + expected);
    ManualSource manual, shortcuts;
    if (!readText(options["source"], sourceText, error) ||
        !parseManualSource(sourceText, options["source"], manual, error) ||
        !readText(options["shortcuts"], shortcutsText, error) ||
        !parseManualSource(shortcutsText, options["shortcuts"], shortcuts, error))
        return failure(error);
    ManualDocument document;
    std::string pdf;
    if (!composeManual(config, manual, options["source"], shortcuts, document, error) ||
        !writeManualPdf(document, options["fonts"], pdf, error) || !writeFile(options["output"], pdf, error))
        return failure(error);
    return 0;
}
