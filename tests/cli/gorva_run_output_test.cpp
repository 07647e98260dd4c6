// gorva-run's output paths: what stands at -o, --trace and --export before and after a run
// (file type, mode, owner, bytes), as root and as an unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/support/files.h"

using gorva_test::Slurp;
using gorva_test::TempFolder;
using gorva_test::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
const std::string kExamples = GORVA_EXAMPLES_DIR;
const std::string kRunAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// What stands at a path, without following a symbolic link.
struct State {
    std::string type;  // absent, regular, symlink, directory, fifo, chardev
    unsigned mode = 0;
    uid_t owner = 0;
    std::string bytes;  // a regular file's content, a link's text
    dev_t rdev = 0;
    bool operator==(const State&) const = default;
};

State StateOf(const std::string& path) {
    struct stat sb;
    State s;
    if (::lstat(path.c_str(), &sb) != 0) {
        s.type = "absent";
        return s;
    }
    s.mode = sb.st_mode & 07777;
    s.owner = sb.st_uid;
    s.rdev = sb.st_rdev;
    if (S_ISREG(sb.st_mode)) {
        s.type = "regular";
        s.bytes = Slurp(path);
    } else if (S_ISLNK(sb.st_mode)) {
        s.type = "symlink";
        s.bytes = fs::read_symlink(path).string();
    } else if (S_ISDIR(sb.st_mode)) {
        s.type = "directory";
    } else if (S_ISFIFO(sb.st_mode)) {
        s.type = "fifo";
    } else if (S_ISCHR(sb.st_mode)) {
        s.type = "chardev";
    }
    return s;
}

