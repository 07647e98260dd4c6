/*
 * Checks ResourceReader against the three-entry module from gorva_test::Resources. Open looks up
 * an entry by exact name and then reads, seeks and sizes it like a stream, while a failed Open
 * leaves the reader empty.
 */
#include "base/resource.h"

#include <gtest/gtest.h>

#include <string>

namespace gorva_test {
const korvel::ResourceModule* Resources();
}

namespace korvel {
namespace {

TEST(Resources, OpensPsdEntriesByNameOnly) {
    const ResourceModule* m = gorva_test::Resources();
    ASSERT_EQ(m->count, 3u);

    ResourceReader r;
    ASSERT_TRUE(r.Open(m, u"SAMPLE"));
    EXPECT_EQ(r.GetSize(), 11);
    std::string got(11, '\0');
    EXPECT_EQ(r.Read(got.data(), 1, 11, false), 11);
    // A PSD and a BMP entry share the name SAMPLE; Open takes the PSD one, while Find reaches the
    // BMP by type.
    EXPECT_EQ(got, "8BPS-sample");  // the PSD entry, not the BMP of the same name
    EXPECT_EQ(r.Read(got.data(), 1, 1, false), 0);
    EXPECT_TRUE(r.Seek(0, 0));

    EXPECT_FALSE(r.Open(m, u"MISSING"));
    EXPECT_EQ(r.GetSize(), 0);
    EXPECT_EQ(r.Read(got.data(), 1, 1, false), 0);
    EXPECT_FALSE(r.Open(m, u"sample"));  // names are exact
    EXPECT_FALSE(r.Open(nullptr, u"SAMPLE"));

    ASSERT_TRUE(r.Open(m, u"SECOND"));
    EXPECT_EQ(r.GetSize(), 8);
    ASSERT_NE(m->Find("BMP", "SAMPLE"), nullptr);
    EXPECT_EQ(m->Find("BMP", "SAMPLE")->size, 8u);
}

}  // namespace
}  // namespace korvel
