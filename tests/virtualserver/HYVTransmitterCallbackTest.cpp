// Progress of a VM indexing job in its mount document: rationed writes, every member but the
// counters kept, and a writer killed in the middle never leaves a torn document.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CNMessageBase.h"
#include "Scan/CHYVTransmitterCallback.h"
#include "support/CTempAgentHome.h"

namespace
{
// Feeds item counts to the progress callback and reads the mount document back from disk to see
// what was written. The callback adds the numbers of each call to running totals, and what it
// writes are these totals, not the amounts of one call. Member parses the file anew each time, so
// the checks see what has reached the disk and not what the callback holds in memory. The sample
// document has no counters at first, and its agentNote and agentRecord members show whether a
// rewrite keeps what it does not itself update.
const char* const kDocument =
    "<VirtualServer_VMCatalogOptions policyId=\"7\" agentNote=\"kept\">\n"
    "  <vm vmName=\"guest1\" vmGuid=\"{0a1b}\"/>\n"
    "  <agentRecord value=\"kept too\"/>\n"
    "</VirtualServer_VMCatalogOptions>\n";

// Gives -1 both for a document that cannot be parsed and for a member that is absent, so a real
// count of 0 stays distinct from either.
int64_t Member(const std::string& path, const char* name)
{
    CNMessageBase message(CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions);
    int64_t value = -1;
    if (message.readXmlFromFile(path) != CNMessageBase::eOk || message.getint64(std::string(name), value) != CNMessageBase::eOk)
        return -1;
    return value;
}

class HYVProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        document = home.Path() + "/mount.xml";
        CTempAgentHome::WriteFile(document, kDocument);
        // A narrow mode, so that a rewrite that fell back to default permissions would be noticed.
        ASSERT_EQ(0, ::chmod(document.c_str(), 0600));
    }

    CTempAgentHome home{"skerro_hyv_progress"};
    std::string document;
};
}  // namespace

TEST_F(HYVProgressTest, WritesOncePerIntervalOnFailuresAndAfterTheEnd)
{
    CHYVTransmitterCallback callback(nullptr, nullptr, 5000, document);
    // With an interval of 5000 the totals run 2000, 4000, 5000, 5010, 5011. The third call reaches
    // the interval and writes; the fourth is only 10 past that write and is held back; the failed
    // item then writes 5011, which includes those 10.
    const struct
    {
        int64_t processed, indexed, failed;
        int64_t writtenProcessed;  // -1: not written yet
    } steps[] = {
        {2000, 2000, 0, -1},
        {2000, 2000, 0, -1},
        {1000, 1000, 0, 5000},  // the interval is reached
        {10, 9, 0, 5000},       // rationed
        {1, 0, 1, 5011},        // a failed item is written at once
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.processed);
        ASSERT_FALSE(callback.Progress(s.processed, s.indexed, s.failed).IsError());
        EXPECT_EQ(s.writtenProcessed, Member(document, "processedItems"));
    }
    EXPECT_EQ(5009, Member(document, "indexedItems"));
    EXPECT_EQ(1, Member(document, "failedItems"));
    // After this call the rationing ends: 3 more items are far below the interval, yet 5011 + 3 =
    // 5014 is written.
    callback.UpdateAndLogJobStatistics();
    ASSERT_FALSE(callback.Progress(3, 3, 0).IsError());
    EXPECT_EQ(5014, Member(document, "processedItems"));

    const std::string xml = CTempAgentHome::ReadFile(document);
    EXPECT_NE(std::string::npos, xml.find("agentNote=\"kept\""));
    EXPECT_NE(std::string::npos, xml.find("<agentRecord value=\"kept too\"/>"));
    EXPECT_NE(std::string::npos, xml.find("vmGuid=\"{0a1b}\""));
    struct stat status = {};
    ASSERT_EQ(0, ::stat(document.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST_F(HYVProgressTest, AMissingDocumentIsNeverCreatedAndCountingGoesOn)
{
    ASSERT_EQ(0, ::unlink(document.c_str()));
    // An interval of 1 makes the very first call try to write.
    CHYVTransmitterCallback callback(nullptr, nullptr, 1, document);
    CZuError error = callback.Progress(5, 4, 1);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    EXPECT_NE(std::string::npos, error.AsString().find("VM mount XML is not present at [" + document + "], progress won't be updated"));
    EXPECT_FALSE(CTempAgentHome::Exists(document));
    // The totals are raised even though the write failed.
    EXPECT_EQ(5, callback.GetProcessedTotal());
    EXPECT_EQ(1, callback.GetFailedTotal());
    EXPECT_FALSE(callback.IsQuitFlagSet());  // no job control: never told to quit
}

TEST_F(HYVProgressTest, AWriterKilledDuringRewritesLeavesAWholeDocument)
{
    // A child rewrites the document as fast as it can; it is killed once the parent has seen a
    // rewrite. Whatever instant the kill hits, the document parses and holds every member.
    for (int round = 0; round < 5; ++round)
    {
        // Starting from a document without counters keeps the result of an earlier round from
        // satisfying the check on processedItems.
        CTempAgentHome::WriteFile(document, kDocument);
        int ready[2];
        ASSERT_EQ(0, ::pipe(ready));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(ready[0]);
            CHYVTransmitterCallback callback(nullptr, nullptr, 1, document);
            bool told = false;
            for (;;)
            {
                // The child leaves with _exit, which skips the exit handlers and destructors
                // inherited from the parent; the fixture's folder is still in use there.
                if (callback.Progress(1, 1, 0).IsError())
                    ::_exit(2);
                if (!told)
                {
                    told = ::write(ready[1], "x", 1) == 1;
                    ::close(ready[1]);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // Waits for the first finished rewrite. The parent has closed its own write end, so a
        // child that fails early yields end of file, and 0 instead of 1, rather than an endless
        // wait.
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));
        ::close(ready[0]);
        ASSERT_EQ(0, ::kill(child, SIGKILL));
        int status = 0;
        // Once the child is reaped, nothing can change the document while it is being checked.
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_GE(Member(document, "processedItems"), 1) << CTempAgentHome::ReadFile(document);
        const std::string xml = CTempAgentHome::ReadFile(document);
        EXPECT_NE(std::string::npos, xml.find("<agentRecord value=\"kept too\"/>"));
    }
}