std::ostream& operator<<(std::ostream& o, const State& s) {
    return o << s.type << " " << std::oct << s.mode << std::dec << " uid " << s.owner << " \""
             << s.bytes.substr(0, 40) << "\"";
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

int Shell(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why the unprivileged half cannot run here ("" when it can).
std::string NoUnprivilegedUser() {
    if (::geteuid() != 0) return "";  // the tests run unprivileged already
    if (Shell(kRunAsNobody + "true > /dev/null 2>&1") != 0)
        return "setpriv cannot switch to uid 65534";
    if (Shell(kRunAsNobody + "test -x '" GORVA_RUN_PATH "'") != 0)
        return "uid 65534 cannot execute " GORVA_RUN_PATH;
    return "";
}

// One run of gorva-run inside dir as the given user (root runs as the process is), with umask
// 022; `fifo` names a FIFO read into `sink` while the program runs.
int RunIn(const std::string& dir, bool asRoot, const std::string& args, std::string& err,
          const std::string& fifo = "", const std::string& sink = "") {
    const std::string errFile = dir + "/../stderr";
    std::string cmd = "cd '" + dir + "' && umask 022 && ";
    // The reader gives up after a while, so that a program that fails to open the FIFO (or
    // replaces it) fails the test instead of hanging it.
    if (!fifo.empty()) cmd += "{ timeout 20 cat '" + fifo + "' > '" + sink + "' & } ; ";
    cmd += std::string(asRoot || ::geteuid() != 0 ? "" : kRunAsNobody) + "'" GORVA_RUN_PATH "' " +
           args + " < /dev/null > /dev/null 2> '" + errFile + "'; rc=$?; wait; exit $rc";
    const int rc = Shell(cmd);
    err = Slurp(errFile);
    return rc;
}

struct TargetCase {
    const char* name;
    // Makes "out" in dir (owned by `owner`, who runs the program); empty: nothing.
    std::function<void(const std::string& dir, uid_t owner)> make;
    int rootExit, userExit;
    // What "out" (or the file a link names) holds afterwards: the XML, or what it held before.
    bool written;
};

void Own(const std::string& path, uid_t owner) {
    EXPECT_EQ(::lchown(path.c_str(), owner, owner), 0);
}

void Regular(const std::string& path, unsigned mode, uid_t owner) {
    WriteFile(path, "old bytes");
    fs::permissions(path, static_cast<fs::perms>(mode));
    Own(path, owner);
}

const TargetCase kTargets[] = {
    {"absent", [](const std::string&, uid_t) {}, 0, 0, true},
    {"regular", [](const std::string& d, uid_t o) { Regular(d + "/out", 0644, o); }, 0, 0, true},
    {"private 0600", [](const std::string& d, uid_t o) { Regular(d + "/out", 0600, o); }, 0, 0,
     true},
    {"group-writable 0664", [](const std::string& d, uid_t o) { Regular(d + "/out", 0664, o); }, 0,
     0, true},
    {"read-only", [](const std::string& d, uid_t o) { Regular(d + "/out", 0444, o); }, 2, 2, false},
    // Root may write another user's file (and the replacement stays that user's); a user may
    // not write root's.
    {"another user's",
     [](const std::string& d, uid_t o) { Regular(d + "/out", 0644, o == 0 ? kNobody : 0); }, 0, 2,
     true},
    {"symlink",
     [](const std::string& d, uid_t o) {
         Regular(d + "/real.xml", 0640, o);
         fs::create_symlink("real.xml", d + "/out");
         Own(d + "/out", o);
     },
     0, 0, true},
    {"dangling symlink",
     [](const std::string& d, uid_t o) {
         fs::create_symlink("new.xml", d + "/out");
         Own(d + "/out", o);
     },
     0, 0, true},
    {"directory",
     [](const std::string& d, uid_t o) {
         fs::create_directory(d + "/out");
         Own(d + "/out", o);
     },
     2, 2, false},
    {"fifo",
     [](const std::string& d, uid_t o) {
         ASSERT_EQ(::mkfifo((d + "/out").c_str(), 0600), 0);
         Own(d + "/out", o);
     },
     0, 0, true},
    {"device like /dev/null",
     [](const std::string& d, uid_t) {
         ASSERT_EQ(::mknod((d + "/out").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         ::chmod((d + "/out").c_str(), 0666);
     },
     0, 0, true},
};

// Runs every target case as one user; `xml` is what the conversion writes.
void RunTargets(bool asRoot, const std::string& xml) {
    const uid_t owner = asRoot ? 0 : ::geteuid() == 0 ? kNobody : ::geteuid();
    for (const TargetCase& c : kTargets) {
        SCOPED_TRACE(std::string(c.name) + (asRoot ? " as root" : " as an unprivileged user"));
        if (std::string(c.name).starts_with("device") && ::geteuid() != 0) {
            std::printf("skipped %s: mknod needs root\n", c.name);
            continue;
        }
        TempFolder top;
        const std::string dir = top.Path("case");
        fs::create_directory(dir);
        fs::copy_file(kExamples + "/csv.gvr", dir + "/csv.gvr");
        fs::copy_file(kExamples + "/csv.txt", dir + "/in.txt");
        Own(dir, owner);
        c.make(dir, owner);
        const State before = StateOf(dir + "/out");
        const std::set<std::string> names = Names(dir);

        std::string err;
        const bool fifo = before.type == "fifo";
        const int rc =
            RunIn(dir, asRoot, "-o out csv.gvr in.txt", err, fifo ? "out" : "", top.Path("sink"));
        const int want = asRoot ? c.rootExit : c.userExit;
        EXPECT_EQ(rc, want) << err;
        if (want == 2) {
            EXPECT_NE(err.find("out: cannot write: "), std::string::npos) << err;
        }

        State after = StateOf(dir + "/out");
        // Whatever stood there is still what it was: the same type, mode and owner (and link).
        State expected = before;
        const bool written = c.written && want == 0;
        if (before.type == "absent") expected = {"regular", 0644, owner, xml, 0};
        if (before.type == "regular" && written) expected.bytes = xml;
        if (fifo && written) {
            EXPECT_EQ(Slurp(top.Path("sink")), xml);
        }
        EXPECT_EQ(after, expected);
        // A link's target is what is replaced, with its own mode kept.
        if (before.type == "symlink") {
            const std::string real = dir + "/" + before.bytes;
            const State target = StateOf(real);
            EXPECT_EQ(target.type, "regular");
            EXPECT_EQ(target.bytes, xml);
            EXPECT_EQ(target.mode, before.bytes == "real.xml" ? 0640u : 0644u);
            EXPECT_EQ(target.owner, owner);
        }
        // No temporary file is left behind, whatever the outcome.
        std::set<std::string> now = Names(dir);
        now.erase("new.xml");
        if (before.type == "absent" && rc == 0) now.erase("out");
        EXPECT_EQ(now, names);
        EXPECT_EQ(Slurp(dir + "/in.txt"), Slurp(kExamples + "/csv.txt"));
    }
}

std::string ExampleXml() {
    TempFolder top;
    std::string err;
    const std::string out = top.Path("x.xml");
    EXPECT_EQ(Shell("'" GORVA_RUN_PATH "' -o '" + out + "' '" + kExamples + "/csv.gvr' '" +
                    kExamples + "/csv.txt'"),
              0);
    const std::string xml = Slurp(out);
    EXPECT_NE(xml.find("<?xml"), std::string::npos);
    return xml;
}

}  // namespace

TEST(GorvaRunOutput, TargetsKeepTheirTypeModeAndOwnerAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "not running as root";
    RunTargets(true, ExampleXml());
}

TEST(GorvaRunOutput, TargetsKeepTheirTypeModeAndOwnerAsAnUnprivilegedUser) {
    if (const std::string why = NoUnprivilegedUser(); !why.empty()) GTEST_SKIP() << why;
    RunTargets(false, ExampleXml());
}

// An output that is one of the command's own inputs (by any spelling: the same name, a hard
// link, a symbolic link, standard input) is refused before anything runs, and every input
// keeps its bytes.
TEST(GorvaRunOutput, AnOutputThatIsAnInputIsRefusedBeforeRunning) {
    struct Case {
        const char* args;
        const char* clash;  // the output named in the message
    };
    const Case cases[] = {
        {"-o in.txt csv.gvr in.txt", "in.txt"},
        {"-o hard.txt csv.gvr in.txt", "hard.txt"},
        {"-o link.txt csv.gvr in.txt", "link.txt"},
        {"-o csv.gvr csv.gvr in.txt", "csv.gvr"},
        {"-o out csv.gvr in.txt other.txt", "out/in.xml"},
        {"--trace in.txt csv.gvr in.txt", "in.txt"},
        {"--trace link.txt -o x.xml csv.gvr in.txt", "link.txt"},
        {"--export csv.gvr csv.gvr", "csv.gvr"},
        {"--export link.gvr csv.gvr", "link.gvr"},
        {"-o in.txt csv.gvr - < in.txt", "in.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempFolder dir;
        fs::copy_file(kExamples + "/csv.gvr", dir.Path("csv.gvr"));
        fs::copy_file(kExamples + "/csv.txt", dir.Path("in.txt"));
        WriteFile(dir.Path("other.txt"), "a,b\n");
        fs::create_hard_link(dir.Path("in.txt"), dir.Path("hard.txt"));
        fs::create_symlink("in.txt", dir.Path("link.txt"));
        fs::create_symlink("csv.gvr", dir.Path("link.gvr"));
        fs::create_directory(dir.Path("out"));
        fs::create_hard_link(dir.Path("in.txt"), dir.Path("out/in.xml"));
        const std::string project = Slurp(dir.Path("csv.gvr"));
        const std::string stdinPart =
            std::string(c.args).find('<') == std::string::npos ? " < /dev/null" : "";
        const int rc = Shell("cd '" + dir.Dir() + "' && '" GORVA_RUN_PATH "' " + c.args +
                             stdinPart + " > /dev/null 2> err");
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(Slurp(dir.Path("err")).substr(0, Slurp(dir.Path("err")).find(';')),
                  std::string(c.clash) + ": is the same file as the input " +
                      (std::string(c.args).find("- <") != std::string::npos ? "on standard input"
                       : std::string(c.clash) == "csv.gvr" || std::string(c.clash) == "link.gvr"
                           ? "csv.gvr"
                           : "in.txt"));
        EXPECT_EQ(Slurp(dir.Path("in.txt")), Slurp(kExamples + "/csv.txt"));
        EXPECT_EQ(Slurp(dir.Path("csv.gvr")), project);
        EXPECT_FALSE(fs::exists(dir.Path("x.xml")));  // refused before the run
    }
}

// --trace and --export follow the same rules as -o: a link's target is replaced, the mode kept.
TEST(GorvaRunOutput, TraceAndExportReplaceALinksTargetAndKeepItsMode) {
    TempFolder dir;
    fs::copy_file(kExamples + "/csv.gvr", dir.Path("csv.gvr"));
    fs::copy_file(kExamples + "/csv.txt", dir.Path("in.txt"));
    for (const char* name : {"trace.jsonl", "conv.gvp"}) {
        WriteFile(dir.Path(name), "old");
        fs::permissions(dir.Path(name), static_cast<fs::perms>(0600));
        fs::create_symlink(name, dir.Path(std::string("link-") + name));
    }
    ASSERT_EQ(Shell("cd '" + dir.Dir() +
                    "' && '" GORVA_RUN_PATH
                    "' --trace link-trace.jsonl csv.gvr in.txt > /dev/null && '" GORVA_RUN_PATH
                    "' --export link-conv.gvp csv.gvr"),
              0);
    for (const char* name : {"trace.jsonl", "conv.gvp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StateOf(dir.Path(std::string("link-") + name)).type, "symlink");
        const State s = StateOf(dir.Path(name));
        EXPECT_EQ(s.type, "regular");
        EXPECT_EQ(s.mode, 0600u);
        EXPECT_NE(s.bytes, "old");
    }
    EXPECT_EQ(Slurp(dir.Path("trace.jsonl")).substr(0, 11), "{\"parser\":0");
    EXPECT_EQ(Slurp(dir.Path("conv.gvp")).substr(0, 11), "GorvaParser");
    EXPECT_EQ(Names(dir.Dir()).size(), 6u);  // nothing else was created
}

// /dev/stdout is a link through /proc to whatever standard output is: a pipe or a file, written
// in place (a file keeps its inode, so the shell's redirection sees the bytes). The test names
// a link of its own with the same target, never /dev/stdout itself: a faulty program run as
// root would replace the machine's /dev/stdout with a regular file.
TEST(GorvaRunOutput, AStdoutLinkThroughProcIsWrittenInPlaceWhateverStandardOutputIs) {
    const std::string xml = ExampleXml();  // first: its folder has the same name as this one
    TempFolder dir;
    fs::create_symlink("/proc/self/fd/1", dir.Path("stdout"));
    const std::string run = "cd '" + dir.Dir() + "' && '" GORVA_RUN_PATH "' -o stdout '" +
                            kExamples + "/csv.gvr' '" + kExamples + "/csv.txt'";
    WriteFile(dir.Path("file.xml"), "previous bytes, longer than nothing");
    struct stat before, after;
    ASSERT_EQ(::stat(dir.Path("file.xml").c_str(), &before), 0);
    EXPECT_EQ(Shell(run + " > file.xml"), 0);
    ASSERT_EQ(::stat(dir.Path("file.xml").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Slurp(dir.Path("file.xml")), xml);
    EXPECT_EQ(Shell(run + " | cat > piped.xml"), 0);
    EXPECT_EQ(Slurp(dir.Path("piped.xml")), xml);
    EXPECT_EQ(Names(dir.Dir()), (std::set<std::string>{"file.xml", "piped.xml", "stdout"}));
    EXPECT_TRUE(fs::is_symlink(dir.Path("stdout")));
}
