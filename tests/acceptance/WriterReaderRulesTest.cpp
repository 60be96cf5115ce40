// A content path written another way than its canonical form ("//", "/./", a "/" at the end)
// reaches the work files in its canonical form on every road that loads content, so that the image
// a full writes is one the next incremental can load: both succeed, and the collect files hold
// exactly the tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "<base>//tree/./" for "<base>/tree": the content as a user may write it.
std::string Uncanonical(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return path.substr(0, slash) + "//" + path.substr(slash + 1) + "/./";
}

struct Road
{
    const char* name;
    // How the job reads its content: the subclient's own file, an ad-hoc directive, the items an
    // ad-hoc job's index query answers, an on-demand directive.
    enum EKind
    {
        eSubclientFile,
        eAdHocDirective,
        eAdHocIndexQuery,
        eOnDemandDirective
    } kind;
};

class WriterReaderRules : public ::testing::TestWithParam<Road>
{
protected:
    void SetUp() override
    {
        data = home.Tree() + "/data";
        for (const std::string& folder : {data, data + "/sub", data + "/sub/deep"})
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder;
        CTempAgentHome::WriteFile(data + "/a.txt", "a");
        CTempAgentHome::WriteFile(data + "/sub/b.txt", "b");
        CTempAgentHome::WriteFile(data + "/sub/deep/c.txt", "c");
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", data})) << home.Err();
        // skerro-admin takes the canonical form only; a user who edits the subclient's file or
        // writes a directive is not held to it.
        ASSERT_NE(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--content", Uncanonical(data)}));
        EXPECT_TRUE(Contains(home.Err(), "is not in canonical form")) << home.Err();
    }

    // Points the job at "<base>//data/./" by the road's own means.
    void GiveContent(long long job)
    {
        const std::string content = Uncanonical(data);
        switch (GetParam().kind)
        {
        case Road::eSubclientFile:
        {
            const std::string file = home.Home() + "/Server/subclients/2_17.json";
            std::string text = CTempAgentHome::ReadFile(file);
            const size_t at = text.find("\"" + data + "\"");
            if (at == std::string::npos)
            {
                ASSERT_TRUE(Contains(text, "\"" + content + "\"")) << text;
                break;
            }
            text.replace(at + 1, data.size(), content);
            CTempAgentHome::WriteFile(file, text);
            break;
        }
        case Road::eAdHocIndexQuery:
            CTempAgentHome::WriteFile(home.Home() + "/Server/adhocqueries.json",
                                      "{\"queries\":[{\"query\":\"q\",\"items\":[{\"path\":\"" + content + "a.txt\",\"type\":\"1\","
                                      "\"sizeKB\":\"1\"},{\"path\":\"" + content + "sub//b.txt\",\"type\":\"1\",\"sizeKB\":\"1\"},"
                                      "{\"path\":\"" + content + "sub/deep/\",\"type\":\"4\"}]}]}");
            ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750);
            CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + std::to_string(job) + ".json",
                                      "{\"options\":{\"698216185\":\"q\"},\"xmlOptions\":\"<TMMsg_JobOption/>\"}");
            break;
        case Road::eOnDemandDirective:
            if (job % 2 == 1)
            {
                ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--set", "backupSet.onDemand=true"}))
                    << home.Err();
            }
            [[fallthrough]];
        case Road::eAdHocDirective:
        {
            const std::string directive = home.Base() + "/directive" + std::to_string(job);
            std::string text = content + "\n";
            if (GetParam().kind == Road::eOnDemandDirective)
                text = content + "a.txt\n" + content + "sub//b.txt\n" + data + "/./sub/deep/c.txt\n";
            CTempAgentHome::WriteFile(directive, text);
            ::chmod(directive.c_str(), 0640);
            ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750);
            CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + std::to_string(job) + ".json",
                                      "{\"options\":{\"0\":\"" + directive + "\"}}");
            break;
        }
        }
    }

    bool IsAdHoc() const { return GetParam().kind == Road::eAdHocDirective || GetParam().kind == Road::eAdHocIndexQuery; }

    std::vector<std::string> JobOptions() const
    {
        return IsAdHoc() ? std::vector<std::string>{"-adhoc"} : std::vector<std::string>{};
    }

    // The collected item paths of the level, each once; markers apart.
    std::set<std::string> Collected(int level)
    {
        std::vector<std::string> markers;
        std::set<std::string> paths;
        if (IsAdHoc())
        {
            for (int n = 1; n < 10; ++n)
                for (const std::string& line :
                     CTempAgentHome::ReadLines(home.Results() + "/CollectOD" + std::to_string(n) + ".qdf"))
                {
                    std::string start, path;
                    bool bSized = false;
                    uint64_t size = 0;
                    if (line.compare(0, 9, "%SCFILES%") == 0 || line.compare(0, 1, "?") == 0 ||
                        !CCollectLineCodec::ParseItemLine(line, start, path, bSized, size))
                        continue;
                    paths.insert(path);
                }
            return paths;
        }
        for (const auto& entry : home.CollectedPaths(level, &markers))
        {
            EXPECT_EQ(1, entry.second) << entry.first;
            paths.insert(entry.first);
        }
        for (const std::string& marker : markers)
            EXPECT_FALSE(Contains(marker, "//") || Contains(marker, "/./")) << marker;
        return paths;
    }

    AcceptanceHome home;
    std::string data;
};

