/*
 * These tests cover how failed items become lines in the job's failure file. FormatLine is checked
 * on its own first; the fixture then runs failed items through the failure consumers, closes the
 * backing file and compares its text with the items sent. Three results can differ from one
 * another and are checked separately: the lines written, the processed count, and the items handed
 * to the next consumer. One test also writes from several threads through a shared writer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ScanEngine/CItem.h"
#include "Scan/CBackupOutConsumer.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/QdErrorControl.h"
#include "Scan/Unix/CUnixUserCentricClientScanFailureConsumer.h"
#include "support/CTempAgentHome.h"

namespace
{
// Makes an item as a failed scan step would leave it. With withCode false the error code is never
// set, which is not the same as setting it to 0.
CItemPtr FailedItem(const std::string& path, mode_t type, int code, bool withCode = true)
{
    CItemPtr item = std::make_shared<CItem>(CBagPtr(), path);
    item->SetFileType(type);
    if (withCode)
        item->SetErrorCode(code);
    return item;
}

// Counts the items a link hands on.
class CCountingConsumer : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr&) override
    {
        ++count;
        return CZuError::Success();
    }
    // Atomic, so that Process may be called from several threads at once.
    std::atomic<int> count{0};
};

struct LineCase
{
    const char* name;
    std::string path;
    mode_t type;
    int code;
    bool withCode;
    std::string line;
};

class FailureLineTest : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(FailureLineTest, LineForm)
{
    const LineCase& c = GetParam();
    // The formatted line has no line break at its end, whereas each record in the file does.
    EXPECT_EQ(c.line, CBackupOutConsumer::FormatLine(*FailedItem(c.path, c.type, c.code, c.withCode)));
}

// Only a regular file is written as "file"; links and devices come out as "folder". Blanks and
// colons in a path are kept as they are, so the code is what follows the last colon: "/d/a b:c"
// with code 2 gives "file /d/a b:c:2". An item without a code is written with 14, and a negative
// code keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Items, FailureLineTest,
    ::testing::Values(LineCase{"FileBlankColon", "/d/a b:c", S_IFREG, 2, true, "file /d/a b:c:2"},
                      LineCase{"Folder", "/d/f", S_IFDIR, 13, true, "folder /d/f:13"},
                      LineCase{"Symlink", "/d/l", S_IFLNK, 40, true, "folder /d/l:40"},
                      LineCase{"Device", "/dev/x", S_IFCHR, 6, true, "folder /dev/x:6"},
                      LineCase{"NoCode", "/d/n", S_IFREG, 0, false, "file /d/n:14"},
                      LineCase{"Negative", "/d/m", S_IFREG, -5, true, "file /d/m:-5"},
                      // A line break in a name cannot split the record or forge a second one.
                      LineCase{"LineBreak", "/d/x\nfile /etc/passwd", S_IFREG, 2, true,
                               "file /d/x%0Afile /etc/passwd:2"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

class FailureConsumerTest : public ::testing::Test
{
protected:
    FailureConsumerTest() : home("items_fail") {}
    // The name under which the failure file appears in the directory given to Factory(). The tests
    // read it after CloseBackingFile.
    std::string FailureFile() const { return home.Path() + "/scan_Failures.qdf"; }
    std::shared_ptr<CFileNameFactory> Factory() const { return std::make_shared<CFileNameFactory>(1, home.Path()); }
    CTempAgentHome home;
};

TEST_F(FailureConsumerTest, SkipFromReportingLowersCountButKeepsLine)
{
    auto consumer = std::make_shared<CFileSystemScanFailureConsumer>(Factory(), nullptr);
    auto next = std::make_shared<CCountingConsumer>();
    consumer->SetNextConsumer(next);
    // The pattern matches "/d/skipme" and not "/d/a" or "/d/c"; allErrorCodes lets the rule apply
    // to code 5 although its range is 0 to 0.
    std::string rules = "<App_JobErrorDecisionRuleList><ruleList pattern=\"/d/skip*\" jobDecision=\"0\">"
                        "<errorCode allErrorCodes=\"1\" fromValue=\"0\" toValue=\"0\" skipFromReporting=\"1\"/>"
                        "</ruleList></App_JobErrorDecisionRuleList>";
    consumer->SetErrorControl(std::make_shared<QdErrorControl>(rules, nullptr, QdErrorControl::PATH_UNIX));
    ASSERT_FALSE(consumer->Process(FailedItem("/d/a", S_IFREG, 2)).IsError());
    ASSERT_FALSE(consumer->Process(FailedItem("/d/skipme", S_IFREG, 5)).IsError());
    ASSERT_FALSE(consumer->Process(FailedItem("/d/c", S_IFDIR, 13)).IsError());
    // Three items go in and one is skipped from reporting, so the count is 2. The next consumer
    // still gets 3 items and the file still gets 3 lines.
    EXPECT_EQ(2u, consumer->getProcessedItemsCount());
    EXPECT_EQ(3, next->count.load());
    consumer->CloseBackingFile();
    EXPECT_EQ("file /d/a:2\nfile /d/skipme:5\nfolder /d/c:13\n", CTempAgentHome::ReadFile(FailureFile()));
}

TEST_F(FailureConsumerTest, WithoutFactoryWritesNothingAndPassesOn)
{
    // With no file name factory there is no place to write: the writer stays null and the count
    // stays 0, yet Process succeeds and the item goes on.
    auto consumer = std::make_shared<CFileSystemScanFailureConsumer>(nullptr, nullptr);
    auto next = std::make_shared<CCountingConsumer>();
    consumer->SetNextConsumer(next);
    EXPECT_FALSE(consumer->Process(FailedItem("/d/a", S_IFREG, 2)).IsError());
    EXPECT_EQ(0u, consumer->getProcessedItemsCount());
    EXPECT_EQ(1, next->count.load());
    EXPECT_FALSE(consumer->GetBackingWriter());
}

// The job's other failure writer uses the consumer's own writer: lines from both stay in the
// file, from many threads at once, and the count covers them all.
TEST_F(FailureConsumerTest, SharedWriterKeepsEveryLineFromManyThreads)
{
    auto consumer = std::make_shared<CFileSystemScanFailureConsumer>(Factory(), nullptr);
    // Both routes lead to one writer. Had each opened the file for itself, lines could overwrite
    // one another and the consumer's count would miss those of the other.
    std::shared_ptr<CBackupOutConsumer> other = consumer->GetBackingWriter();
    ASSERT_TRUE(other);
    const int kThreads = 4, kPerThread = 200;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes t while earlier threads are
    // still running; the rest can be shared by reference.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
            {
                CItemPtr item = FailedItem("/t" + std::to_string(t) + "/" + std::to_string(i), S_IFREG, 2);
                // Odd threads use the shared writer directly and even ones go through the
                // consumer, 400 items each way.
                if (t % 2)
                    EXPECT_FALSE(other->Process(item).IsError());
                else
                    EXPECT_FALSE(consumer->Process(item).IsError());
            }
        });
    // Joining comes before the count and the close, since a thread still writing would make both
    // unreliable.
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads with 200 items each make 800, including the 400 that never passed through the
    // consumer itself.
    EXPECT_EQ(uint64_t(kThreads * kPerThread), consumer->getProcessedItemsCount());
    consumer->CloseBackingFile();
    std::string text = CTempAgentHome::ReadFile(FailureFile());
    // The number of line breaks proves that no record was lost; the two searches then look for an
    // intact line from each route.
    EXPECT_EQ(size_t(kThreads * kPerThread), size_t(std::count(text.begin(), text.end(), '\n')));
    EXPECT_NE(std::string::npos, text.find("file /t1/199:2\n"));
    EXPECT_NE(std::string::npos, text.find("file /t0/0:2\n"));
}

TEST_F(FailureConsumerTest, UserCentricDropsDeniedFoldersOnly)
{
    auto consumer = std::make_shared<CUnixUserCentricClientScanFailureConsumer>(Factory(), nullptr);
    auto next = std::make_shared<CCountingConsumer>();
    consumer->SetNextConsumer(next);
    // Dropping needs both conditions, a folder and code 13 (EACCES). The file with code 13 and the
    // folder with code 2 each meet only one, so they are written and passed on.
    EXPECT_FALSE(consumer->Process(FailedItem("/d/denied", S_IFDIR, 13)).IsError());
    EXPECT_FALSE(consumer->Process(FailedItem("/d/file", S_IFREG, 13)).IsError());
    EXPECT_FALSE(consumer->Process(FailedItem("/d/gone", S_IFDIR, 2)).IsError());
    // The denied folder is missing here as well as in the file: it is withheld from the next
    // consumer, not merely left unwritten.
    EXPECT_EQ(2, next->count.load());
    consumer->CloseBackingFile();
    EXPECT_EQ("file /d/file:13\nfolder /d/gone:2\n", CTempAgentHome::ReadFile(FailureFile()));
}
}  // namespace
