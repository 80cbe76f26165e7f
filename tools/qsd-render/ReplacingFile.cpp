#include "ReplacingFile.h"

#include "MessageText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qsd::render {

std::string whyNotReplaceable(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : reasonText(std::strerror(errno));
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link; name the file itself";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    return "it exists and is not a regular file";
}

std::string ReplacingFile::failure(const std::string& reason) const {
    return "cannot write " + (mWhat.empty() ? "" : mWhat + " ") + quote(mPath) + ": " + reason;
}

std::unique_ptr<ReplacingFile> ReplacingFile::create(const std::string& path, std::string& error,
                                                     const std::string& what) {
    std::unique_ptr<ReplacingFile> file(new ReplacingFile);
    file->mPath = path;
    file->mWhat = what;
    if (std::string why = whyNotReplaceable(path); !why.empty()) {
        error = file->failure(why);
        return nullptr;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = file->failure(reasonText(std::strerror(errno)));
        return nullptr;
    }
    // mkstemp makes the file private; give it the mode a new file of this user would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file->mFd = fd;
    file->mTempPath = temp;
    return file;
}

ReplacingFile::~ReplacingFile() { discard(); }

std::string ReplacingFile::write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(mFd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failure(reasonText(std::strerror(n < 0 ? errno : ENOSPC)));
        done += static_cast<size_t>(n);
    }
    return "";
}

std::string ReplacingFile::commit() {
    std::string error;
    if (mFd >= 0 && ::close(mFd) != 0) error = failure(reasonText(std::strerror(errno)));
    mFd = -1;
    // The target may have changed meanwhile: check again right before replacing it.
    if (std::string why = whyNotReplaceable(mPath); error.empty() && !why.empty()) error = failure(why);
    if (error.empty() && std::rename(mTempPath.c_str(), mPath.c_str()) != 0)
        error = failure(reasonText(std::strerror(errno)));
    if (!error.empty()) {
        discard();
        return error;
    }
    mTempPath.clear();
    return "";
}

void ReplacingFile::discard() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    // Only the temporary file this object made is ever removed.
    if (!mTempPath.empty()) unlink(mTempPath.c_str());
    mTempPath.clear();
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea), cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

}  // namespace qsd::render
