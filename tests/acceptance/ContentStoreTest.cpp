// Content-store subclients through skerro: the object-server query library is loaded from the
// agent home, the changed documents are listed page by page, each bucket run gets its collect file
// and the runs' dir-change files end merged. Library, symbol and query failures fail the job.
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

struct Document
{
    std::string logical;
    int bucket;
};

class ContentStoreAcceptance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = home.Tree() + "/store";
        ASSERT_EQ(0, ::mkdir(store.c_str(), 0755));
        ASSERT_TRUE(home.DefineClient()) << home.Err();
    }
    void DefineSubclient(const std::vector<std::string>& contents)
    {
        std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--app-type", "124"};
        for (const std::string& content : contents)
        {
            arguments.push_back("--content");
            arguments.push_back(content);
        }
        ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
    }
    void InstallLibrary(const char* built)
    {
        const std::string target = home.Home() + "/libObjSrvWEX.so";
        CTempAgentHome::WriteFile(target, CTempAgentHome::ReadFile(built));
        ASSERT_EQ(0, ::chmod(target.c_str(), 0755));
    }
    // Documents with a physical file each (its content the logical path); extra fixture members
    // follow the document list.
    void Fixture(const std::vector<Document>& documents, const std::string& extra = "")
    {
        std::string json = "{\"documents\":[";
        for (size_t i = 0; i < documents.size(); ++i)
        {
            const std::string physical = store + "/" + std::to_string(i);
            CTempAgentHome::WriteFile(physical, documents[i].logical);
            json += std::string(i ? "," : "") + "{\"logicalPath\":\"" + documents[i].logical + "\",\"versionGUID\":\"G" +
                    std::to_string(i) + "\",\"flags\":\"" + (i == 0 ? "-1" : "5") + "\",\"bucket\":\"" +
                    std::to_string(documents[i].bucket) + "\",\"physicalPath\":\"" + physical + "\"}";
        }
        json += "]" + extra + "}";
        CTempAgentHome::WriteFile(home.Home() + "/Server/objsrv.json", json);
    }
    std::vector<std::string> Files(const std::string& prefix) const
    {
        std::vector<std::string> names;
        for (const auto& entry : CTempAgentHome::SnapshotTree(home.Results()))
        {
            const std::string name = entry.first.substr(entry.first.find_last_of('/') + 1);
            if (name.compare(0, prefix.size(), prefix) == 0)
                names.push_back(name);
        }
        return names;
    }

    AcceptanceHome home;
    std::string store;
};
}  // namespace

