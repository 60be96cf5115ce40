#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

// docs/jobs.md gives one recipe per job kind, each started from the page's preamble. Each recipe
// runs here as a person pastes it: in a shell with nothing exported, from a checkout whose build
// folder holds what the README's first command builds (the target skerro-programs, and nothing
// else), the preamble first and then the recipe, both as written. A recipe that fails, or that is
// missing, fails its case; so does anything that appears or changes in the system's agent home,
// and a count of a summary that differs from the work files the summary names.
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

// The fenced blocks of the page, by their first line less "# " ("recipe: <name>", "preamble").
std::map<std::string, std::string> ReadBlocks()
{
    std::map<std::string, std::string> blocks;
    std::ifstream page(std::string(SKERRO_SOURCE_DIR) + "/docs/jobs.md");
    std::string line, name, body;
    bool bInBlock = false;
    while (std::getline(page, line))
    {
        if (line.rfind("```", 0) == 0)
        {
            if (bInBlock && !name.empty())
                blocks[name] = body;
            bInBlock = !bInBlock;
            name.clear();
            body.clear();
            continue;
        }
        if (!bInBlock)
            continue;
        if (body.empty() && line.rfind("# ", 0) == 0)
            name = line.substr(2);
        body += line + "\n";
    }
    return blocks;
}

std::map<std::string, std::string> ReadRecipes()
{
    std::map<std::string, std::string> recipes;
    for (const auto& [name, body] : ReadBlocks())
        if (name.rfind("recipe: ", 0) == 0)
            recipes[name.substr(8)] = body;
    return recipes;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The checkout as the README's first command leaves it, for what the recipes use: build/ holds
// the files the target skerro-programs makes (SKERRO_PROGRAMS_LIST), at their places, each a hard
// link (a copy where none can be made): a program finds its plug-ins beside its own folder, so a
// recipe that needs anything else fails here.
bool MakeCheckout(const std::string& checkout, std::string& problem)
{
    namespace fs = std::filesystem;
    const fs::path list(SKERRO_PROGRAMS_LIST);
    const std::string build = list.parent_path().string() + "/";
    for (const std::string& file : CTempAgentHome::ReadLines(list.string()))
    {
        if (file.empty())
            continue;
        if (!StartsWith(file, build))
        {
            problem = file + " is not in the build folder " + build;
            return false;
        }
        const fs::path target = fs::path(checkout) / "build" / file.substr(build.size());
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (::link(file.c_str(), target.c_str()) != 0 &&
            !fs::copy_file(file, target, fs::copy_options::overwrite_existing, error))
        {
            problem = "cannot put " + file + " at " + target.string() + ": " + error.message();
            return false;
        }
    }
    return true;
}

// Run before the preamble, by the test only: each skerro run's standard error, and a copy of the
// regular files of the results folder its summary names, are kept in kept/<n>/ (a later job of a
// recipe writes the same names), so that each summary is compared with the work files as its job
// left them. The recipe sees the run's output and exit code as they were. Nothing is exported.
const char* const c_szKeepRuns = R"(__runs=0
skerro() {
  local __rc=0 __out __folder
  __runs=$((__runs + 1)); __out="$__kept/$__runs"; mkdir -p "$__out"
  command skerro "$@" 2> "$__out/stderr" || __rc=$?
  cat "$__out/stderr" >&2
  __folder=$(sed -n 's/^  results folder *//p' "$__out/stderr" | tail -n 1)
  if [ -n "$__folder" ] && [ -d "$__folder" ]; then
    mkdir "$__out/folder" && find "$__folder" -maxdepth 1 -type f -exec cp -p {} "$__out/folder/" \;
  fi
  return "$__rc"
}
)";

// The system's agent home, where root's programs go without SKERRO_HOME, and its registry.
const char* const c_szSystemHome[] = {"/var/opt/skerro", "/etc/QuendrelRegistry"};

