#include <Foundation/NSValue.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

#include "CFText.h"

Ref<NSData> NSData::dataWithContentsOfFile(const std::string& path, std::string* error) {
    if (error) error->clear();
    // The platform's guarded reader: regular files only, of a bounded size, opened without blocking,
    // so a folder, a device or a FIFO in a resource's place answers at once with a reason.
    CFOwned<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                                  (CFIndex)path.size(), false));
    CFOwned<CFErrorRef> cfError;
    CFOwned<CFDataRef> data(url ? QSDCFDataCreateWithContentsOfURL(nullptr, url.get(), cfError.out()) : nullptr);
    if (!data) {
        if (error) {
            CFOwned<CFStringRef> description(cfError ? CFErrorCopyDescription(cfError.get()) : nullptr);
            *error = description ? QSDTextOfCFString(description.get())
                                 : "The file \u201c" + path + "\u201d couldn\u2019t be opened.";
        }
        return nullptr;
    }
    return make<NSData>(CFDataGetBytePtr(data.get()), (size_t)CFDataGetLength(data.get()));
}

NSNull* NSNull::null() {
    static NSNull* instance = make<NSNull>().leak();
    return instance;
}