TEST_F(ContentStoreAcceptance, BucketRunsGetTheirCollectFilesAndOneMergedDirChangeFile)
{
    // 250 documents in three bucket runs (7, 8, then 7 again), one of them with a name that cannot
    // stand in a collect line, alone in its own run.
    std::vector<Document> documents;
    for (int i = 0; i < 250; ++i)
        documents.push_back({"/repo/d" + std::to_string(i / 50) + "/doc" + std::to_string(i), i < 120 ? 7 : (i < 200 ? 8 : 7)});
    documents.push_back({"/repo/bad|name", 9});
    Fixture(documents);
    InstallLibrary(SKERRO_OBJSRV_LIBRARY);
    DefineSubclient({home.Tree()});

    ASSERT_EQ(5, home.Scan(5711, 1)) << home.Err();
    const std::vector<std::string> journal = home.Journal(5711);
    std::vector<std::string> pages;
    for (const std::string& line : home.JournalCalls(5711, "getListOfDocsToBackup"))
        pages.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"getListOfDocsToBackup 1 100 0 => 0 100", "getListOfDocsToBackup 101 100 0 => 0 100",
                                        "getListOfDocsToBackup 201 100 0 => 0 51",
                                        "getListOfDocsToBackup 252 100 0 => 0 0"}),
              pages)
        << Joined(journal);
    ASSERT_EQ(1u, home.JournalCalls(5711, "CreateInstanceOfObjSrvQueries").size());
    EXPECT_TRUE(Contains(home.JournalCalls(5711, "CreateInstanceOfObjSrvQueries")[0], " 17 5711 2 \"")) << Joined(journal);

    // Groups 1 (bucket 7), 2 (bucket 8), 3 (bucket 7 again); group 4 held only the refused
    // document, so its collect file was deleted.
    EXPECT_EQ((std::vector<std::string>{"CollectTot1.qdf", "CollectTot2.qdf", "CollectTot3.qdf"}), Files("CollectTot"));
    const std::vector<std::string> first = CTempAgentHome::ReadLines(home.Results() + "/CollectTot1.qdf");
    ASSERT_EQ(121u, first.size());
    EXPECT_EQ("/repo/d0/doc0|G0|4294967295|" + store + "/0|" + std::to_string(std::string("/repo/d0/doc0").size()),
              first[0]);
    EXPECT_EQ("/repo/d2/doc119|G119|5|" + store + "/119|15", first[119]);
    EXPECT_EQ("/repo/d2|-|-1|" + store + "|0", first[120]);
    EXPECT_EQ(81u, CTempAgentHome::ReadLines(home.Results() + "/CollectTot2.qdf").size());
    EXPECT_EQ(51u, CTempAgentHome::ReadLines(home.Results() + "/CollectTot3.qdf").size());
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(5711), "Document refused")) << Joined(home.JobLog(5711));
    // The refused document counts as failed: the job manager is told, the failure list names it.
    EXPECT_EQ(std::vector<std::string>{"addScanFileFailures 1"}, home.JournalCalls(5711, "addScanFileFailures"))
        << Joined(journal);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), "/repo/bad")) << Joined(home.FailureLines());

    // The runs' dir-change files are merged and gone: the root and each run's first document.
    EXPECT_TRUE(Files("DirChange_").empty());
    EXPECT_EQ((std::vector<std::string>{"/", "F|/repo/bad%7Cname", "F|/repo/d0/doc0", "F|/repo/d2/doc120",
                                        "F|/repo/d4/doc200"}),
              CTempAgentHome::ReadLines(home.Results() + "/DCTot.qdf"));
    AcceptanceHome::Outcome("content store: 251 documents in 4 bucket runs, 3 collect files, one merged dir-change file");
}

TEST_F(ContentStoreAcceptance, TwoContentPathsListEachDocumentOnceAndIncrementalsWriteDCInc)
{
    Fixture({{"/repo/a", 1}, {"/repo/b", 1}, {"/repo/c", 2}});
    InstallLibrary(SKERRO_OBJSRV_LIBRARY);
    const std::string second = home.Base() + "/second";
    ASSERT_EQ(0, ::mkdir(second.c_str(), 0755));
    DefineSubclient({home.Tree(), second});

    // A full job and the backup phase after it come first: the incremental job runs after them.
    ASSERT_EQ(0, home.Scan(5710, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(5710, 1));
    ASSERT_EQ(0, home.Scan(5712, 2)) << home.Err();
    const std::vector<std::string> complete = home.JournalCalls(5712, "complete");
    ASSERT_EQ(1u, complete.size()) << Joined(home.Journal(5712));
    EXPECT_EQ(0u, complete[0].find("complete 1 ")) << Joined(home.Journal(5712)) << home.Err();
    EXPECT_EQ(1u, home.JournalCalls(5712, "CreateInstanceOfObjSrvQueries").size());
    EXPECT_EQ(2u, home.JournalCalls(5712, "getListOfDocsToBackup").size()) << Joined(home.Journal(5712));
    std::map<std::string, int> logical;
    for (const std::string& name : Files("CollectInc"))
        for (const std::string& line : CTempAgentHome::ReadLines(home.Results() + "/" + name))
            ++logical[line.substr(0, line.find('|'))];
    EXPECT_EQ((std::map<std::string, int>{{"/repo", 2}, {"/repo/a", 1}, {"/repo/b", 1}, {"/repo/c", 1}}), logical);
    EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/DCInc.qdf"));
    EXPECT_TRUE(Files("DirChange_").empty());
}

TEST_F(ContentStoreAcceptance, LibraryFailuresFailTheJobWithTheirText)
{
    struct Row
    {
        const char* name;
        const char* library;  // null: none installed
        const char* extra;
        const char* text;
    } rows[] = {
        {"missing library", nullptr, "", "The object-server query library is not installed: ["},
        {"missing symbol", SKERRO_OBJSRV_NO_ENTRY_LIBRARY, "", "Unable find symbol 'CreateInstanceOfObjSrvQueries'"},
        {"no object", SKERRO_OBJSRV_LIBRARY, ",\"noObject\":\"yes\"", "Unable create instance of ObjSrvQueries object."},
        {"failing rc on the second page", SKERRO_OBJSRV_LIBRARY, ",\"rc\":{\"101\":\"5\"}",
         "getListOfDocsToBackup failed with return code 5"},
    };
    std::vector<Document> documents;
    for (int i = 0; i < 150; ++i)
        documents.push_back({"/repo/doc" + std::to_string(i), 1});
    DefineSubclient({home.Tree()});
    long long job = 5720;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ::unlink((home.Home() + "/libObjSrvWEX.so").c_str());
        if (row.library)
            InstallLibrary(row.library);
        Fixture(documents, row.extra);
        ++job;
        home.Scan(job, 1);
        const std::vector<std::string> journal = home.Journal(job);
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(journal, row.text)) << Joined(journal) << home.Err();
        const std::vector<std::string> complete = home.JournalCalls(job, "complete");
        ASSERT_EQ(1u, complete.size()) << Joined(journal);
        EXPECT_NE(0u, complete[0].find("complete 1 ")) << "the job must not end in success: " << complete[0];
    }
}