TEST_P(WriterReaderRules, UncanonicalContentGivesAFullAndAnIncrementalThatBothSucceed)
{
    const bool bOnDemand = GetParam().kind == Road::eOnDemandDirective;
    GiveContent(9101);
    // The tree is older than the full's reference time: the incremental takes only what changes.
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(9101, 1, JobOptions())) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    std::set<std::string> expected = {data + "/a.txt", data + "/sub/b.txt", data + "/sub/deep", data + "/sub/deep/c.txt"};
    if (GetParam().kind != Road::eAdHocIndexQuery)
        expected.insert({data, data + "/sub"});
    EXPECT_EQ(expected, Collected(1));
    const std::string image = CTempAgentHome::ReadFile(home.Results() + (IsAdHoc() ? "/DCODTmp.qdf" : "/DCTmp.qdf"));
    // The image of a job that walks its content records the content folder.
    if (GetParam().kind == Road::eSubclientFile || GetParam().kind == Road::eAdHocDirective)
    {
        EXPECT_TRUE(Contains(image, "D|" + data + "|")) << image;
    }
    EXPECT_FALSE(Contains(image, "//") || Contains(image, "/./")) << image;
    if (IsAdHoc())
    {
        AcceptanceHome::Outcome(std::string(GetParam().name) + ": the ad-hoc run collected " +
                                std::to_string(expected.size()) + " items by their canonical paths");
        return;
    }
    ASSERT_TRUE(home.FinishBackupPhase(9101, 1)) << home.Err();

    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(data + "/sub/deep/c.txt", "changed");
    CTempAgentHome::WriteFile(data + "/sub/new.txt", "new");
    GiveContent(9102);
    ASSERT_EQ(0, home.Scan(9102, 2, JobOptions())) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    const std::set<std::string> changed = Collected(2);
    EXPECT_TRUE(changed.count(data + "/sub/deep/c.txt")) << testing::PrintToString(changed);
    // An on-demand job takes every file its directive lists; any other takes what changed.
    EXPECT_EQ(bOnDemand, changed.count(data + "/a.txt") == 1) << testing::PrintToString(changed);
    std::vector<std::string> markers;
    home.CollectedPaths(2, &markers);
    for (const std::string& marker : markers)
        EXPECT_FALSE(marker.compare(0, 3, "??D") == 0 || marker.compare(0, 3, "??d") == 0) << marker;
    AcceptanceHome::Outcome(std::string(GetParam().name) + ": full and incremental of [" + Uncanonical(data) +
                            "] succeeded, " + std::to_string(changed.size()) + " items in the incremental");
}

INSTANTIATE_TEST_SUITE_P(Roads, WriterReaderRules,
                         ::testing::Values(Road{"SubclientFile", Road::eSubclientFile},
                                           Road{"AdHocDirective", Road::eAdHocDirective},
                                           Road{"AdHocIndexQuery", Road::eAdHocIndexQuery},
                                           Road{"OnDemandDirective", Road::eOnDemandDirective}),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });
}  // namespace
