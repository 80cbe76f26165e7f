/*
 * Keeps one per-user dark-interface flag in an XML property list under the home folder, shared
 * through that file. loadInterfaceSettings reads the flag into mUi and, when the file is absent,
 * only creates its folder, leaving the file to the first write. updateWithDarkness stores the new
 * flag in mUi, then hands a one-entry dictionary to writeDictToInterfaceSettingsFile. That merges
 * it over whatever decryptedInterfaceFile can still read and replaces the file through a temporary
 * file and a rename. Errors are logged through NSLog with the errno text and are never thrown.
 */
#include "QSDHostIO.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* kSettingsFolder = "/Music/.QLDS";
constexpr const char* kSettingsFile = "/Music/.QLDS/Interface.interface";
// A file larger than this is treated as unreadable, so a huge or growing file at the path cannot
// make the read take unbounded memory.
constexpr size_t kMaxSettingsFileBytes = 1 << 20;  // the file holds a handful of flags

CFStringRef copyErrnoText(int err) {
    return CFStringCreateWithCString(kCFAllocatorDefault, std::strerror(err), kCFStringEncodingUTF8);
}

void logWithText(CFStringRef format, int err) {
    CFStringRef text = copyErrnoText(err);
    NSLog(format, text);
    CFRelease(text);
}

// Regular files only, opened without blocking: a FIFO or a device at the settings path must not
// stall Initialize.
bool readWholeFile(const std::string& path, std::string& out) {
    // O_NONBLOCK makes the open itself return at once on a FIFO with no writer; the S_ISREG check
    // below then rejects it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char chunk[4096];
    while (ok) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried; any other error fails the whole read, and 0
        // (end of file) ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
        // Once past the cap the loop ends with failure. out may then hold partial bytes, so
        // callers must look at the return value, not at out.
        if (out.size() > kMaxSettingsFileBytes) ok = false;
    }
    close(fd);
    return ok;
}

// Creates every missing folder of path; answers 0 or the errno of the failing step.
int makeFolders(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts one past the last slash, so each pass adds one component. For
        // "/Users/a/Music/.QLDS" the prefixes are "/Users", "/Users/a", "/Users/a/Music" and, when
        // find answers npos, the whole path, which also ends the loop.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        // Only an empty path gives an empty prefix; the loop then ends because find already
        // answered npos.
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    // EEXIST is accepted above even when the name is a file, so the final stat is what proves the
    // last component is a folder.
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}
}  // namespace

QSDHostIO::QSDHostIO() : mUi{0} {}

std::string QSDHostIO::interfaceSettingsPathFor(const char* relativePath) {
    // $HOME first, as Unix programs do (it lets a user or a test point the settings elsewhere);
    // then the user database.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + relativePath;
    // When HOME is unset or not absolute, the user database is asked; getpwuid_r fills pwd from
    // the caller's 4096-byte buffer, so nothing is shared between threads.
    struct passwd pwd;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pwd, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return std::string(found->pw_dir) + relativePath;
    // Last resort: HOME even if relative, or nothing, in which case the relative path stands alone
    // and resolves from the filesystem root.
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + relativePath;
}

std::string QSDHostIO::settingsFilePath() { return interfaceSettingsPathFor(kSettingsFile); }
std::string QSDHostIO::settingsFolderPath() { return interfaceSettingsPathFor(kSettingsFolder); }