// A content-store backup before the object-server query library is installed says that it is
// not installed, where it would be, and nothing else; once it is installed the backup runs.
TEST_F(ContentStoreAcceptance, LibraryNotInstalledIsSaidInPlainWords)
{
    Fixture({{"/repo/a", 1}});
    DefineSubclient({home.Tree()});
    EXPECT_EQ(4, home.Scan(5731, 1)) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("The object-server query library is not installed: [" + home.Home() +
                                                 "/libObjSrvWEX.so] does not exist"))
        << home.Err();
    EXPECT_EQ(std::string::npos, home.Err().find("Unable load shared library")) << home.Err();
    EXPECT_EQ(std::string::npos, home.Err().find("not found")) << home.Err();

    // The control: installed, the same job kind backs up the document.
    InstallLibrary(SKERRO_OBJSRV_LIBRARY);
    EXPECT_EQ(0, home.Scan(5732, 1)) << home.Err();
    AcceptanceHome::Outcome("a content-store backup without its query library said it is not installed; installed, it ran");
}

// A query library that is not there or is damaged: nothing was read, so the headline is the
// library's and not the scan's; the library is named once, with the remedy.
TEST_F(ContentStoreAcceptance, LibraryThatCannotBeUsedIsTheHeadline)
{
    const std::string library = home.Home() + "/libObjSrvWEX.so";
    const struct
    {
        const char* name;
        const char* content;  // null: none installed
        std::string said;     // from the headline on
        const char* logged;   // what the job's log keeps besides
    } rows[] = {
        {"missing", nullptr,
         "failure sent to the job manager: The object-server query library is not installed: [" + library +
             "] does not exist\n"
             "  what to do: Install it: skerro-admin objsrv install, then run the job again.\n",
         "is not installed"},
        {"damaged", "garbage\n",
         "failure sent to the job manager: The object-server query library cannot be loaded\n"
         "  cause: Cannot load library [" + library + "]: file too short\n"
         "  what to do: Install it again: skerro-admin objsrv install, then run the job again.\n",
         "Unable load shared library"},
    };
    Fixture({{"/repo/a", 1}});
    DefineSubclient({home.Tree()});
    long long job = 5760;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ::unlink(library.c_str());
        if (row.content)
            CTempAgentHome::WriteFile(library, row.content);
        EXPECT_EQ(4, home.Scan(++job, 1)) << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find(row.said)) << home.Err();
        for (const char* wrong : {"read or record", "GetOutputHandler", "/proc/self/fd", "Unable load"})
            EXPECT_EQ(std::string::npos, home.Err().find(wrong)) << wrong << "\n" << home.Err();
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(job), row.logged)) << AcceptanceHome::Joined(home.JobLog(job));
    }
}

