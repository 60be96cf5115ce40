// The transmitter's document file is written as a work file: nothing under its name while the
// documents are written, the whole file once the transmitter stops, and nothing at all (never a
// part, never the earlier job's file) when a write fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CBag.h"
#include "Platform/IndexTransmitter/CAnalyticsItemUnix.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/ScanEngine/CItem.h"
#include "support/CTempAgentHome.h"

namespace
{
CItemPtr MakeDocumentItem(const std::string& path)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat st = {};
    st.st_mode = S_IFREG | 0644;
    st.st_size = 42;
    st.st_mtim.tv_sec = 1700000000;
    item->SetStatData(st);
    item->AddInterface(CAnalyticsItemUnix::kDocumentInterfaceId, new CAnalyticsItemUnix(item));
    return item;
}

std::vector<std::string> Temporaries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            if (CAtomicFileWriter::IsTemporaryName(entry->d_name))
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

class AnalyticsDocumentFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_home.Path().empty()); }
    std::string Documents() const { return m_home.Path() + "/IndexDocuments.json"; }
    std::shared_ptr<CSolrTransmitter> Make() const
    {
        auto transmitter = std::make_shared<CSolrTransmitter>(1);
        transmitter->SetNumberofTransmitterThreads(2);
        transmitter->SetDocumentFile(Documents());
        return transmitter;
    }

    CTempAgentHome m_home{"skerro_analytics_docs"};
};
}  // namespace

// While documents are written the final name holds nothing (the earlier job's file is gone at the
// start); at the stop it holds every document whole, and no temporary file is left.
TEST_F(AnalyticsDocumentFile, TheFileAppearsWholeAtTheStop)
{
    CTempAgentHome::WriteFile(Documents(), "{\"path\":\"/earlier/job\"}\n");
    auto transmitter = Make();
    ASSERT_FALSE(transmitter->Start().IsError());
    for (int n = 0; n < 50; ++n)
        ASSERT_FALSE(transmitter->AddItem(MakeDocumentItem("/vol/f" + std::to_string(n))).IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(Documents())) << "a document file under its name before the stop";
    ASSERT_FALSE(transmitter->Stop().IsError());
    const std::vector<std::string> lines = CTempAgentHome::ReadLines(Documents());
    EXPECT_EQ(50u, lines.size());
    for (const std::string& line : lines)
        EXPECT_EQ(0u, line.find("{\"path\":\"/vol/f")) << line;
    EXPECT_TRUE(Temporaries(m_home.Path()).empty());
}

// A write that fails (the file-size limit stands in for a full disk) fails the stop with its
// cause, and leaves neither a cut file nor the earlier job's under the name. Run in a child, whose
// limit goes with it.
TEST_F(AnalyticsDocumentFile, AFailedWriteLeavesNoFileAndFailsTheStop)
{
    CTempAgentHome::WriteFile(Documents(), "{\"path\":\"/earlier/job\"}\n");
    int pipes[2];
    ASSERT_EQ(0, ::pipe(pipes));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(pipes[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        auto transmitter = Make();
        if (transmitter->Start().IsError())
            ::_exit(4);
        for (int n = 0; n < 200; ++n)
            if (transmitter->AddItem(MakeDocumentItem("/vol/a-rather-long-name-of-a-file-" + std::to_string(n))).IsError())
                ::_exit(5);
        const std::string text = transmitter->Stop().AsString();
        if (::write(pipes[1], text.data(), text.size()) < 0)
            ::_exit(6);
        ::_exit(0);
    }
    ::close(pipes[1]);
    std::string said;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(pipes[0], buffer, sizeof(buffer))) > 0)
        said.append(buffer, size_t(n));
    ::close(pipes[0]);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(std::string::npos, said.find("Failed to write the index document file")) << said;
    EXPECT_NE(std::string::npos, said.find("[errno 27]")) << said;  // EFBIG, the write's own cause
    EXPECT_FALSE(CTempAgentHome::Exists(Documents())) << CTempAgentHome::ReadFile(Documents());
    EXPECT_TRUE(Temporaries(m_home.Path()).empty());
}
