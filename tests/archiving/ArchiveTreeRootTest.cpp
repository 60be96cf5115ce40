// Where the archiving tests put their trees: only where the archiving rules reach (no built-in
// stub filter, not the agent home), falling back past refused folders, and failing the tests with
// the reason when no folder qualifies; and the control file that shows a tree's files can be
// selected at all.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/Brindle/CStubFilterRules.h"
#include "support/CArchiveTestTree.h"
#include "support/CArchiveTreeRoot.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"
#include "support/ScannedItem.h"

namespace
{
// Sets an environment variable for the life of the object, then puts back what was there.
class CScopedEnvironment
{
public:
    CScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        const char* previous = getenv(name);
        m_bHad = previous != nullptr;
        m_previous = previous ? previous : "";
        setenv(name, value.c_str(), 1);
    }
    ~CScopedEnvironment()
    {
        if (m_bHad)
            setenv(m_name, m_previous.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_previous;
    bool m_bHad;
};

unsigned ModeOf(const std::string& path)
{
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0 ? unsigned(status.st_mode & 07777) : 0u;
}
}  // namespace

// A folder is refused exactly when a built-in stub filter covers it, as written or through links.
TEST(ArchiveTreeRoot, BuiltInStubFiltersDecideWhereTreesCanLie)
{
    CArchiveTestTree scratch("rootchoice");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string linkToTmp = scratch.At("tmp-link");
    std::filesystem::create_directory_symlink("/tmp", linkToTmp);
    struct Row
    {
        std::string folder;
        std::string covering;
    };
    std::vector<Row> rows = {
        {"/tmp/skerro-clone-1/build/archive-trees", "/tmp/**"},
        {"/var/tmp/trees", "/var/**"},
        {"/usr/local/src/skerro/build/archive-trees", "/usr/**"},
        {"/opt/ci/build/archive-trees", "/opt/**"},
        {"/srv/skerro-archive-trees-1", ""},
        {"/home/dev/.cache/skerro-archive-trees", ""},
        {"/work/skerro/build/archive-trees", ""},
        {"/srv/../tmp/trees", "/tmp/**"},
        {"/mnt/data/.DATACLASS_1/trees", "/**/.DATACLASS_*/**/"},
        {linkToTmp + "/trees", "/tmp/**"},
        {scratch.Path(), ""},
    };
    // Every built-in system folder, from the product's own list.
    for (const char* pattern : CStubFilterRules::kBuiltInStubFilters)
    {
        const std::string text = pattern;
        if (text.size() > 3 && text.compare(text.size() - 3, 3, "/**") == 0 && text.find('*') == text.size() - 2)
            rows.push_back({text.substr(0, text.size() - 3) + "/build/archive-trees", text});
    }
    for (const Row& row : rows)
        EXPECT_EQ(row.covering, CArchiveTreeRoot::CoveringStubFilter(row.folder)) << row.folder;
}

// The first folder that qualifies is the root; each refused one is named with its reason.
TEST(ArchiveTreeRoot, ChoiceFallsBackPastRefusedFolders)
{
    CArchiveTestTree scratch("rootchoice");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string base = scratch.Path();
    const std::string filtered = "/tmp/skerro-archive-root-test-" + std::to_string(getpid()) + "/archive-trees";
    std::filesystem::create_directories(base + "/real");
    std::filesystem::create_directory_symlink(base + "/real", base + "/link");
    std::filesystem::create_directories(base + "/open");
    ASSERT_EQ(0, chmod((base + "/open").c_str(), 0777));
    CTempAgentHome::WriteFile(base + "/file", "x");
    const std::string cache = base + "/home/.cache/skerro-archive-trees";

    // A folder under /tmp is passed over, and not even made; the next one is made private.
    std::string problem = "stale";
    EXPECT_EQ(cache, CArchiveTreeRoot::Choose({{filtered, false, "the build folder"}, {cache, false, "HOME"}}, problem));
    EXPECT_EQ("", problem);
    EXPECT_EQ(0700u, ModeOf(cache));
    EXPECT_FALSE(CTempAgentHome::Exists(filtered));

    // A shared folder gives a new private one inside it, the caller's to remove.
    bool bPrivate = false;
    const std::string made = CArchiveTreeRoot::Choose({{base + "/real", true, "a folder of the system"}}, problem, &bPrivate);
    EXPECT_TRUE(bPrivate);
    EXPECT_EQ(0u, made.find(base + "/real/skerro-archive-trees-")) << made;
    EXPECT_EQ(0700u, ModeOf(made));

    // Nothing qualifies: no root, and every refusal with its reason.
    std::vector<CArchiveTreeRoot::Candidate> refused = {{filtered, false, "the build folder"},
                                                        {"relative/trees", false, "HOME"},
                                                        {base + "/link", false, "HOME"},
                                                        {base + "/open", false, "HOME"},
                                                        {base + "/file", false, "HOME"}};
    std::vector<std::string> reasons = {filtered + ": the built-in stub filter \"/tmp/**\" covers it",
                                        "relative/trees: is no absolute path", base + "/link: is a symbolic link",
                                        base + "/open: others may write to it (mode 0777)", base + "/file: is no folder",
                                        "Set SKERRO_ARCHIVE_TREE_ROOT to a folder"};
    if (geteuid() == 0)
    {
        std::filesystem::create_directories(base + "/theirs");
        ASSERT_EQ(0, chown((base + "/theirs").c_str(), 65534, 65534));
        refused.push_back({base + "/theirs", false, "HOME"});
        reasons.push_back(base + "/theirs: belongs to uid 65534, not to this user (uid 0)");
    }
    {
        // The agent home and everything in it, also when the folder is named through a link.
        const std::string agentHome = base + "/real/agent";
        std::filesystem::create_directories(agentHome);
        CScopedEnvironment home("SKERRO_HOME", agentHome);
        refused.push_back({base + "/link/agent/trees", false, "HOME"});
        reasons.push_back(base + "/link/agent/trees: it lies in the agent home " + agentHome);
        problem.clear();
        EXPECT_EQ("", CArchiveTreeRoot::Choose(refused, problem));
    }
    for (const std::string& reason : reasons)
        EXPECT_NE(std::string::npos, problem.find(reason)) << reason << "\n" << problem;
    EXPECT_FALSE(CTempAgentHome::Exists(base + "/real/agent/trees"));
    EXPECT_EQ(0777u, ModeOf(base + "/open"));
}

// The root of this process: one the rules reach, outside the agent home.
TEST(ArchiveTreeRoot, ProcessRootIsReachable)
{
    const std::string root = CArchiveTestTree::Root();
    ASSERT_FALSE(root.empty()) << CArchiveTreeRoot::Problem();
    EXPECT_EQ("", CArchiveTreeRoot::CoveringStubFilter(root)) << root;
    EXPECT_EQ("", CArchiveTreeRoot::Problem());
}

// A test run whose trees would lie where the rules do not reach fails with the reason; the same
// test with a reachable root passes and makes its tree there.
TEST(ArchiveTreeRoot, UnreachableRootFailsTheTestsThatMakeTrees)
{
    // The test run below also makes trees other accounts reach: every folder on its way lets them pass.
    CArchiveTestTree reachable("rootchoice", CArchiveTestTree::eOtherAccounts);
    ASSERT_FALSE(reachable.Path().empty());
    ASSERT_EQ(0, chmod(reachable.Path().c_str(), 0711));
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=ArchiveEvaluatorTest.AlwaysArchiveSelectsEveryPlainFile";
    struct Row
    {
        std::string root;
        int exitCode;
        std::string said;
    };
    const std::string unreachable = "/tmp/skerro-archive-root-test-" + std::to_string(getpid());
    for (const Row& row : {Row{unreachable, 1, "SKERRO_ARCHIVE_TREE_ROOT " + unreachable +
                                                   ": the built-in stub filter \"/tmp/**\" covers it"},
                           Row{reachable.At("chosen"), 0, "[  PASSED  ] 1 test."}})
    {
        CScopedEnvironment root("SKERRO_ARCHIVE_TREE_ROOT", row.root);
        std::string out, err;
        EXPECT_EQ(row.exitCode, RunProgram({self, filter}, out, err)) << out << err;
        EXPECT_NE(std::string::npos, out.find(row.said)) << out << err;
    }
    EXPECT_FALSE(CTempAgentHome::Exists(unreachable));
    // The reachable run made its tree there (and removed it).
    EXPECT_TRUE(std::filesystem::is_directory(reachable.At("chosen")));
}

// The control file passes every rule set the archiving tests use.
TEST(ArchiveTreeRoot, ControlFileIsACandidateOfTheTestsRules)
{
    CTempAgentHome home("skerro_archroot");
    CArchiveTestTree tree("control");
    ASSERT_FALSE(tree.Path().empty());
    struct Row
    {
        const char* name;
        uint64_t minSize;
        uint64_t maxSize;
        const char* extensions;
        const char* file;
    };
    const int64_t now = CTimeStamp::Now().AsUnixTime();
    auto ctx = std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded);
    for (const Row& row : {Row{"evaluator", 100, 100000, "*.dat,*.PDF", "control.dat"},
                           Row{"acceptance", 1024, 0, "*.dat,*.pdf", "docs/control.pdf"},
                           Row{"refusal", 65536, 1073741824, "*.pdf,*.iso", "control.iso"}})
    {
        auto bag = std::make_shared<CBag>();
        bag->Write("Brindle:NumDaysAccessed", uint32_t(30));
        bag->Write("Brindle:NumDaysModified", uint32_t(90));
        bag->Write("Brindle:MinFileSize", row.minSize);
        bag->Write("Brindle:MaxFileSize", row.maxSize);
        bag->Write("SkipSmallerFiles", true);
        bag->Write("Brindle::idExtensionsForDiskCleanup", std::string(row.extensions));
        CTimeStamp refTime = CTimeStamp::FromUnixTime(now);
        CArchiveEvaluator evaluator(ctx, tree.Path(), CTimeStamp::FromUnixTime(now), bag, int64_t(1) << 40, 4096, nullptr,
                                    refTime);
        EXPECT_TRUE(evaluator.IsSelected(ScannedItemOf(tree.MakeControlFile(row.file)))) << row.name;
    }
}