CFDictionaryRef QSDHostIO::decryptedInterfaceFile() const {
    std::string bytes;
    // An empty file counts as absent, the same as a missing or unreadable one.
    if (!readWholeFile(settingsFilePath(), bytes) || bytes.empty()) return nullptr;
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    if (!data) return nullptr;
    CFPropertyListRef plist =
        CFPropertyListCreateWithData(kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (!plist) return nullptr;
    // A valid plist whose root is not a dictionary is released and treated as unreadable, so
    // callers can cast without checking.
    if (CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
        CFRelease(plist);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(plist);
}

void QSDHostIO::loadInterfaceSettings() {
    // Reset first, so every early exit below leaves the flag at 0.
    mUi.mDark = 0;
    const std::string path = settingsFilePath();
    // A file that exists but cannot be parsed keeps the flag at 0 and does not trigger folder
    // creation.
    if (access(path.c_str(), F_OK) == 0) {
        if (CFDictionaryRef dict = decryptedInterfaceFile()) {
            CFTypeRef value = CFDictionaryGetValue(dict, CFSTR("interfaceDark"));
            if (value && CFGetTypeID(value) == CFBooleanGetTypeID())
                mUi.mDark = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0;
            else if (value && CFGetTypeID(value) == CFNumberGetTypeID()) {
                double d = 0;
                CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &d);
                // A number key is accepted too: any nonzero value, e.g. 2.0, counts as dark.
                mUi.mDark = d != 0 ? 1 : 0;
            }
            CFRelease(dict);
        }
        return;
    }
    // The folder is created without the file, so the next write's mkstemp and rename have
    // somewhere to land.
    if (int err = makeFolders(settingsFolderPath())) logWithText(CFSTR("Could not create file, err: %@"), err);
}

bool QSDHostIO::writeDictToInterfaceSettingsFile(CFDictionaryRef newEntries) const {
    CFMutableDictionaryRef merged = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    // With null newEntries, nothing is merged, and the file is rewritten as an empty dictionary.
    if (newEntries) {
        // An unreadable file contributes nothing: it is replaced by the new entries alone.
        if (CFDictionaryRef current = decryptedInterfaceFile()) {
            CFIndex n = CFDictionaryGetCount(current);
            std::vector<const void*> keys(n), values(n);
            CFDictionaryGetKeysAndValues(current, keys.data(), values.data());
            for (CFIndex i = 0; i < n; ++i) CFDictionarySetValue(merged, keys[i], values[i]);
            CFRelease(current);
        }
        CFIndex n = CFDictionaryGetCount(newEntries);
        std::vector<const void*> keys(n), values(n);
        CFDictionaryGetKeysAndValues(newEntries, keys.data(), values.data());
        for (CFIndex i = 0; i < n; ++i) CFDictionarySetValue(merged, keys[i], values[i]);
    }
    // Merged values from both dictionaries are retained by the mutable dictionary's callbacks, so
    // releasing current above does not invalidate them.
    CFDataRef data = CFPropertyListCreateData(kCFAllocatorDefault, merged, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(merged);
    if (!data) {
        logWithText(CFSTR("write err: %@"), EINVAL);
        return false;
    }
    // Write beside the target and rename over it, so that a reader never sees half a file.
    const std::string path = settingsFilePath();
    // The temporary file sits in the same folder as the target, so rename stays on one filesystem
    // and replaces the file in one step.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    int err = 0;
    if (fd < 0) {
        err = errno;
    } else {
        const UInt8* bytes = CFDataGetBytePtr(data);
        size_t left = static_cast<size_t>(CFDataGetLength(data));
        while (left > 0) {
            ssize_t w = write(fd, bytes, left);
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            bytes += w;
            left -= static_cast<size_t>(w);
        }
        // mkstemp creates the file readable by its owner only; 0644 gives the renamed file the
        // usual permissions.
        if (!err && fchmod(fd, 0644) != 0) err = errno;
        if (close(fd) != 0 && !err) err = errno;
        if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
        // Any failure after mkstemp removes the temporary file, so failed writes leave the old
        // file intact and no leftovers.
        if (err) unlink(temp.c_str());
    }
    CFRelease(data);
    if (err) {
        logWithText(CFSTR("write err: %@"), err);
        return false;
    }
    return true;
}

void QSDHostIO::updateWithDarkness(UInt8 dark) {
    // The in-memory flag changes even when the write fails; the return value is ignored.
    mUi.mDark = dark;
    const void* key = CFSTR("interfaceDark");
    const void* value = dark ? kCFBooleanTrue : kCFBooleanFalse;
    CFDictionaryRef entry = CFDictionaryCreate(kCFAllocatorDefault, &key, &value, 1, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    writeDictToInterfaceSettingsFile(entry);
    CFRelease(entry);
}
