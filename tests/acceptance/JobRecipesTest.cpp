#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"
#include "support/StderrLocations.h"

// docs/jobs.md gives one recipe per job kind. Each recipe runs here as written, in a fresh folder
// with a fresh agent home, with the built programs first on the PATH, so that the page cannot drift
// from the programs: a recipe that fails, or that is missing, fails its case.
namespace
{
const char* const c_szRecipes[] = {
    "full-incremental-differential",
    "sqlite-change-store",
    "archiving",
    "archive-and-delete",
    "stubs-and-recall",
    "snapshot-catalog",
    "deferred-catalog",
    "backup-copy",
    "backup-copy-with-scan",
    "block-level-copy",
    "block-level-incremental-copy",
    "block-level-catalog",
    "snapdiff-catalog",
    "file-analytics",
    "adhoc",
    "on-demand",
    "laptop-sync",
    "content-store",
    "dedup-database",
    "proxy-client",
    "virtual-server",
    "vm-content-indexing",
    "index-backup-cloud",
    "index-backup-single-node",
};

// The fenced blocks of the page that start with "# recipe: <name>", by name.
std::map<std::string, std::string> ReadRecipes()
{
    std::map<std::string, std::string> recipes;
    std::ifstream page(std::string(SKERRO_SOURCE_DIR) + "/docs/jobs.md");
    std::string line, name, body;
    bool bInBlock = false;
    while (std::getline(page, line))
    {
        if (!bInBlock && line.rfind("```", 0) == 0)
        {
            bInBlock = true;
            name.clear();
            body.clear();
            continue;
        }
        if (bInBlock && line.rfind("```", 0) == 0)
        {
            bInBlock = false;
            if (!name.empty())
                recipes[name] = body;
            continue;
        }
        if (!bInBlock)
            continue;
        if (body.empty() && name.empty() && line.rfind("# recipe: ", 0) == 0)
            name = line.substr(10);
        body += line + "\n";
    }
    return recipes;
}

std::string Folder(const std::string& program)
{
    return program.substr(0, program.rfind('/'));
}

class JobRecipesTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(JobRecipesTest, RunsAsWritten)
{
    const std::map<std::string, std::string> recipes = ReadRecipes();
    const auto it = recipes.find(GetParam());
    ASSERT_TRUE(it != recipes.end()) << "docs/jobs.md has no recipe \"" << GetParam() << "\"";

    CTempAgentHome folder("skerro_recipe", "home");
    ASSERT_FALSE(folder.Path().empty());
    const std::string script = folder.Path() + "/recipe.sh";
    CTempAgentHome::WriteFile(script, "cd '" + folder.Path() + "'\n" + it->second);
    const char* pszPath = getenv("PATH");
    const std::string path = Folder(SKERRO_PRODUCT_PROGRAM) + ":" + Folder(SKERRO_ADMIN_PROGRAM) + ":" +
                             Folder(SKERRO_HSM_TOOL_PROGRAM) + ":" + (pszPath ? pszPath : "/usr/bin:/bin");
    std::string out, err;
    const int iExit = RunProgram({"/usr/bin/env", "PATH=" + path, "SKERRO_HOME=" + folder.Home(), "bash", "-eu",
                                  "-o", "pipefail", script},
                                 out, err);
    EXPECT_EQ(iExit, 0) << "recipe " << GetParam() << ":\n" << it->second << "\nstdout:\n" << out
                        << "\nstderr:\n" << err;
    ExpectNoSourceLocations(std::string("recipe ") + GetParam(), err);
}

INSTANTIATE_TEST_SUITE_P(EveryJobKind, JobRecipesTest, ::testing::ValuesIn(c_szRecipes),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// Every recipe of the page is one of the cases above: a recipe added to the page and not to the
// list would never run.
TEST(JobRecipesPage, EveryRecipeIsRun)
{
    std::set<std::string> listed(std::begin(c_szRecipes), std::end(c_szRecipes));
    std::set<std::string> onPage;
    for (const auto& recipe : ReadRecipes())
        onPage.insert(recipe.first);
    EXPECT_EQ(listed, onPage);
}

// A recipe never asks the person to write a fixture: no here-document, and nothing redirected
// into a JSON or XML file.
TEST(JobRecipesPage, NoRecipeWritesAFixtureByHand)
{
    const std::regex handWritten(R"((<<)|(>\s*\S*\.(json|xml)\b)|(tee\s+\S*\.(json|xml)\b))");
    for (const auto& [name, body] : ReadRecipes())
    {
        std::istringstream lines(body);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_FALSE(std::regex_search(line, handWritten)) << "recipe " << name << ": " << line;
    }
}
}  // namespace
