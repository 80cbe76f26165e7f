// A new version of a file, written under a temporary name beside it and moved over it only by
// commit(): a run that fails leaves the old file, or no file, as it was. Only a regular file is
// ever replaced; the target is never written through (a symbolic link, a device node or a FIFO at
// that name is refused).
#pragma once
#include <memory>
#include <string>

namespace qsd::render {

class ReplacingFile {
public:
    ~ReplacingFile();  // discards what commit() did not move into place
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file beside path (so a missing or read-only folder is found before any
    // work is done); nullptr and an error line ("cannot write 'PATH': reason", "cannot write state
    // 'PATH': reason" for what "state") when it cannot, or when path names something other than a
    // regular file.
    static std::unique_ptr<ReplacingFile> create(const std::string& path, std::string& error,
                                                 const std::string& what = "");

    int descriptor() const { return mFd; }
    const std::string& path() const { return mPath; }
    const std::string& temporaryPath() const { return mTempPath; }

    // Writes all of data at the descriptor's position; "" or an error line.
    std::string write(const std::string& data);
    // Closes the temporary file and renames it over path, checking again that path may be replaced;
    // "" or an error line, and then the temporary file is gone.
    std::string commit();
    // Removes the temporary file; path is left as it was.
    void discard();

private:
    ReplacingFile() = default;
    std::string failure(const std::string& reason) const;
    int mFd = -1;
    std::string mPath, mTempPath, mWhat;
};

// Empty when path does not exist or is a regular file (not a link to one); otherwise why qsd-render
// will not replace it.
std::string whyNotReplaceable(const std::string& path);

// The same file, or (for files not made yet) the same path once "." and ".." and links are resolved.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace qsd::render
