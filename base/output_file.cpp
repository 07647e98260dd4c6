#include "base/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace korvel {

namespace {

// ---- names to remove on a signal
//
// A fixed table, so that the handler reads only memory that is never freed: a slot is free (0),
// being filled (1) or holds a path the handler may unlink (2). Without a free slot a file is
// simply not registered (it is still removed by Abandon on every ordinary path).

constexpr int kSlots = 256;
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Slot gSlots[kSlots];

int Register(const std::string& path) noexcept {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (gSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
            gSlots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void Unregister(int& slot) noexcept {
    if (slot >= 0) gSlots[slot].state.store(0);
    slot = -1;
}

extern "C" void RemoveAndDie(int sig) {
    for (Slot& s : gSlots)
        if (s.state.load() == 2) ::unlink(s.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symbolic links (relative ones from the link's folder) to the path that is finally
// written; the last one need not exist. False with errno set (ELOOP after 40 links, as the
// kernel counts). `viaProc` tells whether a link in /proc was crossed: those (/dev/stdout is
// /proc/self/fd/1) name open files rather than paths, and are written in place.
bool FollowLinks(const std::string& path, std::string& out, bool& viaProc) {
    out = path;
    viaProc = false;
    for (int hops = 0;; ++hops) {
        struct stat ls;
        if (::lstat(out.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return true;
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(out.c_str(), buf, sizeof buf);
        if (n < 0) return false;
        if (n == static_cast<ssize_t>(sizeof buf)) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (out.starts_with("/proc/")) viaProc = true;
        const std::string link(buf, static_cast<size_t>(n));
        out = link[0] == '/' ? link : FolderOf(out) + "/" + link;
    }
}

std::string RandomSuffix() {
    static thread_local std::mt19937 rng(std::random_device{}());
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(6, 'x');
    for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
    return s;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

namespace {

std::atomic<const std::atomic<bool>*> gWaitCancel{nullptr};

// Opens a FIFO for writing, waiting for its reader. Without a cancel flag the kernel waits; with
// one, a non-blocking open is tried every 10 ms (it fails with ENXIO while no reader is there)
// until a reader comes or the flag is raised (ETIMEDOUT). The descriptor is then made blocking,
// as a redirection's is.
}  // namespace

int OutputFile::OpenFifo(const std::string& path) {
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    const std::atomic<bool>* cancel = gWaitCancel.load();
    if (!cancel) return ::open(path.c_str(), kFlags);
    for (;;) {
        const int fd = ::open(path.c_str(), kFlags | O_NONBLOCK);
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int e = errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            return fd;
        }
        if (errno != ENXIO) return -1;
        if (cancel->load()) {
            errno = ETIMEDOUT;
            return -1;
        }
        ::usleep(10000);
    }
}

std::FILE* TemporaryFile() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string pattern = dir + "/gorva.XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

void OutputFile::SetWaitCancelFlag(const std::atomic<bool>* flag) noexcept { gWaitCancel = flag; }

bool OutputFile::Fail(int e) noexcept {
    if (!error_) error_ = e ? e : EIO;
    Abandon();
    return false;
}

bool OutputFile::Open(const std::string& path) {
    Abandon();
    error_ = 0;
    inPlace_ = nameless_ = false;
    if (path.empty()) return Fail(ENOENT);
    bool viaProc = false;
    if (!FollowLinks(path, target_, viaProc)) return Fail(errno);
    dir_ = FolderOf(target_);

    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;  // the kernel follows every link
    if (!exists && errno != ENOENT) return Fail(errno);
    if (exists && S_ISDIR(st.st_mode)) return Fail(EISDIR);
    if (exists && (!S_ISREG(st.st_mode) || viaProc)) {
        // A device, FIFO or socket, or an open file named through /proc: written in place, as
        // a redirection would (O_TRUNC only matters for the last). open() checks the
        // permissions; a FIFO waits here for its reader.
        const int fd = S_ISFIFO(st.st_mode)
                           ? OpenFifo(path)
                           : ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return Fail(errno);
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            const int e = errno;
            ::close(fd);
            return Fail(e);
        }
        inPlace_ = true;
        return true;
    }
    if (exists) {
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);
        if ((st.st_mode & 0222) == 0) return Fail(EACCES);
    }

    int fd = -1;
    // O_TMPFILE needs /proc to give the file a name at the end (linkat with AT_EMPTY_PATH
    // needs a capability most users lack).
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            nameless_ = true;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Fail(errno);  // the folder is missing or not writable: no fallback helps
        }
    }
    if (fd < 0) {
        std::string pattern = target_ + ".XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        named_ = pattern;
        registered_ = Register(named_);
    }
    // The replacement takes the old file's permissions (as root its owner and group too: the
    // owner must be set first, since chown clears set-user-ID bits); a new file gets the mode
    // open() would have given it.
    if (exists && ::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        const int e = errno;
        ::close(fd);
        return Fail(e);
    }
    if (::fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0) {
        const int e = errno;
        ::close(fd);
        return Fail(e);
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int e = errno;
        ::close(fd);
        return Fail(e);
    }
    return true;
}

bool OutputFile::Commit(bool sync) {
    if (!file_) return Fail(error_ ? error_ : EBADF);
    if (std::ferror(file_) || std::fflush(file_) != 0) return Fail(errno);
    if (inPlace_) {
        const int closed = std::fclose(file_);
        file_ = nullptr;
        return closed == 0 || Fail(errno);
    }
    if (sync && ::fsync(::fileno(file_)) != 0) return Fail(errno);
    if (nameless_) {
        // Give the file a name beside the target, then rename it over the target: linkat
        // cannot replace an existing file.
        const std::string fdPath = "/proc/self/fd/" + std::to_string(::fileno(file_));
        for (int attempt = 0;; ++attempt) {
            std::string name = target_ + "." + RandomSuffix();
            registered_ = Register(name);
            named_ = name;
            if (::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            const int e = errno;
            named_.clear();
            Unregister(registered_);
            if (e != EEXIST || attempt == 100) return Fail(e);
        }
    }
    if (::rename(named_.c_str(), target_.c_str()) != 0) return Fail(errno);
    named_.clear();
    Unregister(registered_);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    // The bytes were flushed before the rename; a close failing now loses nothing.
    (void)closed;
    return true;
}

void OutputFile::Abandon() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
    Unregister(registered_);
}

void RemoveTemporaryOutputsOnSignal() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = RemoveAndDie;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace korvel
