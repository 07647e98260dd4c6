#include "mapped_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace gorva_run {

namespace {

// The live mappings, as the SIGBUS handler reads them: lock-free atomics only, since the
// handler may interrupt a thread that is registering or removing one. A slot with begin 0 is
// free or being set up.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // the end of the file's pages (the zero page after is no file)
    volatile sig_atomic_t vanished = 0;
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free);

// One mapping per converting worker at most (gorva-run has up to 256).
constexpr int kSlots = 512;
Slot gSlots[kSlots];

// Under gMutex: which slots are taken, how many mappings are live (the handler is installed
// while any is) and the action the handler stands in for.
std::mutex gMutex;
bool gTaken[kSlots];
int gLive = 0;
struct sigaction gPrevious;

uintptr_t PageSize() {
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    return page;
}
uintptr_t gPage = 0;  // PageSize(), for the handler (set before it is installed)

// The size of a huge page on x86-64 (and most systems with them): what the mapping is aligned
// to, and the unit in which a pass lets go of pages, so a huge mapping is never split.
constexpr uintptr_t kHuge = uintptr_t{2} << 20;

// How far ahead of a pass the pages are brought in at once: about as far as the pass goes
// before it next tells its position.
constexpr size_t kAhead = kMapReleaseEvery;

void OnSigbus(int sig, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& s : gSlots) {
        const uintptr_t begin = s.begin.load(std::memory_order_acquire);
        const uintptr_t end = s.end.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) continue;
        // The file was cut short: from the faulting page on, the mapping becomes zeros (the
        // text ends there, as at a NUL) and the read that faulted is retried on them.
        const uintptr_t from = at & ~(gPage - 1);
        if (::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        s.vanished = 1;
        return;
    }
    // Not a mapped input's fault: whatever would have happened without this handler.
    if (gPrevious.sa_flags & SA_SIGINFO) {
        gPrevious.sa_sigaction(sig, info, context);
        return;
    }
    if (gPrevious.sa_handler == SIG_IGN && info->si_code <= 0) return;  // sent, and ignored
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(sig);
        return;
    }
    // The default action (a fault cannot be ignored): SIGBUS stays blocked until the handler
    // returns, and is then delivered with it.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
    ::raise(SIGBUS);
}

// Takes a slot for [begin, end), installing the handler for the first; -1 when all are taken.
int Register(uintptr_t begin, uintptr_t end) {
    std::lock_guard<std::mutex> lock(gMutex);
    int slot = 0;
    while (slot < kSlots && gTaken[slot]) ++slot;
    if (slot == kSlots) return -1;
    if (gLive == 0) {
        gPage = PageSize();
        struct sigaction sa = {};
        sa.sa_sigaction = OnSigbus;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        if (::sigaction(SIGBUS, &sa, &gPrevious) != 0) return -1;
    }
    ++gLive;
    gTaken[slot] = true;
    Slot& s = gSlots[slot];
    s.vanished = 0;
    s.end.store(end, std::memory_order_release);
    s.begin.store(begin, std::memory_order_release);
    return slot;
}

void Unregister(int slot) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSlots[slot].begin.store(0, std::memory_order_release);
    gSlots[slot].end.store(0, std::memory_order_release);
    gTaken[slot] = false;
    if (--gLive == 0) ::sigaction(SIGBUS, &gPrevious, nullptr);
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

MappedInput::~MappedInput() { Close(); }

