// A work file named without a folder is written in the working folder like any other: the writer
// keeps its own temporary file and removes only those a killed writer left.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Base/CAtomicFileWriter.h"
#include "support/CTempAgentHome.h"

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

TEST(RelativeWorkFileName, IsWrittenInTheWorkingFolder)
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