// An object server that knows no documents (none added yet) answers an empty list: the job backs
// up nothing and succeeds; before, it failed with "Unable create instance of ObjSrvQueries object".
TEST_F(ContentStoreAcceptance, AServerWithoutDocumentsBacksUpNothing)
{
    DefineSubclient({home.Tree()});
    InstallLibrary(SKERRO_OBJSRV_LIBRARY);
    ::unlink((home.Home() + "/Server/objsrv.json").c_str());
    ASSERT_EQ(0, home.Scan(5741, 1)) << home.Err();
    EXPECT_TRUE(home.CollectedPaths(1).empty()) << testing::PrintToString(home.CollectedPaths(1));
    EXPECT_NE(std::string::npos, home.Err().find("  items to back up  0\n")) << home.Err();
}

namespace
{
// A document whose file is gone is not backed up as an empty file: it is a failure of the job,
// counted and listed, and the other documents are still collected.
TEST_F(ContentStoreAcceptance, DocumentWithoutItsFileIsAFailure)
{
    // What stands in the place of the second document's file: never collected, always a failure
    // with its cause (after the file's path); the first document (the control) is collected.
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* cause;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, ": No such file or directory\n"},
        {"a folder", [](const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)); }, " is a folder"},
        {"a link to a file", [this](const std::string& path) { ASSERT_EQ(0, ::symlink((store + "/0").c_str(), path.c_str())); },
         " is a symbolic link"},
        {"a dangling link", [](const std::string& path) { ASSERT_EQ(0, ::symlink("/nonexistent", path.c_str())); },
         " is a symbolic link"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)); },
         " is not a regular file"},
    };
    InstallLibrary(SKERRO_OBJSRV_LIBRARY);
    DefineSubclient({home.Tree()});
    long long job = 5720;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture({{"/repo/kept", 1}, {"/repo/gone", 1}});
        ASSERT_EQ(0, ::unlink((store + "/1").c_str()));
        c.make(store + "/1");
        ASSERT_EQ(5, home.Scan(++job, 1)) << home.Err();
        const std::vector<std::string> collected = CTempAgentHome::ReadLines(home.Results() + "/CollectTot1.qdf");
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(collected, "/repo/kept|")) << Joined(collected);
        EXPECT_FALSE(AcceptanceHome::AnyLineHas(collected, "/repo/gone")) << Joined(collected);
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), "/repo/gone")) << Joined(home.FailureLines());
        EXPECT_TRUE(Contains(home.Err(), "\n  failures          1, listed in ")) << home.Err();
        // The document by its logical path, and the file that failed it by its physical path.
        EXPECT_TRUE(Contains(home.Err(), "    /repo/gone: the document's file " + store + "/1" + c.cause)) << home.Err();
        ::rmdir((store + "/1").c_str());
        ::unlink((store + "/1").c_str());
    }
}
}  // namespace

namespace
{
// A content-store job whose object server fails counts no unreadable document: its summary says
// the phase failed and gives no count of failures that would say nothing failed.
TEST_F(ContentStoreAcceptance, AFailedJobsSummaryGivesNoUntrueFailureCount)
{
    const struct
    {
        const char* name;
        const char* extra;
        const char* said;
    } rows[] = {
        {"no query object", ",\"noObject\":\"yes\"", "Unable create instance of ObjSrvQueries object."},
        {"failing rc on the first page", ",\"rc\":{\"1\":\"5\"}", "getListOfDocsToBackup failed with return code 5"},
    };
    InstallLibrary(SKERRO_OBJSRV_LIBRARY);
    DefineSubclient({home.Tree()});
    long long job = 5780;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Fixture({{"/repo/a", 1}, {"/repo/b", 1}}, row.extra);
        EXPECT_EQ(4, home.Scan(++job, 1)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), row.said)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "summary of job " + std::to_string(job) +
                                             " (full scan, failed)\n  items to back up  none: the phase failed\n"))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "\n  failures          0")) << home.Err();
    }
}
}  // namespace
