/*
 * Tests the byte streams: MemStreamRead and MemStreamWrite over memory, FileReader and FileWriter
 * over files, and the int32, string and magic records written and read through them. It also tests
 * AtomicFileWriter and OutputFile, which write through a temporary file and change the target only
 * on commit. Reads return whole elements only, and a final flag reverses the bytes of each
 * element. File tests work in a TempFolder and check contents and the folder's entry count, where
 * a stray temporary file would show as an extra entry. Some tests fork children to drop write
 * access, read a FIFO or kill a writer with SIGTERM.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "base/file_stream.h"
#include "base/mem_stream.h"
#include "base/output_file.h"
#include "base/stream_io.h"
#include "tests/support/files.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

using gorva_test::TempFolder;

TEST(MemoryStream, ReadsAreAllOrNothing) {
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    MemStreamRead r(bytes, sizeof bytes);
    unsigned char out[8] = {};
    // Asking for 8 bytes of 5 returns 0 and leaves the position at 0, so a memory read delivers
    // every requested element or none.
    EXPECT_EQ(r.Read(out, 8, 1, false), 0);
    EXPECT_EQ(r.Read(out, 1, 8, false), 0);
    EXPECT_EQ(r.Tell(), 0);
    EXPECT_EQ(r.Read(out, 1, 5, false), 5);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(r.Tell(), 5);
    EXPECT_EQ(r.Read(out, 1, 1, false), 0);

    MemStreamRead none;
    EXPECT_EQ(none.Read(out, 1, 1, false), 0);
    EXPECT_EQ(none.GetSize(), 0);
}

TEST(MemoryStream, SeekStaysWithinTheBlock) {
    const unsigned char bytes[10] = {};
    struct Case {
        int64_t offset;
        int origin;
        bool ok;
        int64_t pos;  // position afterwards, from a start of 4
    };
    // Origin 0 counts from the start, 1 from the position (4) and 2 from the end (10). A target
    // outside 0 to 10, or any other origin, fails and leaves the position at 4. For example, 6
    // from the position reaches 10 and succeeds, while 7 would reach 11 and fails.
    const Case cases[] = {
        {10, 0, true, 10}, {11, 0, false, 4}, {-1, 0, false, 4}, {6, 1, true, 10},
        {7, 1, false, 4},  {-4, 1, true, 0},  {-5, 1, false, 4}, {0, 2, true, 10},
        {-10, 2, true, 0}, {1, 2, false, 4},  {0, 3, false, 4},  {0, -1, false, 4},
    };
    for (const Case& c : cases) {
        MemStreamRead r(bytes, sizeof bytes);
        ASSERT_TRUE(r.Seek(4, 0));
        EXPECT_EQ(r.Seek(c.offset, c.origin), c.ok) << c.offset << "/" << c.origin;
        EXPECT_EQ(r.Tell(), c.pos) << c.offset << "/" << c.origin;
    }
}

TEST(MemoryStream, WriterAppendsAndReversesPerElement) {
    MemStreamWrite w;
    // A write of zero elements succeeds and adds nothing, even with no data.
    EXPECT_TRUE(w.Write(nullptr, 4, 0, false));
    EXPECT_EQ(w.size(), 0);
    const uint32_t v[2] = {0x12345678u, 0xA1B2C3D4u};
    EXPECT_TRUE(w.Write(v, 4, 2, true));
    EXPECT_TRUE(w.Write(v, 4, 1, false));
    // The reversed write stores 0x12345678 as 12 34 56 78 and the plain one as 78 56 34 12, the
    // native order on a little-endian host.
    const std::vector<unsigned char> expect = {0x12, 0x34, 0x56, 0x78, 0xA1, 0xB2,
                                               0xC3, 0xD4, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::vector<unsigned char>(w.data(), w.data() + w.size()), expect);
    // The first 8-byte write grew the buffer to 8 plus 1024 spare bytes, and the next 4 bytes fit
    // in the spare.
    EXPECT_EQ(w.buffer().capacity(), 8 + 1024);  // grown by the first write only
}

TEST(Streams, ByteReversalOfAStoredElement) {
    const unsigned char stored[4] = {0x12, 0x34, 0x56, 0x78};
    MemStreamRead r(stored, 4);
    uint32_t v = 0;
    // Reversing a stored 12 34 56 78 yields 0x12345678, while the plain read yields the host's
    // native interpretation; the file read below follows the same rule.
    ASSERT_EQ(r.Read(&v, 4, 1, true), 1);
    EXPECT_EQ(v, 0x12345678u);
    r.Seek(0, 0);
    ASSERT_EQ(r.Read(&v, 4, 1, false), 1);
    EXPECT_EQ(v, 0x78563412u);

    TempFolder dir;
    { std::ofstream(dir.Path("r.bin"), std::ios::binary).write("\x12\x34\x56\x78", 4); }
    FileReader f;
    ASSERT_TRUE(f.Open(FromUtf8(dir.Path("r.bin")).c_str()));
    ASSERT_EQ(f.Read(&v, 4, 1, true), 1);
    EXPECT_EQ(v, 0x12345678u);
}

TEST(FileStream, WriteSeekReadRoundTrip) {
    TempFolder dir;
    const string path = FromUtf8(dir.Path("a.bin"));
    FileWriter w;
    ASSERT_TRUE(w.Open(path.c_str()));
    EXPECT_TRUE(w.Write(nullptr, 4, 0, false));
    const uint16_t units[3] = {0x0102, 0x0304, 0x0506};
    // Each 16-bit unit is reversed to high byte first, giving 01 02 03 04 05 06.
    EXPECT_TRUE(w.Write(units, 2, 3, true));
    EXPECT_TRUE(w.Seek(0, 0));
    // Seeking back and writing one byte overwrites the 01 without shortening the file, as the
    // later size of 6 shows.
    EXPECT_TRUE(w.Write("\xFF", 1, 1, false));
    EXPECT_TRUE(w.Close());

    FileReader r;
    ASSERT_TRUE(r.Open(path.c_str()));
    EXPECT_EQ(r.GetSize(), 6);
    unsigned char b[6];
    // Four 2-byte elements are asked of 6 bytes, and the file reader returns the 3 whole ones,
    // unlike the all-or-nothing memory reader.
    EXPECT_EQ(r.Read(b, 2, 4, false), 3);  // whole elements only
    EXPECT_EQ(std::vector<unsigned char>(b, b + 6),
              (std::vector<unsigned char>{0xFF, 0x02, 0x03, 0x04, 0x05, 0x06}));
    // Origin 2 counts from the end: 6 - 2 = 4.
    EXPECT_TRUE(r.Seek(-2, 2));
    EXPECT_EQ(r.Tell(), 4);
    EXPECT_EQ(r.GetSize(), 6);
    EXPECT_EQ(r.Tell(), 4);                // GetSize restores the position
    EXPECT_EQ(r.Read(b, 4, 1, false), 0);  // 2 bytes left: no whole element
}

TEST(FileStream, EveryOperationFailsCleanlyWithoutAFile) {
    FileWriter w;
    EXPECT_FALSE(w.Write("x", 1, 1, false));
    EXPECT_FALSE(w.Seek(0, 0));
    // Closing a writer that holds no file reports success, while writing and seeking fail.
    EXPECT_TRUE(w.Close());
    FileReader r;
    char c;
    EXPECT_EQ(r.Tell(), 0);
    EXPECT_EQ(r.Read(&c, 1, 1, false), 0);
    EXPECT_EQ(r.GetSize(), 0);
    EXPECT_FALSE(r.Seek(0, 0));
    r.Close();
    EXPECT_FALSE(r.Open(u"/nonexistent/dir/file"));
    EXPECT_FALSE(r.Open(nullptr));
    // A failed Open leaves the writer without a file, so the next write fails too.
    EXPECT_FALSE(w.Open(u"/nonexistent/dir/file"));
    EXPECT_FALSE(w.Write("x", 1, 1, false));
}

TEST(FileStream, UrlPrefixIsRemovedOnlyWhenExact) {
    struct Case {
        std::u16string_view in, out;
    };
    // Only a lowercase "file:" directly followed by a slash is stripped, keeping one leading slash
    // of the path. Uppercase, a missing slash, a prefix in mid-path and a bare "file:" are left as
    // they are.
    const Case cases[] = {
        {u"file:/x.txt", u"/x.txt"},
        {u"file:///home/a.gvr", u"/home/a.gvr"},
        {u"FILE:/x.txt", u"FILE:/x.txt"},
        {u"file:x.txt", u"file:x.txt"},
        {u"/tmp/file:/x", u"/tmp/file:/x"},
        {u"file:", u"file:"},
        {u"file:/", u"/"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripFileUrlPrefix(c.in), c.out);

    // Through Open: "file://" + an absolute path is the usual three-slash file URL.
    TempFolder dir;
    std::ofstream(dir.Path("u.txt")) << "hi";
    FileReader r;
    EXPECT_TRUE(r.Open((u"file://" + FromUtf8(dir.Path("u.txt"))).c_str()));
    // A size of 2 shows that Open reached the file once the prefix was removed.
    EXPECT_EQ(r.GetSize(), 2);
}

TEST(Records, IntegersAndStringsRoundTripByteForByte) {
    MemStreamWrite w;
    ASSERT_TRUE(WriteInt32(w, -2));
    ASSERT_TRUE(WriteString(w, u"あa"));
    ASSERT_TRUE(WriteString(w, u""));
    ASSERT_TRUE(WriteMagic(w, "GV"));
    // -2 as a little-endian int32 is FE FF FF FF. A string is its unit count as an int32 followed
    // by its UTF-16 units low byte first (あ is 0x3042, so 42 30), the empty string is a zero count
    // alone, and the magic is its two raw bytes.
    const std::vector<unsigned char> expect = {0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0,   0x42,
                                               0x30, 0x61, 0x00, 0,    0, 0, 0, 'G', 'V'};
    ASSERT_EQ(std::vector<unsigned char>(w.data(), w.data() + w.size()), expect);

    MemStreamRead r(w.data(), w.size());
    int32_t i;
    string s1, s2;
    EXPECT_TRUE(ReadInt32(r, i));
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(ReadString(r, s1));
    EXPECT_EQ(s1, u"あa");
    EXPECT_TRUE(ReadString(r, s2));
    EXPECT_EQ(s2, u"");
    EXPECT_TRUE(ReadMagic(r, "GV"));

    // Every truncation fails.
    for (int cut = 0; cut < 16; ++cut) {
        MemStreamRead t(w.data(), cut);
        int32_t x;
        string a, b;
        const bool ok = ReadInt32(t, x) && ReadString(t, a) && ReadString(t, b);
        EXPECT_FALSE(ok) << cut;
    }
}

TEST(Records, StringsStopAtNulAndRefuseImpossibleCounts) {
    MemStreamWrite w;
    const char16_t withNul[] = {u'a', u'\0', u'b'};
    // Three units are written with their count of 3, the NUL in the middle.
    WriteString(w, std::u16string_view(withNul, 3));
    WriteInt32(w, 7);
    MemStreamRead r(w.data(), w.size());
    string s;
    ASSERT_TRUE(ReadString(r, s));
    EXPECT_EQ(s, u"a");
    int32_t after;
    ASSERT_TRUE(ReadInt32(r, after));  // the units after the NUL were consumed
    EXPECT_EQ(after, 7);

    // A negative count and one far larger than the 10 bytes of units that follow are both refused.
    for (int32_t bad : {-1, 0x7FFFFFFF}) {
        MemStreamWrite b;
        WriteInt32(b, bad);
        WriteString(b, u"short");
        MemStreamRead br(b.data(), b.size());
        EXPECT_FALSE(ReadString(br, s)) << bad;
    }
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
    TempFolder dir;
    std::ofstream(dir.Path("t.gvr")) << "old";
    const string path = FromUtf8(dir.Path("t.gvr"));
    {
        AtomicFileWriter w;
        ASSERT_TRUE(w.Open(path.c_str()));
        EXPECT_TRUE(w.Write("new!", 1, 4, false));
        // The bytes go to a temporary file, so the target keeps its old contents until Commit.
        EXPECT_EQ(gorva_test::Slurp(dir.Path("t.gvr")), "old");  // untouched until the commit
        // Dropped without Commit: the target stays and no temporary file is left.
    }
    EXPECT_EQ(gorva_test::Slurp(dir.Path("t.gvr")), "old");
    // One entry, the target itself, shows that no temporary file survived.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir.Dir())), {}), 1);

    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(path.c_str()));
    EXPECT_TRUE(w.Write("new!", 1, 4, false));
    EXPECT_TRUE(w.Commit());
    EXPECT_EQ(gorva_test::Slurp(dir.Path("t.gvr")), "new!");
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir.Dir())), {}), 1);
}

// Runs check in a process that cannot write to root-owned folders: the process itself when it
// is not root (after making the folder read-only), a child as "nobody" when it is.
bool WithoutWriteAccess(const std::string& folder, const std::function<bool()>& check) {
    if (::geteuid() != 0) {
        // When not root, removing the folder's write bit denies creating files in it, and full
        // rights are restored afterwards so the TempFolder can be removed.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        const bool ok = check();
        fs::permissions(folder, fs::perms::owner_all);
        return ok;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Root is not bound by permission bits, so the child first switches group and user. Exit 2
        // means the switch failed and 1 that check returned false.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Success needs a normal exit with status 0; a crash or a signal counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AtomicFile, ReadOnlyFolderFailsAndKeepsTheOldFile) {
    TempFolder dir;
    std::ofstream(dir.Path("t.gvr")) << "old";
    // Group and others get read and search rights so that a child running as another user can
    // reach the target inside the folder.
    fs::permissions(dir.Dir(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    const string path = FromUtf8(dir.Path("t.gvr"));
    EXPECT_TRUE(WithoutWriteAccess(dir.Dir(), [&] {
        AtomicFileWriter w;
        // Success here means that Open refused the target.
        return !w.Open(path.c_str());
    }));
    EXPECT_EQ(gorva_test::Slurp(dir.Path("t.gvr")), "old");
}

// The workbench saves through AtomicFileWriter: a link stays a link and its target is replaced
// with its mode; a FIFO is written in place; a directory is refused.
TEST(AtomicFile, FollowsALinkWritesAFifoInPlaceAndRefusesADirectory) {
    TempFolder dir;
    std::ofstream(dir.Path("real.xml")) << "old";
    // The 0600 mode is checked after the commit to show that the replaced target keeps it.
    fs::permissions(dir.Path("real.xml"), static_cast<fs::perms>(0600));
    fs::create_symlink("real.xml", dir.Path("link.xml"));
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(FromUtf8(dir.Path("link.xml")).c_str()));
    EXPECT_TRUE(w.Write("new", 1, 3, false));
    EXPECT_TRUE(w.Commit());
    // The link is not replaced by a regular file; only the file it points to gets the new
    // contents.
    EXPECT_TRUE(fs::is_symlink(dir.Path("link.xml")));
    EXPECT_EQ(gorva_test::Slurp(dir.Path("real.xml")), "new");
    EXPECT_EQ(fs::status(dir.Path("real.xml")).permissions(), static_cast<fs::perms>(0600));

    ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    const pid_t reader = ::fork();
    // The child reads the FIFO until the writer closes it and reports through its exit status
    // whether it got "piped".
    if (reader == 0) {
        const std::string got = gorva_test::Slurp(dir.Path("fifo"));
        ::_exit(got == "piped" ? 0 : 1);
    }
    ASSERT_TRUE(w.Open(FromUtf8(dir.Path("fifo")).c_str()));
    EXPECT_TRUE(w.Write("piped", 1, 5, false));
    EXPECT_TRUE(w.Commit());
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_fifo(dir.Path("fifo")));

    fs::create_directory(dir.Path("sub"));
    EXPECT_FALSE(w.Open(FromUtf8(dir.Path("sub")).c_str()));
    // Error holds the errno of the refused Open.
    EXPECT_EQ(w.Error(), EISDIR);
    // Four entries (the file, the link, the FIFO and the directory) mean no temporary file was
    // left.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir.Dir())), {}), 4);
}

// A writer killed by SIGTERM before its commit leaves the target as it was and no temporary
// file: the nameless O_TMPFILE kind has no name to leave, and the named kind (used where the
// system offers no O_TMPFILE, or no /proc to name it by: here /proc is unmounted in a private
// mount namespace) is removed by the signal handler.
TEST(OutputFile, AWriterKilledBeforeItsCommitLeavesNothingBehind) {
    for (const bool withoutProc : {false, true}) {
        SCOPED_TRACE(withoutProc ? "named temporary file" : "nameless temporary file");
        TempFolder dir;
        std::ofstream(dir.Path("out.xml")) << "old";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Unsharing the mount namespace, making mounts private and detaching /proc affect only
            // this child; any failure exits with 3, which the parent treats as a skip.
            if (withoutProc && (::unshare(CLONE_NEWNS) != 0 ||
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                ::umount2("/proc", MNT_DETACH) != 0))
                ::_exit(3);
            RemoveTemporaryOutputsOnSignal();
            OutputFile out;
            if (!out.Open(dir.Path("out.xml"))) ::_exit(4);
            std::fputs("half a document", out.Stream());
            std::fflush(out.Stream());
            // Two entries, the target and a named temporary file, mean the named kind was used,
            // and that must hold exactly when /proc is gone; otherwise the child exits with 5.
            const bool named = std::distance(fs::directory_iterator(fs::path(dir.Dir())), {}) == 2;
            if (named != withoutProc) ::_exit(5);
            ::raise(SIGTERM);
            ::_exit(6);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
            std::printf("skipped: cannot unmount /proc in a private mount namespace here\n");
            continue;
        }
        // The child must have died by the signal rather than at any _exit, whose status would name
        // the failed step.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(gorva_test::Slurp(dir.Path("out.xml")), "old");
        // Only the target remains, so no temporary file survived the kill.
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(dir.Dir())), {}), 1);
    }
}

}  // namespace
}  // namespace korvel
