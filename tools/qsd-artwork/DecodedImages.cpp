#include "DecodedImages.h"

#include <Foundation/NSDictionary.h>

#include "ArtworkFiles.h"
#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDDecodedImages.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

// The PNG a configuration text holds, decoded from base64 as the editor decodes it: a label's
// text is "base64," + data (every "base64," dropped), the logo plain base64. Empty for any other
// text.
Ref<NSData> pngOf(const std::string& text) {
    static const std::string prefix = "base64,";
    std::string data = text;
    if (data.compare(0, prefix.size(), prefix) == 0)
        for (size_t at; (at = data.find(prefix)) != std::string::npos;) data.erase(at, prefix.size());
    Ref<NSData> bytes = make<QSDBase64Decoder>(data)->b64();
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes->length() < sizeof signature || std::memcmp(bytes->bytes(), signature, sizeof signature) != 0)
        return nullptr;
    return bytes;
}

void collectTexts(const NSObject* value, std::vector<std::string>& texts) {
    if (const auto* string = dynamic_cast<const NSString*>(value)) {
        texts.push_back(string->string());
    } else if (const auto* array = dynamic_cast<const NSArray*>(value)) {
        for (const Ref<NSObject>& item : array->objects()) collectTexts(item.get(), texts);
    } else if (const auto* dictionary = dynamic_cast<const NSDictionary*>(value)) {
        for (const auto& [key, item] : dictionary->entries()) collectTexts(item.get(), texts);
    }
}

bool isDecodedFileName(const std::string& name) {
    return name.rfind("decoded-", 0) == 0 && name.size() > 7 && name.ends_with(".pixels");
}

}  // namespace

int writeDecodedImages(const std::string& configPath, const std::string& folder) {
    Ref<NSDictionary> root = NSDictionary::dictionaryWithContentsOfFile(configPath);
    if (!root) throw ArtworkError("\"" + configPath + "\" is not a configuration");
    std::vector<std::string> texts;
    collectTexts(root.get(), texts);
    std::set<std::string> written;
    for (const std::string& text : texts) {
        Ref<NSData> png = pngOf(text);
        if (!png) continue;
        const std::string file = QSDDecodedImageName(png->bytes(), png->length()) + ".pixels";
        if (written.count(file)) continue;
        Ref<CGImage> image = QSDCGImageCreateWithData(png->bytes(), png->length());
        if (!image) throw ArtworkError("an image in \"" + configPath + "\" is not a readable PNG");
        writePixels(image, folder + "/" + file);
        written.insert(file);
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (isDecodedFileName(name) && !written.count(name)) std::filesystem::remove(entry.path(), error);
    }
    return (int)written.size();
}
