/*
 * Builds a content-indexing policy from the options of "policy set" and stores it as XML. All
 * values are checked before the home check and before the document is begun, so a mistake on the
 * line writes nothing. The policy is then filled in, put into a list document and written to the
 * file that ConfigurationPolicy names for its id.
 */
#include "Platform/Config/CAdminPolicyCommand.h"

#include <cstdint>

#include "Base/CAgentHome.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/ConfigurationPolicy.h"
#include "Platform/Config/VMIndexingDocuments.h"

namespace
{
typedef CAdminCommandLine Line;

using namespace IndexingPolicyDocument;

// The indexing mode code of "metadata": documents carry what the file system says of each item.
const int64_t kModeMetadata = 1;
// Any other code pushes the files' content too.
const int64_t kModeContent = 2;

// An empty path is refused too: path[0] of an empty string is the terminating NUL, not "/".
bool IsGuestPath(const std::string& path)
{
    return Line::IsPlainText(path) && path[0] == '/';
}
}  // namespace

int CAdminPolicyCommand::Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    Line line;
    std::string problem;
    // The mount document names its policy by a positive 32-bit id.
    unsigned long long ullId = 0;
    // Both sizes are read unsigned but limited to INT64_MAX, so the casts to int64_t further down
    // cannot change them; the id, limited to INT32_MAX, fits as well.
    unsigned long long ullMin = 0;
    unsigned long long ullMax = 0;
    if (!line.Parse(args, "policy",
                    {{"set",
                      {{"--id"}, {"--mode"}, {"--include-filters"}, {"--exclude-filters"}, {"--exclude-path", true},
                       {"--min-size"}, {"--max-size"}}}},
                    problem) ||
        !line.Require({"--id"}, problem) || !line.GetWhole("--id", 1, INT32_MAX, ullId, problem) ||
        !line.GetWhole("--min-size", 0, INT64_MAX, ullMin, problem) ||
        !line.GetWhole("--max-size", 0, INT64_MAX, ullMax, problem))
        return line.Usage(err, problem);
    // A guest path: not looked up on this host.
    (void)line.DropFolderSlash("--exclude-path", CAdminCommandLine::eWholeValue, false);
    const std::string mode = line.Get("--mode", "metadata");
    if (mode != "metadata" && mode != "content")
        return line.Usage(err, "--mode takes metadata or content, not [" + mode + "]");
    // Compared only when both are given: the maximum starts at 0, so "--min-size 10" alone would
    // otherwise count as larger than it. Equal sizes are accepted.
    if (line.Has("--min-size") && line.Has("--max-size") && ullMin > ullMax)
        return line.Usage(err, "--min-size is larger than --max-size");
    // NotPlainText answers with the problem, or with an empty text when there is none; it is
    // assigned inside the condition so that the usage message can show it.
    for (const char* text : {"--include-filters", "--exclude-filters"})
        if (line.Has(text) && !(problem = Line::NotPlainText(text, "a text", line.Get(text))).empty())
            return line.Usage(err, problem);
    for (const std::string& path : line.All("--exclude-path"))
        if (!IsGuestPath(path))
            return line.Usage(err, "--exclude-path takes a path of the guest starting with \"/\", not [" + path + "]");
    // A result other than 0 is the exit code, passed on unchanged.
    if (int r = home.Run())
        return r;

    CNMessageBase policy(CNMessageBase::eFamilyWex, CNMessageBase::eTypeConfigurationPolicy);
    policy.getobject(ePolicyEntity, true)->setint64(eEntityPolicyId, int64_t(ullId));
    CNMessageBasePtr ptrSettings = policy.getobject(ePolicyDetail, true)->getobject(eDetailContentIndexing, true);
    // The mode can only be one of two words by now, so whatever is not "metadata" is "content" and
    // gets code 2.
    ptrSettings->setint64(eSettingsIndexingMode, mode == "metadata" ? kModeMetadata : kModeContent);
    CNMessageBasePtr ptrFilters = ptrSettings->getobject(eSettingsFilterSet, true)->getobject(eFilterSetFileFilters, true);
    // The include filter is written in every policy, as "*" when not given. The other filters are
    // written only when their option is on the line: "--min-size 0" stores a 0, while leaving it
    // out stores no minimum.
    ptrFilters->setstring(eFiltersInclude, line.Get("--include-filters", "*"));
    if (line.Has("--exclude-filters"))
        ptrFilters->setstring(eFiltersExclude, line.Get("--exclude-filters"));
    if (line.Has("--min-size"))
        ptrFilters->setint64(eFiltersMinFileSize, int64_t(ullMin));
    if (line.Has("--max-size"))
        ptrFilters->setint64(eFiltersMaxFileSize, int64_t(ullMax));
    for (const std::string& path : line.All("--exclude-path"))
        ptrFilters->addliststring(eFiltersExcludePaths, path);
    // The file's outermost element is a list, even though it holds this one policy.
    CNMessageBase list(CNMessageBase::eFamilyWex, 0, "Wex_ConfigurationPolicyList");
    list.addlistobject("policy", policy);

    const std::string file = ConfigurationPolicy::FixtureFile(int64_t(ullId));
    // The folder is the file's path up to its last "/", and has to exist before the document is
    // written into it.
    CZuError error = CAgentHome::EnsureFolder(file.substr(0, file.rfind('/')));
    if (error.IsError())
        return Line::Fail(err, "cannot store policy " + std::to_string(ullId) + " in " + file + ": " +
                                   CAdminCommandLine::Said(error), error);
    // The writer's answer names the file.
    if (list.dumpXmlToFile(file, 0640) != CNMessageBase::eOk)
        return Line::Fail(err, "cannot store policy " + std::to_string(ullId) + ": " + list.GetLastErrorText(),
                          list.GetLastFileError());
    out << "policy " << ullId << " stored in " << file << "\n";
    return Line::kDone;
}
