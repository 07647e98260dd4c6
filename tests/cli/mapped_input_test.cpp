// A mapped input of gorva-run: pages let go of behind a pass, a file cut short while mapped
// (zeros and a note instead of SIGBUS), a file changed meanwhile, and a SIGBUS that is not a
// mapping's, which still ends the process.
#include "mapped_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/files.h"

using gorva_run::MappedInput;
using gorva_test::TempFolder;
using gorva_test::WriteFile;

namespace {

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// A file of `size` bytes, byte i being 'a' + i % 23 (never a zero).
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// The resident kilobytes of the mapping that begins at `at`, from /proc/self/smaps.
long ResidentKiB(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(at));
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind(start, 0) == 0) inside = true;
        if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
    }
    return -1;
}

// Each byte of the mapping, read; the count of zeros among them.
size_t ReadAll(const MappedInput& m) {
    size_t zeros = 0;
    for (size_t i = 0; i < m.size(); ++i)
        zeros += static_cast<const volatile char*>(m.data())[i] == 0;
    return zeros;
}

struct OpenFile {
    int fd;
    explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~OpenFile() { ::close(fd); }
};

}  // namespace

TEST(MappedInput, LetsGoOfThePagesBehindAPassAndReadsThemAgainAlike) {
    TempFolder folder;
    const std::string bytes = Pattern((8 << 20) + 100);
    WriteFile(folder.Path("in"), bytes);
    OpenFile f(folder.Path("in"));
    MappedInput m;
    ASSERT_TRUE(m.Map(f.fd));
    ASSERT_EQ(m.size(), bytes.size());
    // Beside the pages asked for, the system may map a few neighbours of a faulted page.
    const long slackKiB = 256;
    for (int pass = 0; pass < 2; ++pass) {
        // Positions count from the origin of the pass; pages go in whole 2 MiB steps, the
        // one holding origin + position stays.
        m.StartPass(m.data() + 10);
        EXPECT_EQ(ReadAll(m), 0u);
        EXPECT_GE(ResidentKiB(m.data()), 8192);
        m.Passed((6 << 20) - 10 + 1000);
        EXPECT_LE(ResidentKiB(m.data()), 2048 + slackKiB);
        EXPECT_GE(ResidentKiB(m.data()), 2048);
    }
    // A new pass lets go of what the last one left, and brings in a stretch ahead of it.
    m.StartPass(m.data());
    EXPECT_LE(ResidentKiB(m.data()), 4096 + slackKiB);
    EXPECT_EQ(std::string(m.data(), m.size()), bytes);
    // Beyond the end of the file: zeros up to a page past its last page.
    EXPECT_EQ(m.data()[m.size()], '\0');
    EXPECT_FALSE(m.Changed());
    m.Close();
    EXPECT_EQ(m.data(), nullptr);

    // A file of whole pages, too, has a zero byte after it; an empty one is not mapped.
    WriteFile(folder.Path("pages"), Pattern(2 * kPage));
    OpenFile pages(folder.Path("pages"));
    ASSERT_TRUE(m.Map(pages.fd));
    EXPECT_EQ(m.data()[2 * kPage], '\0');
    WriteFile(folder.Path("empty"), "");
    OpenFile empty(folder.Path("empty"));
    EXPECT_FALSE(m.Map(empty.fd));
    EXPECT_EQ(m.data(), nullptr);
}

TEST(MappedInput, AFileCutShortReadsAsZerosFromThereAndCountsAsChanged) {
    TempFolder folder;
    const std::string bytes = Pattern(6 * kPage);
    WriteFile(folder.Path("cut"), bytes);
    WriteFile(folder.Path("kept"), bytes);
    OpenFile cut(folder.Path("cut")), kept(folder.Path("kept"));
    struct sigaction before;
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
    MappedInput a, b;
    ASSERT_TRUE(a.Map(cut.fd));
    ASSERT_TRUE(b.Map(kept.fd));
    // Cut in the middle of page 2: the rest of that page reads as zeros (the file system says
    // so), pages 3 to 5 no longer exist.
    ASSERT_EQ(::truncate(folder.Path("cut").c_str(), 2 * kPage + 10), 0);
    EXPECT_EQ(ReadAll(a), 4 * kPage - 10);
    EXPECT_EQ(std::string(a.data(), 2 * kPage + 10), bytes.substr(0, 2 * kPage + 10));
    EXPECT_TRUE(a.Changed());
    EXPECT_EQ(ReadAll(b), 0u);
    EXPECT_FALSE(b.Changed());
    a.Close();
    b.Close();
    // With no mapping live, SIGBUS has the action it had before again.
    struct sigaction now;
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
}