std::map<std::string, std::string> SnapshotSystemHome()
{
    std::map<std::string, std::string> entries;
    for (const char* root : c_szSystemHome)
    {
        entries[root] = CTempAgentHome::Exists(root) ? "there" : "none";
        for (const auto& [path, line] : CTempAgentHome::SnapshotTree(root))
            entries[root + path] = line;
    }
    return entries;
}

// The summary lines of one run ("  <label>  <value>"), label by label; "work file" lines by
// file name, with the count they state.
struct Summary
{
    bool bFound = false;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> workFiles;
};

Summary ReadSummary(const std::string& err)
{
    static const std::regex valueLine(R"(^  ([a-z][a-z ]*[a-z]) +(\S.*)$)");
    static const std::regex workFile(R"(^(\S+) \((\d+ (lines?|bytes?))\)$)");
    Summary summary;
    std::istringstream lines(err);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
    {
        if (line.find(": summary of job ") != std::string::npos)
            summary.bFound = true;
        if (!summary.bFound || !std::regex_match(line, match, valueLine))
            continue;
        std::smatch file;
        const std::string value = match[2];
        if (match[1] == "work file" && std::regex_match(value, file, workFile))
            summary.workFiles[file[1]] = file[2];
        else
            summary.values[match[1]] = value;
    }
    return summary;
}

// The work files' counts, by the page's description of the lines (docs/jobs.md and
// docs/platform/05-entry-and-host.md), counted here on their own.
struct DiskCounts
{
    bool bCollectFiles = false;
    long long items = 0, deleted = 0, ancestors = 0, above = 0, extents = 0, extentBytes = 0;
    bool bContentKnown = false;
    std::set<std::string> storeFolders;
    std::set<std::string> itemPaths;
};

DiskCounts CountWorkFiles(const std::string& folder, const Summary& summary)
{
    static const std::regex collectName(R"(^(.*_HYV)?Collect(Tot|Inc|OD)?[0-9]+\.qdf$)");
    DiskCounts counts;
    std::vector<std::string> roots;
    if (summary.workFiles.count("FilterTot.qdf"))
    {
        counts.bContentKnown = true;
        bool bIn = false;
        for (const std::string& line : CTempAgentHome::ReadLines(folder + "/FilterTot.qdf"))
        {
            if (line == "SCDIRNAMES" || line == "SCNODIRS")
                bIn = line == "SCDIRNAMES";
            else if (bIn && !line.empty())
                roots.push_back(line.size() > 1 && line.back() == '/' ? line.substr(0, line.size() - 1) : line);
        }
    }
    for (const auto& file : summary.workFiles)
    {
        const std::vector<std::string> lines = CTempAgentHome::ReadLines(folder + "/" + file.first);
        if (StartsWith(file.first, "BlkExtentCollect"))
            for (const std::string& line : lines)
                if (StartsWith(line, "E "))
                {
                    ++counts.extents;
                    counts.extentBytes += std::atoll(line.substr(line.rfind(' ') + 1).c_str());
                }
        if (!std::regex_match(file.first, collectName))
            continue;
        counts.bCollectFiles = true;
        for (const std::string& line : lines)
        {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '|');)
                fields.push_back(field);
            if (StartsWith(line, "*"))
            {
                ++counts.items;
                counts.itemPaths.insert(line.substr(3));
            }
            else if (std::regex_search(line, std::regex("^# [0-9]")))
                ++counts.items;
            else if (StartsWith(line, "??d") || StartsWith(line, "??D"))
                ++counts.deleted;
            else if (StartsWith(line, "?f?"))
            {
                // Within the content: a content root or a folder below one.
                ++counts.ancestors;
                const std::string path = line.substr(3);
                bool bWithin = false;
                for (const std::string& root : roots)
                    bWithin = bWithin || path == root || StartsWith(path, root == "/" ? "/" : root + "/");
                counts.above += !bWithin;
            }
            else if (!line.empty() && std::string("?%#").find(line[0]) == std::string::npos && fields.size() == 5)
            {
                // A content store's record: a folder (flags -1) once however often listed.
                if (fields[2] == "-1")
                    counts.storeFolders.insert(fields[0]);
                else
                    ++counts.items;
            }
        }
    }
    return counts;
}

