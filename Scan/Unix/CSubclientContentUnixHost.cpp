// The host's system filters, its deny list and the subclient status file (Unix).
#include "Scan/Unix/CSubclientContentUnix.h"

#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/Content/CSystemFilterEnumerator.h"
#include "Scan/CSubclientContent.h"

namespace
{
// Section of the agent settings that holds the deployment's global parameters.
const char* const kGlobalParamSection = "GlobalParams";
// 64 shifted left by 20 is 67,108,864 bytes, the size limit handed to ReadWholeFile for a
// deny-list file.
const size_t kMaxDenyListBytes = 64u << 20;
} // namespace

void CSubclientContentUnix::GetDenyListPaths(std::string& strDenyList, std::string& strBlackList) const
{
    strDenyList = "/etc/qd_backup_denylist";
    strBlackList = "/etc/qd_backup_blacklist";
}

// The enumerator does the listing itself; this method only starts it and passes its failure on. A
// null pointer is reported as an invalid parameter.
CZuError CSubclientContentUnix::LoadSystemFilters(std::shared_ptr<CSystemFilterEnumerator> ptrEnumerator)
{
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Failed to enumerate system filters");
    CZuError error = ptrEnumerator->Enumerate();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to enumerate system filters");
    return CZuError::Success();
}

// Chooses one of the two files, checks its gate setting, and adds its entries to the
// configuration. A file that is absent, not regular, not enabled or not readable ends in success;
// an entry that cannot be made canonical fails the load.
CZuError CSubclientContentUnix::LoadAndParseBlackListScanContent()
{
    std::string strDenyList, strBlackList;
    GetDenyListPaths(strDenyList, strBlackList);
    std::string path = strDenyList;
    // Each file has its own gate, so path and gate must change together. Once the first file
    // exists the second is not consulted, even if the first one's gate is off.
    const char* gate = "AllowBackupDenylistFile";
    bool bRegular = false;
    CZuError exists = FXPath::DoesPathExist(path, bRegular);
    if (exists.IsError())
    {
        FXErrorUtil::Ignore(exists, FXLOC, "no deny-list file: the blacklist file is looked for");
        path = strBlackList;
        gate = "AllowBackupBlacklistFile";
        exists = FXPath::DoesPathExist(path, bRegular);
        if (exists.IsError())
        {
            FXErrorUtil::Ignore(exists, FXLOC, "neither deny-list file: the host denies nothing");
            LOG(2, "Denylist file does not exist");
            return CZuError::Success();
        }
    }
    if (!bRegular)
    {
        LOG(-1, "Denylist file is not a regular file");
        return CZuError::Success();
    }
    int64_t gateValue = 0;
    QDPlatformInfo settings;
    // Only the value 1 enables the file; a setting that is not there counts as off.
    if (settings.getNumber(kGlobalParamSection, gate, gateValue) == 0 || gateValue != 1)
    {
        LOG(0, "GlobalParam not enabled for processing denylist file ");
        return CZuError::Success();
    }
    LOG(0, "backup denylist file [%s]", path.c_str());
    std::string text;
    CZuError readError = FXFile::ReadWholeFile(path, text, kMaxDenyListBytes);
    if (readError.IsError())
    {
        LOG(-1, "Failed to open denylist file [%s]: %s", path.c_str(), readError.AsString(eErrorOutputText).c_str());
        return CZuError::Success();
    }
    CSubclientContent* pContent = GetSubclientContent();
    CScanContentConfiguration& config = *pContent->GetConfiguration();
    size_t pos = 0;
    while (pos < text.size())
    {
        // The last line may lack its line end. For "/a\n/b" the first pass takes "/a" and sets pos
        // to 3, the second takes "/b" and sets pos to 6, past the size of 5, which ends the loop.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Spaces are not trimmed, so a trailing space stays part of the path.
        FXString::TrimRight(line, "\t\r\n");
        // Lines that do not begin with "/" are skipped, which covers remarks, indented lines and
        // relative paths.
        if (line.empty() || line[0] != '/')
            continue;
        LOG(0, "parsing denylist content [%s]", line.c_str());
        // A deny-list entry that matched no scanned path would back up what the host denies.
        CZuError error = CCanonicalPath::Canonicalise(line, CCanonicalPath::eFilterForm);
        if (error.IsError())
            return error.Push(FXLOC, "Denylist file [%s] has an entry without a canonical path", path.c_str());
        std::list<std::string> translated;
        error = TranslateLegacy(pContent->GetClientName(), nullptr, line, translated);
        if (error.IsError())
            return error.Push(FXLOC);
        // One line can translate to several paths. Each goes into both lists: BlackListContent
        // keeps the host's entries apart, and SystemFilters holds them beside the other system
        // filters.
        for (const std::string& entry : translated)
        {
            config.BlackListContent.push_back(entry);
            LOG(2, "Adding translated denylist content %s", entry.c_str());
            config.SystemFilters.push_back(entry);
        }
    }
    return CZuError::Success();
}

// Writes the groups collected by ProcessFilterContent in the order they arrived. Without groups
// the text is empty and is still written.
CZuError CSubclientContentUnix::SaveSubclientStatus(const std::string& strFilePath)
{
    std::string text;
    for (const PAIR_FILTER_CONTENT_LIST& group : m_listFilterContentGroups)
    {
        // The first member of the pair gets a line of its own, then each item follows on its own
        // line: "G" with "/x" and "/y" gives "G", "/x", "/y". No separator marks where the next
        // group starts.
        text += group.first + "\n";
        for (const std::string& item : group.second)
            text += item + "\n";
    }
    // Within a job the file is written with the job's other state files once the walk is over.
    CZuError error = CStateFileSet::Write(strFilePath, text, 0640);
    if (error.IsError())
        return error.Push(FXLOC, "Failed create/open file [%s] or write to it", strFilePath.c_str());
    return CZuError::Success();
}
