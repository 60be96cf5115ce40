// A work file named relative to the working folder ("bitmap.bmp", "out/x.qdf") is written as one
// named by its full path: the writer's own temporary file is not taken for a stale one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <sys/stat.h>

#include "Base/CAtomicFileWriter.h"
#include "support/CTempAgentHome.h"

TEST(WorkFileRelativeName, IsWrittenInTheWorkingFolder)
{
    CTempAgentHome home("skerro_relative", "");
    ASSERT_EQ(0, ::mkdir((home.Path() + "/out").c_str(), 0700));
    char previous[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(home.Path().c_str()));
    for (const char* name : {"bitmap.bmp", "out/x.qdf", "./y.qdf"})
    {
        CZuError error = CAtomicFileWriter::WriteWholeFile(name, "line\n", 0640);
        EXPECT_FALSE(error.IsError()) << name << ": " << error.AsString();
        EXPECT_EQ("line\n", CTempAgentHome::ReadFile(home.Path() + "/" + name)) << name;
    }
    ASSERT_EQ(0, ::chdir(previous));
}

namespace
{
// Runs in the folder while it lives; the previous working folder afterwards.
class CWorkingFolder
{
public:
    explicit CWorkingFolder(const std::string& folder)
    {
        char buffer[4096];
        m_previous = ::getcwd(buffer, sizeof(buffer)) ? buffer : "/";
        m_bChanged = ::chdir(folder.c_str()) == 0;
    }
    ~CWorkingFolder()
    {
        if (m_bChanged && ::chdir(m_previous.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_previous;
    }
    bool Changed() const { return m_bChanged; }

private:
    std::string m_previous;
    bool m_bChanged = false;
};
}  // namespace

// A temporary file a killed writer left beside it is removed; the writer's own is kept.
TEST(WorkFileRelativeName, RemovesOnlyTheTemporariesAKilledWriterLeft)
{
    CTempAgentHome home("skerro_relative", "");
    CWorkingFolder here(home.Path());
    ASSERT_TRUE(here.Changed());
    // What a writer killed while writing left of an earlier version.
    CTempAgentHome::WriteFile(home.Path() + "/mount.xml.tmp.AbC123", "torn");

    ASSERT_FALSE(CAtomicFileWriter::WriteWholeFile("mount.xml", "<doc/>\n", 0644).IsError());
    EXPECT_EQ("<doc/>\n", CTempAgentHome::ReadFile(home.Path() + "/mount.xml"));
    EXPECT_EQ(std::vector<std::string>{"mount.xml"}, CTempAgentHome::ListNames(home.Path()));

    ASSERT_FALSE(CAtomicFileWriter::WriteWholeFile("mount.xml", "<doc a=\"1\"/>\n", 0644).IsError());
    EXPECT_EQ("<doc a=\"1\"/>\n", CTempAgentHome::ReadFile(home.Path() + "/mount.xml"));
}

// Two writers of one target that spell its folder differently: the second's look for leftovers
// does not take the first's live temporary file for one.
TEST(WorkFileRelativeName, ALiveTemporaryIsKeptHoweverItsFolderIsSpelled)
{
    CTempAgentHome home("skerro_spelling", "");
    CAtomicFileWriter first(home.Path() + "/x.qdf");
    ASSERT_FALSE(first.Open().IsError());
    ASSERT_FALSE(first.Write("first\n").IsError());
    CAtomicFileWriter second(home.Path() + "//./x.qdf");
    ASSERT_FALSE(second.Open().IsError());
    ASSERT_FALSE(second.Write("second\n").IsError());
    second.Abort();
    ASSERT_FALSE(first.Commit().IsError());
    EXPECT_EQ("first\n", CTempAgentHome::ReadFile(home.Path() + "/x.qdf"));
}