bool MappedInput::Map(int fd) {
    Close();
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
        errno = EINVAL;
        return false;
    }
    const uintptr_t page = PageSize();
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size > SIZE_MAX / 2) {
        errno = EFBIG;
        return false;
    }
    const size_t pages = static_cast<size_t>((size + page - 1) & ~(page - 1));
    // Zero pages first, over the whole length and a huge page more; then the file over all of
    // it from a huge-page boundary on but the page after its last. The page cache may hold
    // the file in huge folios, which the system then maps whole where the address allows:
    // far fewer faults and TLB misses than page by page.
    const size_t reserved = pages + page + kHuge;
    void* const reservation =
        ::mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reservation == MAP_FAILED) return false;
    const auto first = reinterpret_cast<uintptr_t>(reservation);
    const uintptr_t aligned = (first + kHuge - 1) & ~(kHuge - 1);
    if (aligned > first) ::munmap(reservation, aligned - first);
    if (first + reserved > aligned + pages + page)
        ::munmap(reinterpret_cast<void*>(aligned + pages + page),
                 first + reserved - (aligned + pages + page));
    void* const area = reinterpret_cast<void*>(aligned);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0 || ::mmap(area, pages, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        const int e = errno;
        if (own >= 0) ::close(own);
        ::munmap(area, pages + page);
        errno = e;
        return false;
    }
    const auto begin = reinterpret_cast<uintptr_t>(area);
    slot_ = Register(begin, begin + pages);
    if (slot_ < 0) {
        ::close(own);
        ::munmap(area, pages + page);
        errno = EMFILE;
        return false;
    }
    ::madvise(area, pages, MADV_SEQUENTIAL);  // a hint: read ahead, and soon let go
    data_ = static_cast<char*>(area);
    size_ = static_cast<size_t>(size);
    length_ = pages + page;
    fd_ = own;
    mapped_ = st;
    StartPass(data_);
    return true;
}

void MappedInput::Close() noexcept {
    if (!data_) return;
    Unregister(slot_);
    ::munmap(data_, length_);
    ::close(fd_);
    data_ = nullptr;
    origin_ = released_ = populated_ = nullptr;
    size_ = length_ = 0;
    fd_ = slot_ = -1;
}

void MappedInput::StartPass(const char* origin) noexcept {
    // What an earlier pass left in goes: the new pass brings in what it needs.
    if (released_) {
        const auto from = reinterpret_cast<uintptr_t>(released_);
        ::madvise(reinterpret_cast<void*>(from),
                  length_ - PageSize() - (from - reinterpret_cast<uintptr_t>(data_)),
                  MADV_DONTNEED);
    }
    origin_ = origin;
    released_ = populated_ = data_;
    Populate(origin);
}

void MappedInput::Passed(size_t position) {
    if (!data_) return;
    const char* at = origin_ + std::min(position, static_cast<size_t>(data_ + size_ - origin_));
    const auto to = reinterpret_cast<uintptr_t>(at) & ~(kHuge - 1);
    const auto from = reinterpret_cast<uintptr_t>(released_);
    if (to > from) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        released_ = reinterpret_cast<const char*>(to);
    }
    Populate(at);
}

void MappedInput::Populate(const char* at) noexcept {
    // Faulting the pages in one by one as a pass reaches them costs several times what one
    // call for the stretch ahead does. A hint: where the system refuses (an older kernel, a
    // page gone with a truncated file), the pass faults the pages as it goes.
#if defined(MADV_POPULATE_READ)
    const char* end = data_ + size_;
    const char* from = std::max(populated_, at);
    const char* to = end - at > static_cast<ptrdiff_t>(kAhead) ? at + kAhead : end;
    if (to <= from) return;
    const auto page = reinterpret_cast<uintptr_t>(from) & ~(PageSize() - 1);
    ::madvise(reinterpret_cast<void*>(page),
              static_cast<size_t>(to - reinterpret_cast<const char*>(page)), MADV_POPULATE_READ);
    populated_ = to;
#else
    (void)at;
#endif
}

bool MappedInput::Changed() const noexcept {
    if (!data_) return false;
    if (gSlots[slot_].vanished) return true;
    struct stat now;
    if (::fstat(fd_, &now) != 0) return true;
    // Writing a file moves its modification and change times. The modification time can be
    // set back (touch -d, a copy that keeps times) after the bytes were overwritten in place;
    // the change time cannot, so it decides. It also moves when only the status changed (the
    // mode, a rename as log rotation makes, a link): such an input is refused as changed too,
    // since its bytes cannot be told apart from overwritten ones, and a rerun converts it.
    return now.st_size != mapped_.st_size || !SameTime(now.st_mtim, mapped_.st_mtim) ||
           !SameTime(now.st_ctim, mapped_.st_ctim);
}

}  // namespace gorva_run
