// URLs: file-system paths, path components, URL text.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

namespace {

CFOwned<CFURLRef> fileURL(const char* path, bool isDirectory) {
    return CFOwned<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, cfString(path), kCFURLPOSIXPathStyle, isDirectory));
}

std::string fsPath(CFURLRef url) {
    char buffer[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer), sizeof buffer)) return "<none>";
    return buffer;
}

}  // namespace

TEST(CFURL, FileSystemPathsAndText) {
    struct Case {
        const char* path;
        bool isDirectory;
        const char* text;
        const char* fsPath;
        const char* last;
    };
    // Each case gives a path, whether to mark it as a folder, the expected URL text, the path read
    // back and the last component. In the second case, spaces, '#' and '?' are percent-escaped in
    // the text but restored in the path. In the third, a trailing slash marks a folder even with
    // isDirectory false. "/" is its own last component.
    const Case cases[] = {
        {"/usr/lib/X.component", true, "file:///usr/lib/X.component/", "/usr/lib/X.component", "X.component"},
        {"/a b/caf\xC3\xA9#1?.plist", false, "file:///a%20b/caf%C3%A9%231%3F.plist", "/a b/caf\xC3\xA9#1?.plist",
         "caf\xC3\xA9#1?.plist"},
        {"/tmp/dir/", false, "file:///tmp/dir/", "/tmp/dir", "dir"},
        {"/", true, "file:///", "/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFOwned<CFURLRef> url = fileURL(c.path, c.isDirectory);
        ASSERT_TRUE(url);
        EXPECT_EQ(utf8(CFURLGetString(url)), c.text);
        EXPECT_EQ(fsPath(url), c.fsPath);
        CFOwned<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
        EXPECT_EQ(utf8(path), c.fsPath);
        CFOwned<CFStringRef> last(CFURLCopyLastPathComponent(url));
        EXPECT_EQ(utf8(last), c.last);
        // The text parses back to an equal URL.
        CFOwned<CFURLRef> parsed(CFURLCreateWithString(nullptr, CFURLGetString(url), nullptr));
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(CFEqual(parsed, url));
        EXPECT_EQ(fsPath(parsed), c.fsPath);
    }

    // A relative path is made absolute against the current directory.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(fsPath(fileURL("sub/file.txt", false)), std::string(cwd) + "/sub/file.txt");
    // An empty path gives no URL at all rather than the current directory.
    EXPECT_FALSE(fileURL("", false));
}

TEST(CFURL, PathComponentsAndExtensions) {
    CFOwned<CFURLRef> bundle = fileURL("/x/Pexmoor.component", true);
    // Appending a component with a slash inside adds two levels at once. The false argument marks
    // the result as a file, so it has no directory path.
    CFOwned<CFURLRef> plist(
        CFURLCreateCopyAppendingPathComponent(nullptr, bundle, CFSTR("Contents/Info.plist"), false));
    EXPECT_EQ(fsPath(plist), "/x/Pexmoor.component/Contents/Info.plist");
    EXPECT_FALSE(CFURLHasDirectoryPath(plist));
    CFOwned<CFStringRef> extension(CFURLCopyPathExtension(plist));
    EXPECT_EQ(utf8(extension), "plist");
    // Deleting the last component leaves the parent with a trailing slash, which marks it as a
    // folder.
    CFOwned<CFURLRef> up(CFURLCreateCopyDeletingLastPathComponent(nullptr, plist));
    EXPECT_EQ(utf8(CFURLGetString(up)), "file:///x/Pexmoor.component/Contents/");
    EXPECT_TRUE(CFURLHasDirectoryPath(up));
    // Deleting the extension of a folder URL drops ".component" but keeps the trailing slash.
    CFOwned<CFURLRef> bare(CFURLCreateCopyDeletingPathExtension(nullptr, bundle));
    EXPECT_EQ(utf8(CFURLGetString(bare)), "file:///x/Pexmoor/");
    CFOwned<CFURLRef> again(CFURLCreateCopyAppendingPathExtension(nullptr, bare, CFSTR("bundle")));
    EXPECT_EQ(utf8(CFURLGetString(again)), "file:///x/Pexmoor.bundle/");
    // A name whose only dot leads it has no extension, so the copy is null.
    EXPECT_EQ(CFURLCopyPathExtension(fileURL("/x/.hidden", false)), nullptr);
}

TEST(CFURL, WebAddressesAndRelativeReferences) {
    CFOwned<CFURLRef> web(
        CFURLCreateWithString(nullptr, CFSTR("https://example.com/docs/manual/index.html#Drive"), nullptr));
    ASSERT_TRUE(web);
    EXPECT_EQ(utf8(CFURLGetString(web)), "https://example.com/docs/manual/index.html#Drive");
    CFOwned<CFStringRef> scheme(CFURLCopyScheme(web));
    EXPECT_EQ(utf8(scheme), "https");
    // A web address has no file-system path, so the copy is null.
    EXPECT_EQ(CFURLCopyFileSystemPath(web, kCFURLPOSIXPathStyle), nullptr);
    // Resolving "other.pdf" against the base replaces the last segment "index.html" and drops the
    // fragment.
    CFOwned<CFURLRef> sibling(CFURLCreateWithString(nullptr, CFSTR("other.pdf"), web));
    ASSERT_TRUE(sibling);
    EXPECT_EQ(utf8(CFURLGetString(sibling)), "https://example.com/docs/manual/other.pdf");

    // Each text must be refused: no scheme, a space in the scheme or host, an empty string, a file
    // URL naming a remote host, and a file URL with a relative path.
    for (const char* bad : {"no scheme", "has space://x", "http://a b", "", "file://remotehost/x", "file:relative"}) {
        CFOwned<CFURLRef> url(CFURLCreateWithString(nullptr, cfString(bad), nullptr));
        EXPECT_FALSE(url) << bad;
    }
}
