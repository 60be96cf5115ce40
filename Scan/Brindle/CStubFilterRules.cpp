#include "Scan/Brindle/CStubFilterRules.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Services/QDPI_Base.h"
#include "Platform/Services/QDPI_EventManager.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Platform/Services/QDPI_Stowkeep.h"

const char* const CStubFilterRules::kBuiltInStubFilters[29] = {
    "/usr/**",     "/bin/**",   "/lib/**",   "/boot/**",   "/dev/**",    "/etc/**",    "/var/**",  "/tmp/**",
    "/sbin/**",    "/lib64/**", "/opt/**",   "/sys/**",    "/kernel/**", "/devices/**", "/proc/**", "/selinux/**",
    "/stand/**",   "/**/*.a",   "/**/*.so",  "/**/*.so.*", "/**/*.lib",  "/**/*.la",   "/**/*.o",  "/**/*.ln",
    "/**/*.sl",    "/**/*.csh", "/**/*.sh",  "/**/*.ksh",  "/**/.DATACLASS_*/**/"};

namespace
{
const char* const kSection = "FileSystemAgent";

void AddEntries(const CFilterSetPtr& ptrSet, const std::string& strList, int nState, const char* strLogFormat)
{
    if (strList.empty() || !ptrSet)
        return;
    for (const std::string& strPiece : FXString::Split(strList, " "))
    {
        if (strPiece.empty())
            continue;
        LOG(0, strLogFormat, strPiece.c_str());
        FXErrorUtil::Ignore(ptrSet->AddFilterItem(BFilterNodeState(nState), strPiece), FXLOC,
                            "an entry the set refuses is dropped");
    }
}
}  // namespace

void CStubFilterRules::AddBuiltIns(const CFilterSetPtr& ptrSet)
{
    if (!ptrSet)
        return;
    for (const char* strPattern : kBuiltInStubFilters)
        FXErrorUtil::Ignore(ptrSet->AddFilter(strPattern), FXLOC, "the built-in patterns are well-formed");

    // The agent's own folders; a folder the platform cannot name adds nothing.
    const std::string strClient = QDPI_Focus::getFocusClientName(true);
    QDPI_Base base;
    QDPI_EventManager events;
    QDPI_Keyclient keyclient;
    QDPI_Stowkeep stowkeep;
    for (const char* strFolder : {base.getPumbrelTempDirectory(), base.getPumbrelDirectory(), events.getLogFilesDirectory(),
                                  keyclient.getJobResultsDirectory(strClient), stowkeep.getIndexCacheDirectory(strClient)})
        if (strFolder && *strFolder)
            FXErrorUtil::Ignore(ptrSet->AddFilter(strFolder), FXLOC, "an entry the set refuses is dropped");
}

void CStubFilterRules::AddAgentSettings(const CFilterSetPtr& ptrSet)
{
    QDPlatformInfo settings;
    std::string strValue;
    if (settings.getString(kSection, "sSTUB_PRUNE_PATTERNS", strValue) && !strValue.empty())
        AddFilters(ptrSet, strValue);
    strValue.clear();
    if (settings.getString(kSection, "sSTUB_PRUNE_EXCEPTIONS", strValue) && !strValue.empty())
        AddExceptions(ptrSet, strValue);
}

void CStubFilterRules::AddFilters(const CFilterSetPtr& ptrSet, const std::string& strList)
{
    AddEntries(ptrSet, strList, BFilterNodeState::FILTER_NODE_INCLUDE, "Adding [%s] to stub filters");
}

void CStubFilterRules::AddExceptions(const CFilterSetPtr& ptrSet, const std::string& strList)
{
    AddEntries(ptrSet, strList, BFilterNodeState::FILTER_NODE_EXCLUDE, "Adding [%s] to stub filter exception");
}