TEST(MappedInput, AFileWrittenOrTouchedMeanwhileCountsAsChanged) {
    TempFolder folder;
    const std::string path = folder.Path("in");
    struct Change {
        const char* what;
        void (*apply)(const std::string& path);
        bool changed = true;
    };
    const Change changes[] = {
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"rewritten in place, same size",
         [](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(5);
             f.put('#');
         }},
        {"only its times set",
         [](const std::string& p) {
             const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
        // Overwritten in place, then its modification time set back as it was: only the
        // change time, which nobody can set back, shows it.
        {"rewritten in place, its times restored",
         [](const std::string& p) {
             struct stat before;
             ::stat(p.c_str(), &before);
             {
                 std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
                 f.seekp(7);
                 f.put('#');
             }
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
        // The bytes stay as they were, but nothing can tell this from the case above: both
        // count as changed (a rerun converts the input).
        {"mode changed", [](const std::string& p) { ::chmod(p.c_str(), 0600); }},
        {"renamed and back",
         [](const std::string& p) {
             std::rename(p.c_str(), (p + ".1").c_str());
             std::rename((p + ".1").c_str(), p.c_str());
         }},
    };
    for (const Change& c : changes) {
        WriteFile(path, Pattern(3 * kPage));
        ::chmod(path.c_str(), 0644);
        OpenFile f(path);
        MappedInput m;
        ASSERT_TRUE(m.Map(f.fd));
        ReadAll(m);
        EXPECT_FALSE(m.Changed()) << c.what;
        // File times come from a coarse clock (a tick of a few milliseconds): a change made
        // within the tick of the mapping would leave every time as it was.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        c.apply(path);
        EXPECT_EQ(m.Changed(), c.changed) << c.what;
    }
}

TEST(MappedInputDeathTest, ASigbusOutsideEveryMappingStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    WriteFile(folder.Path("mapped"), Pattern(4 * kPage));
    WriteFile(folder.Path("other"), Pattern(4 * kPage));
    const std::string other = folder.Path("other");
    // The action there before ends the process: the default one by the signal, that of
    // AddressSanitizer (in a sanitizer build) with its report.
#if defined(__SANITIZE_ADDRESS__)
    const std::function<bool(int)> ended = [](int status) {
        return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3 &&
               WEXITSTATUS(status) != 4;
    };
    const char* const says = "BUS";
#else
    const std::function<bool(int)> ended = ::testing::KilledBySignal(SIGBUS);
    const char* const says = "";
#endif
    // A mapping of the program's own that the file under it leaves: not an input's pages.
    EXPECT_EXIT(
        {
            OpenFile f(folder.Path("mapped"));
            MappedInput m;
            if (!m.Map(f.fd)) std::_Exit(3);
            OpenFile o(other);
            auto* p = static_cast<const volatile char*>(
                ::mmap(nullptr, 4 * kPage, PROT_READ, MAP_PRIVATE, o.fd, 0));
            if (::truncate(other.c_str(), 0) != 0) std::_Exit(4);
            std::printf("%d", p[3 * kPage]);
            std::_Exit(0);
        },
        ended, says);
    // SIGBUS sent to the process.
    EXPECT_EXIT(
        {
            OpenFile f(folder.Path("mapped"));
            MappedInput m;
            if (!m.Map(f.fd)) std::_Exit(3);
            ::raise(SIGBUS);
            std::_Exit(0);
        },
        ended, says);
}
