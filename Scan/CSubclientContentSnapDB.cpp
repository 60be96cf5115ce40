/*
 * Takes the scan content of a database backup copy from the index records of a snapshot job
 * instead of from configured entries. LoadScanContent queries the index, builds a list of files
 * and folders, and parses it into the configuration. On the way it fills m_listExcluded, which
 * LoadScanContentExceptions later parses as exceptions, so LoadScanContent has to run first;
 * otherwise there is nothing to exclude.
 */
#include "Scan/CSubclientContentSnapDB.h"

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Content/DBPathTranslator.h"
#include "Platform/JobManager/EvEvent.h"

CSubclientContentSnapDB::CSubclientContentSnapDB(const std::string& strApplicationId, int64_t llSnapJobId)
    : CSubclientContent(strApplicationId, std::string(), CTimeStamp()), m_llSnapJobId(llSnapJobId)
{
}

CSubclientContentSnapDB::~CSubclientContentSnapDB() {}

CZuError CSubclientContentSnapDB::LoadScanContent()
{
    LOG(1, "AppIdString = [%s], SnapJobId = [%lld], BackupJobId = [%lld]", m_strAppId.c_str(),
        static_cast<long long>(m_llSnapJobId), static_cast<long long>(EvEvent::getJobId()));
    uint32_t uRealmsetId = 0, uAppNumber = 0;
    ApplicationId::ParseIdText(m_strAppId, uRealmsetId, uAppNumber);
    ApplicationId applicationId(m_strAppId);
    if (applicationId.getApplicationId() != 0)
        LOG(2, "getApplicationId failed, ApplicationId=%s", m_strAppId.c_str());
    uint32_t uAppType = 0;
    // A status other than 0 ends the load, because the translator below needs the application type
    // for its query.
    if (int status = applicationId.getAppType(uAppType))
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "getAppType failed, ApplicationId=%s, error=0x%X", m_strAppId.c_str(),
                                          unsigned(status));

    DBPathTranslator translator(true, uRealmsetId, uAppType, uint64_t(m_llSnapJobId), "", "", uAppNumber);
    if (translator.getArchiveFileIdsFromIndexForAJob() != 0)
    {
        LOG(-1, "getArchiveFileIdsFromIndexForAJob failed");
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to fetch index metadata from snap job");
    }
    std::list<std::string> listContent;
    // For the files "/data/a.db" and "/data/b.db" the list becomes "/data/a.db", "/data",
    // "/data/b.db", and m_listExcluded gets one entry below "/data". The second file finds its
    // folder already listed and adds only itself.
    for (const DBFileSnapshotEntity& entity : translator.GetSnapshotEntities())
    {
        LOG(2, "bcd String %s", entity.strPath.c_str());
        listContent.push_back(entity.strPath);
        std::string strFolder, strName;
        // A path without a usable parent folder stays in the list as a file; it just brings no
        // folder and no exclusion.
        if (FXPath::SplitParentPath(entity.strPath, strFolder, strName).IsError() || strFolder.empty())
            continue;
        if (std::find(listContent.begin(), listContent.end(), strFolder) != listContent.end())
            continue;
        listContent.push_back(strFolder);
        LOG(1, "setting DIRNAMES content = [%s] ", strFolder.c_str());
        std::string strExcluded = strFolder;
        FXPath::Append(strExcluded, kDoNotTouch);
        m_listExcluded.push_back(strExcluded);
    }
    // Recording the group is not vital: a failure is logged and the entries are still parsed
    // below.
    CZuError ignored = ProcessFilterContent(PAIR_FILTER_CONTENT_LIST("SCDIRNAMES", listContent));
    if (ignored.IsError())
        LOG(-1, "The content group SCDIRNAMES is not recorded: %s", ignored.AsString().c_str());

    for (const std::string& strEntry : listContent)
    {
        bool bContentFile = false;
        // An entry that LoadContentFile reports as a content file is finished with this call and
        // skips the parsing below. An error here ends the whole load, whereas a failed
        // ParseScanContent costs just that one entry.
        CZuError error = LoadContentFile(strEntry, bContentFile, 1);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bContentFile)
            continue;
        LOG(1, "ParseScanContent content = [%s] ", strEntry.c_str());
        error = ParseScanContent(strEntry);
        if (error.IsError())
            LOG(-1, "ParseScanContent failed, Item=%s, error=%s", strEntry.c_str(), error.AsString().c_str());
    }
    return CZuError::Success();
}

// Failures are logged and the loop goes on, so one bad exclusion does not keep the others from
// being parsed. With an empty m_listExcluded the group is still handed over, and the result is
// success.
CZuError CSubclientContentSnapDB::LoadScanContentExceptions()
{
    CZuError ignored = ProcessFilterContent(PAIR_FILTER_CONTENT_LIST("SCNODIRS", m_listExcluded));
    if (ignored.IsError())
        LOG(-1, "The content group SCNODIRS is not recorded: %s", ignored.AsString().c_str());
    for (const std::string& strEntry : m_listExcluded)
    {
        CZuError error = ParseScanContentExceptions(strEntry);
        if (error.IsError())
            LOG(-1, "ParseScanContentExceptions failed, Item=%s, error=%s", strEntry.c_str(), error.AsString().c_str());
    }
    return CZuError::Success();
}
