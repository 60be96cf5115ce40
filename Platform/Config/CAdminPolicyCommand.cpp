#include "Platform/Config/CAdminPolicyCommand.h"

#include <cstdint>

#include "Base/CAgentHome.h"
#include "Platform/Config/CAdminFixtureOptions.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/ConfigurationPolicy.h"

namespace
{
typedef CAdminFixtureOptions Line;

// Members of the policy records (CNMessageMembers).
enum
{
    ePolicyEntity = 3,
    ePolicyDetail = 4,
    eEntityPolicyId = 0,
    eDetailContentIndexing = 8,
    eSettingsIndexingMode = 2,
    eSettingsFilterSet = 3,
    eFilterSetFileFilters = 1,
    eFiltersMinFileSize = 1,
    eFiltersMaxFileSize = 2,
    eFiltersInclude = 4,
    eFiltersExclude = 5,
    eFiltersExcludePaths = 6
};

// The indexing mode code of "metadata": documents carry what the file system says of each item.
const int64_t kModeMetadata = 1;
// Any other code pushes the files' content too.
const int64_t kModeContent = 2;

bool IsGuestPath(const std::string& path)
{
    return Line::IsPlainText(path) && path[0] == '/';
}
}  // namespace

int CAdminPolicyCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() < 2 || args[1] != "set")
        return Line::Usage(err, "policy needs set");
    Line line({{"--id", Line::eValue}, {"--mode", Line::eValue}, {"--include-filters", Line::eValue},
               {"--exclude-filters", Line::eValue}, {"--exclude-path", Line::eList}, {"--min-size", Line::eValue},
               {"--max-size", Line::eValue}});
    std::string problem;
    uint64_t ullId = 0;
    uint64_t ullMin = 0;
    uint64_t ullMax = 0;
    if (!line.Parse(args, 2, problem) || !line.Require("--id", problem) ||
        !line.GetNumber("--id", INT32_MAX, ullId, problem) || !line.GetNumber("--min-size", INT64_MAX, ullMin, problem) ||
        !line.GetNumber("--max-size", INT64_MAX, ullMax, problem))
        return Line::Usage(err, problem);
    // The mount document names its policy by a positive 32-bit id.
    if (ullId == 0)
        return Line::Usage(err, "--id takes a policy id from 1 to " + std::to_string(INT32_MAX));
    const std::string mode = line.Get("--mode", "metadata");
    if (mode != "metadata" && mode != "content")
        return Line::Usage(err, "--mode takes metadata or content, not [" + mode + "]");
    if (line.Has("--min-size") && line.Has("--max-size") && ullMin > ullMax)
        return Line::Usage(err, "--min-size is larger than --max-size");
    for (const char* text : {"--include-filters", "--exclude-filters"})
        if (line.Has(text) && !Line::IsPlainText(line.Get(text)))
            return Line::Usage(err, std::string(text) + " takes a text without control characters");
    for (const std::string& path : line.All("--exclude-path"))
        if (!IsGuestPath(path))
            return Line::Usage(err, "--exclude-path takes a path of the guest starting with \"/\", not [" + path + "]");

    CNMessageBase policy(CNMessageBase::eFamilyWex, CNMessageBase::eTypeConfigurationPolicy);
    policy.getobject(ePolicyEntity, true)->setint64(eEntityPolicyId, int64_t(ullId));
    CNMessageBasePtr ptrSettings = policy.getobject(ePolicyDetail, true)->getobject(eDetailContentIndexing, true);
    ptrSettings->setint64(eSettingsIndexingMode, mode == "metadata" ? kModeMetadata : kModeContent);
    CNMessageBasePtr ptrFilters = ptrSettings->getobject(eSettingsFilterSet, true)->getobject(eFilterSetFileFilters, true);
    ptrFilters->setstring(eFiltersInclude, line.Get("--include-filters", "*"));
    if (line.Has("--exclude-filters"))
        ptrFilters->setstring(eFiltersExclude, line.Get("--exclude-filters"));
    if (line.Has("--min-size"))
        ptrFilters->setint64(eFiltersMinFileSize, int64_t(ullMin));
    if (line.Has("--max-size"))
        ptrFilters->setint64(eFiltersMaxFileSize, int64_t(ullMax));
    for (const std::string& path : line.All("--exclude-path"))
        ptrFilters->addliststring(eFiltersExcludePaths, path);
    CNMessageBase list(CNMessageBase::eFamilyWex, 0, "Wex_ConfigurationPolicyList");
    list.addlistobject("policy", policy);

    const std::string file = ConfigurationPolicy::FixtureFile(int64_t(ullId));
    CZuError error = CAgentHome::EnsureFolder(file.substr(0, file.rfind('/')));
    if (error.IsError())
        return Line::Fail(err, "cannot store policy " + std::to_string(ullId) + " in " + file + ": " +
                                   error.AsString(eErrorOutputText));
    if (list.dumpXmlToFile(file, 0640) != CNMessageBase::eOk)
        return Line::Fail(err, "cannot store policy " + std::to_string(ullId) + " in " + file + ": " +
                                   list.GetLastErrorText());
    out << "policy " << ullId << " stored in " << file << "\n";
    return Line::kDone;
}
