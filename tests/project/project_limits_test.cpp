// Hostile project files: deeply nested groups (loading is iterative and linear, and a tree
// nested deeper than kMaxGroupDepth is refused with its reason instead of exhausting the stack)
// and damaged counts (refused after reading the bytes there are, before building what they
// declare).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "base/mem_stream.h"
#include "project/document.h"
#include "tests/project/bytes.h"

using namespace document;
using gorva_test::Bytes;

namespace {

// A project file whose root holds a chain of `depth` groups, each the only child of the one
// above.
std::vector<unsigned char> NestedProject(int depth) {
    Bytes b;
    b.raw(kProjectMagic).i32(1).str(u"root").str(u"").str(u"").str(u"").str(u"");
    b.i32(1).str(u"").i32(1);  // the root group: one child
    for (int level = 1; level <= depth; ++level)
        b.i32(IItem::kFolder).i32(1).str(u"g").i32(level == depth ? 0 : 1);
    return b.get();
}

bool Load(Document& doc, const std::vector<unsigned char>& bytes, ProjectFileError& error) {
    korvel::MemStreamRead in(bytes.data(), static_cast<int64_t>(bytes.size()));
    return LoadProject(doc, u"deep.gvr", in, error);
}

}  // namespace

TEST(ProjectLimits, AProjectAtTheLimitLoadsSavesFindsAndReleases) {
    const std::vector<unsigned char> bytes = NestedProject(kMaxGroupDepth);
    {
        auto doc = DocumentRef::create<Document>();
        ProjectFileError error;
        ASSERT_TRUE(Load(*static_cast<Document*>(doc.get()), bytes, error));
        int groups = 0;
        FindInTree(doc->GetRoot(), [&](treedata::TreeNodeRef&) { return ++groups, false; });
        EXPECT_EQ(groups, kMaxGroupDepth + 1);
        korvel::MemStreamWrite out;
        ASSERT_TRUE(doc->Save(u"deep.gvr", &out));
        EXPECT_EQ(gorva_test::BytesOf(out), bytes);
    }  // the whole chain is released here
}

TEST(ProjectLimits, DeeperProjectsAreRefusedWithTheReason) {
    for (const int depth : {kMaxGroupDepth + 1, 1000000}) {
        SCOPED_TRACE(depth);
        const std::vector<unsigned char> bytes = NestedProject(depth);
        Document doc;
        ProjectFileError error = ProjectFileError::kNone;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Load(doc, bytes, error));
        std::printf(
            "depth %d (%zu bytes) refused in %.3f ms\n", depth, bytes.size(),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        EXPECT_EQ(error, ProjectFileError::kDamaged);
        ASSERT_NE(ProjectDamageDetail(), nullptr);
        EXPECT_STREQ(ProjectDamageDetail(),
                     "groups nested deeper than the 1000 levels a project may hold");
        EXPECT_EQ(doc.GetRoot()->GetChildCount(), 0);  // unchanged on failure
    }
    // A file that is merely cut short says nothing more than that.
    std::vector<unsigned char> cut = NestedProject(10);
    cut.resize(cut.size() - 3);
    Document doc;
    ProjectFileError error;
    EXPECT_FALSE(Load(doc, cut, error));
    EXPECT_EQ(error, ProjectFileError::kDamaged);
    EXPECT_EQ(ProjectDamageDetail(), nullptr);
}

// A tree built deeper than a file may hold (in the workbench, one drag at a time) is not saved:
// what is saved always loads again.
TEST(ProjectLimits, ATreeTooDeepToLoadIsNotSaved) {
    Document doc;
    treedata::TreeNodeRef group = doc.GetRoot();
    for (int level = 1; level <= kMaxGroupDepth + 1; ++level) {
        treedata::TreeNodeRef child = FolderItemRef::create<FolderItem>();
        ASSERT_TRUE(group->InsertChild(child, 0, nullptr));
        group = child;
        if (level == kMaxGroupDepth) {
            korvel::MemStreamWrite out;
            EXPECT_TRUE(doc.Save(u"deep.gvr", &out));
        }
    }
    korvel::MemStreamWrite out;
    EXPECT_FALSE(doc.Save(u"deep.gvr", &out));
}

// A 40 MB file declaring a million nodes, whose first node record is damaged: the count fits
// the bytes left, but nothing is built before the records have been read, so the refusal costs
// memory in proportion to what was read, not to what was declared (checked under an address
// space cap of 200 MB above the process's own; building the nodes took 466 MB).
TEST(ProjectLimits, ADamagedFileIsRefusedBeforeBuildingTheNodesItDeclares) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built with AddressSanitizer, which cannot run under an address space cap";
#endif
    Bytes b;
    b.raw(kProjectMagic).i32(1).str(u"root").str(u"").str(u"").str(u"").str(u"");
    b.i32(1).str(u"").i32(1).i32(IItem::kParser);
    b.i32(1).str(u"P").byte(1).i32(1000000);  // a parser declaring a million nodes
    b.i32(99);                                // whose first record has no known version
    std::vector<unsigned char> bytes = b.get();
    bytes.resize(bytes.size() + 40000000);
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t cap = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (200 << 20);
        const rlimit limit{cap, cap};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        Document doc;
        ProjectFileError error = ProjectFileError::kNone;
        const bool loaded = Load(doc, bytes, error);
        ::_exit(!loaded && error == ProjectFileError::kDamaged ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the loader died (signal " << WTERMSIG(status) << ")";
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot cap the address space here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