long long Number(const std::string& value) { return std::atoll(value.c_str()); }

bool IsNumber(const std::string& value) { return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos; }

// Every count of one run's summary against the work files it names, as the job left them.
void ExpectCountsOfTheWorkFiles(const std::string& run, const std::string& err, const std::string& folder)
{
    SCOPED_TRACE(run + ":\n" + err);
    // Every run closes with its summary, the virtual-server scan's too.
    const Summary summary = ReadSummary(err);
    ASSERT_TRUE(summary.bFound);
    for (const auto& [name, stated] : summary.workFiles)
    {
        const std::string path = folder + "/" + name;
        std::string text = CTempAgentHome::ReadFile(path);
        const bool bBytes = stated.find("byte") != std::string::npos;
        long long lines = (long long)std::count(text.begin(), text.end(), '\n');
        if (!text.empty() && text.back() != '\n')
            ++lines;
        EXPECT_EQ(Number(stated), bBytes ? (long long)text.size() : lines) << "work file " << name;
    }
    const DiskCounts disk = CountWorkFiles(folder, summary);
    const auto value = [&summary](const char* label) {
        const auto it = summary.values.find(label);
        return it == summary.values.end() ? std::string() : it->second;
    };
    const std::string items = value("items to back up");
    if (IsNumber(items))
    {
        if (disk.bCollectFiles)
        {
            EXPECT_EQ(Number(items), disk.items) << "items to back up";
        }
        else if (summary.workFiles.count("RemoteCollect.qdf"))
        {
            EXPECT_EQ(Number(items), (long long)CTempAgentHome::ReadLines(folder + "/RemoteCollect.qdf").size());
        }
        else
            ADD_FAILURE() << "items to back up " << items << ", but no list of items among the work files";
    }
    if (!value("deleted items").empty() && disk.bCollectFiles)
    {
        EXPECT_EQ(Number(value("deleted items")), disk.deleted) << "deleted items";
    }
    if (!value("ancestor folders").empty())
    {
        EXPECT_EQ(Number(value("ancestor folders")), disk.ancestors);
    }
    const std::string folders = value("folders");
    if (!folders.empty() && disk.bCollectFiles)
    {
        std::string expected;
        const long long within = disk.ancestors - disk.above;
        if (!disk.bContentKnown && disk.ancestors != 0)
            expected = " (and " + std::to_string(disk.ancestors) + " listed as ancestors)";
        else if (within != 0)
            expected = " (and " + std::to_string(disk.above) + " above the content and " + std::to_string(within) +
                       " within it, listed as ancestors)";
        else if (disk.above != 0)
            expected = " (and " + std::to_string(disk.above) + " above the content, listed as ancestors)";
        const size_t afterCount = folders.find_first_not_of("0123456789");
        EXPECT_EQ(afterCount == std::string::npos ? std::string() : folders.substr(afterCount), expected) << "folders";
        // The folders among the items: a content store's folder records, or the items the
        // phase's dir-change image names as folders ("D|<path>") when it names every item.
        long long imageFolders = 0;
        size_t named = 0;
        if (summary.workFiles.count("DCTmp.qdf"))
            for (const std::string& line : CTempAgentHome::ReadLines(folder + "/DCTmp.qdf"))
                for (const char* type : {"D|", "F|"})
                    if (StartsWith(line, type))
                    {
                        const std::string path = line.substr(2, line.find('|', 2) - 2);
                        if (disk.itemPaths.count(path))
                        {
                            ++named;
                            imageFolders += type[0] == 'D';
                        }
                    }
        if (!disk.storeFolders.empty())
        {
            EXPECT_EQ(Number(folders), (long long)disk.storeFolders.size()) << "folders";
        }
        else if (named == disk.itemPaths.size() && (long long)named == disk.items)
        {
            EXPECT_EQ(Number(folders), imageFolders) << "folders";
        }
    }
    if (!value("extents").empty())
    {
        EXPECT_EQ(Number(value("extents")), disk.extents);
        EXPECT_EQ(Number(value("bytes")), disk.extentBytes);
    }
}

class JobRecipesTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(JobRecipesTest, RunsAsWritten)
{
    const std::map<std::string, std::string> blocks = ReadBlocks();
    const std::map<std::string, std::string> recipes = ReadRecipes();
    const auto it = recipes.find(GetParam());
    ASSERT_TRUE(it != recipes.end()) << "docs/jobs.md has no recipe \"" << GetParam() << "\"";
    ASSERT_TRUE(blocks.count("preamble")) << "docs/jobs.md has no preamble";
    const std::string& preamble = blocks.at("preamble");

    CTempAgentHome folder("skerro_recipe");
    ASSERT_FALSE(folder.Path().empty());
    const std::string checkout = folder.Path() + "/checkout";
    const std::string kept = folder.Path() + "/kept";
    std::string problem;
    ASSERT_TRUE(MakeCheckout(checkout, problem)) << problem;
    const std::string script = folder.Path() + "/recipe.sh";
    CTempAgentHome::WriteFile(script, "__kept='" + kept + "'\n" + c_szKeepRuns + "cd '" + checkout + "'\n" + preamble +
                                          it->second);
    const std::map<std::string, std::string> systemHome = SnapshotSystemHome();
    std::string out, err;
    const int iExit = RunProgram({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "/bin/bash", "-eu", "-o", "pipefail", script},
                                 out, err);
    EXPECT_EQ(iExit, 0) << "recipe " << GetParam() << ":\n" << preamble << it->second << "\nstdout:\n" << out
                        << "\nstderr:\n" << err;
    ExpectNoSourceLocations(std::string("recipe ") + GetParam(), err);
    EXPECT_EQ(systemHome, SnapshotSystemHome()) << "recipe " << GetParam() << " touched the system's agent home";

    // Each run's summary against the work files it names.
    int nRuns = 0;
    for (const std::string& run : CTempAgentHome::ListNames(kept))
    {
        ++nRuns;
        const std::string runFolder = kept + "/" + run;
        ExpectCountsOfTheWorkFiles(std::string(GetParam()) + " run " + run, CTempAgentHome::ReadFile(runFolder + "/stderr"),
                                   runFolder + "/folder");
    }
    EXPECT_GT(nRuns, 0) << "recipe " << GetParam() << " runs no skerro";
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

// The README's first command builds what the recipes are run with here: the target
// skerro-programs. The page's preamble sets SKERRO_HOME, so that no recipe reaches the system's
// agent home.
TEST(JobRecipesPage, TheFirstCommandBuildsWhatTheRecipesUse)
{
    const std::string readme = CTempAgentHome::ReadFile(std::string(SKERRO_SOURCE_DIR) + "/README.md");
    EXPECT_NE(readme.find("\n    bash scripts/demo.sh\n"), std::string::npos);
    const std::regex build(R"(\ncmake --build build [^\n]*--target [^\n]*\bskerro-programs\b)");
    EXPECT_TRUE(std::regex_search(CTempAgentHome::ReadFile(std::string(SKERRO_SOURCE_DIR) + "/scripts/demo.sh"), build));
    const std::map<std::string, std::string> blocks = ReadBlocks();
    ASSERT_TRUE(blocks.count("preamble"));
    EXPECT_TRUE(std::regex_search(blocks.at("preamble"), std::regex(R"(\nexport SKERRO_HOME="\$PWD/)")))
        << blocks.at("preamble");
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
