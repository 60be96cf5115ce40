// The block-level catalog's reading of a database snapshot's content file and its mount check,
// on small real files and folders.
#include <cerrno>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Base/FXErrorUtil.h"
#include "Scan/BlockLevel/CScanJobSnapCatalogBlockLevel.h"
#include "support/CTempAgentHome.h"

namespace
{
// Deriving gives the tests access to ReadDatabaseVolumes: the using declaration makes it public
// here, and it is called through the class name, so no job object is needed.
class CCatalogUnderTest : public CScanJobSnapCatalogBlockLevel
{
public:
    using CScanJobSnapCatalogBlockLevel::ReadDatabaseVolumes;
};
}  // namespace

TEST(BlockLevelCatalogJob, DatabaseContentFileGivesWholeLinesWithoutLineEnds)
{
    CTempAgentHome home("blkcat");
    // The path is 1501 characters long, slash included, so a reader that works in fixed pieces of
    // up to that size would split or cut it.
    const std::string longPath = "/" + std::string(1500, 'v');
    const struct
    {
        const char* name;
        std::string content;
        std::list<std::string> volumes;
        bool fails;
    } cases[] = {
        {"line ends cut, empty lines left out", "/db/a\r\n\n/db/b\n\n", {"/db/a", "/db/b"}, false},
        {"no line end at the end", "/db/a", {"/db/a"}, false},
        {"a path longer than any line buffer stays whole", longPath + "\n/db/c\n", {longPath, "/db/c"}, false},
        {"empty file", "", {}, false},
        {"a relative volume", "/db/a\ndb/b\n", {}, true},
    };
    for (const auto& c : cases)
    {
        // Every case writes to the same path, so its content has to replace that of the case
        // before; the list below is new each time.
        CTempAgentHome::WriteFile(home.Path() + "/DBSNAPCONTENT_1", c.content);
        std::list<std::string> volumes;
        const CZuError error = CCatalogUnderTest::ReadDatabaseVolumes(home.Path() + "/DBSNAPCONTENT_1", volumes);
        EXPECT_EQ(c.fails, error.IsError()) << c.name << ": " << error.AsString();
        // The failing case has a good line, "/db/a", before the relative one. Whether it stays in
        // the list after the error is left open, so the list is compared on success only.
        if (!c.fails)
        {
            EXPECT_EQ(c.volumes, volumes) << c.name;
        }
    }
}

TEST(BlockLevelCatalogJob, MountCheckCountsTheFirstEntryOtherThanLostAndFound)
{
    CTempAgentHome home("blkwalk");
    const std::string root = home.Path() + "/snap";
    ASSERT_EQ(0, ::mkdir(root.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((root + "/lost+found").c_str(), 0700));
    CScanJobSnapCatalogBlockLevel job;
    // "lost+found" goes on; a file or another folder stops the walk with errno 39.
    EXPECT_FALSE(job.VerifySnapItemCounter(root, "lost+found", true).IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(job.VerifySnapItemCounter(root, "data", true), ENOTEMPTY));
    // The same name passes as a folder and stops the walk as a file, so the name alone does not
    // decide.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(job.VerifySnapItemCounter(root, "lost+found", false), ENOTEMPTY));
}
