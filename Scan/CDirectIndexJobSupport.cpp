/*
 * Gathers what a job needs for direct indexing: the ids and GUIDs behind an application id, the
 * source job's data archive file, and job ids kept as text. The methods are static and share no
 * state; those that return an error write their results only on success. GetSourceDataArchFileId
 * chains the others: ReadJobId fetches the text from the bag, ParseJobIdText converts it, and
 * GetDataArchFileId queries for the file.
 */
#include "Scan/CDirectIndexJobSupport.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/BackupSet.h"
#include "Platform/Config/QDClient.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Index/ArMgrClientAPI.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

CZuError CDirectIndexJobSupport::ResolveIdentity(const std::string& strApplicationId, SIdentity& identity)
{
    ApplicationId appId(strApplicationId);
    QDClient* pClient = appId.getClient();
    uint64_t ullClientId = 0;
    if (!pClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting client id: no client (status %u)",
                                       appId.getLastError());
    CZuError clientError = pClient->getClientId(ullClientId);
    if (clientError.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, clientError, "Error getting client id");
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getSubclient failed");
    std::string strSubclientGuid;
    // A GUID that cannot be read is no failure: it is left empty and the call goes on, while a
    // missing client, subclient or backup set ends it. Clearing drops whatever the failed call put
    // into the string.
    if (pSubclient->getGUIDStr(strSubclientGuid) != 0)
        strSubclientGuid.clear();
    BackupSet* pBackupSet = appId.getBackupSet();
    if (!pBackupSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getBackupSet failed");
    std::string strBackupSetGuid;
    if (pBackupSet->getGUIDStr(strBackupSetGuid) != 0)
        strBackupSetGuid.clear();
    identity.ullClientId = ullClientId;
    identity.ullBackupSetId = pBackupSet->getId();
    identity.strSubclientGuid = strSubclientGuid;
    identity.strBackupSetGuid = strBackupSetGuid;
    LOG(0, "BackupSet GUID [ %s ]", strBackupSetGuid.c_str());
    return CZuError::Success();
}

// Only the GUIDs go into the bag; the numeric client and backup set ids stay in the identity for
// the caller.
void CDirectIndexJobSupport::PublishIdentity(CBag& bag, const SIdentity& identity)
{
    Id::idHYVCatalogBackupSetGUID.Write(bag, identity.strBackupSetGuid);
    Id::idAppIdGUID.Write(bag, identity.strSubclientGuid);
    Id::idRootIsMountPoint.Write(bag, true);
    Id::idWorkUnitEnableExamine.Write(bag, false);
}

// llOwnJobId serves only the error text; the query itself goes by ullJobId.
CZuError CDirectIndexJobSupport::GetDataArchFileId(uint32_t uRealmsetId, uint64_t ullJobId, int64_t llOwnJobId,
                                                   uint64_t& ullArchiveFileId)
{
    GetArchFileListForJobArgsCC_t args;
    args.realmsetId = uRealmsetId;
    args.jobId = ullJobId;
    args.fileTypes.push_back(int32_t(kDataArchiveFile));
    std::vector<GetArchFileListForJobRetWithFlagsCC_t> files;
    const int status = ArMgrClientAPI().getArchFileListForJob2(args, files);
    if (status != 0 || files.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to get the list of data archive files for job %lld",
                                       static_cast<long long>(llOwnJobId));
    // Further files are ignored, so with several data archive files the order of the query's
    // answer decides.
    ullArchiveFileId = files.front().archFileId;
    LOG(0, "Successfully fetched data archive file id : %lu", static_cast<unsigned long>(ullArchiveFileId));
    return CZuError::Success();
}

CZuError CDirectIndexJobSupport::GetSourceDataArchFileId(const CBag* pBag, uint32_t uRealmsetId, int64_t llOwnJobId,
                                                         uint64_t& ullArchiveFileId)
{
    if (!pBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    uint64_t ullJobId = 0;
    CZuError error = ReadJobId(*pBag, Id::idBackupJobID, ullJobId);
    if (error.IsError())
        return error.Push(FXLOC);
    error = GetDataArchFileId(uRealmsetId, ullJobId, llOwnJobId, ullArchiveFileId);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CDirectIndexJobSupport::ParseJobIdText(const std::string& strText, uint64_t& ullJobId)
{
    // strtoull itself would skip leading blanks and accept a sign, turning "-1" into the largest
    // 64-bit number; demanding a digit first rules out both.
    const bool bDigitFirst = !strText.empty() && strText[0] >= '0' && strText[0] <= '9';
    char* pEnd = nullptr;
    // Cleared first because strtoull sets errno on overflow but does not reset it on success.
    errno = 0;
    // Base 0 goes by the prefix: "0x1F" gives 31 and "010" gives 8. "12a" stops at the a and "08"
    // at the 8, so the end test below refuses both.
    const unsigned long long ullValue = bDigitFirst ? std::strtoull(strText.c_str(), &pEnd, 0) : 0;
    if (!bDigitFirst || errno != 0 || !pEnd || *pEnd != '\0' || ullValue == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is no job id", strText.c_str());
    ullJobId = ullValue;
    return CZuError::Success();
}

CZuError CDirectIndexJobSupport::ReadJobId(const CBag& bag, const BagKey<std::string>& key, uint64_t& ullJobId)
{
    std::string strText;
    CZuError error = key.Read(bag, strText);
    if (error.IsError())
        return error.Push(FXLOC, "No job id in [%s]", key.Text());
    error = ParseJobIdText(strText, ullJobId);
    if (error.IsError())
        return error.Push(FXLOC, "[%s]", key.Text());
    return CZuError::Success();
}

bool CDirectIndexJobSupport::AllSet(std::initializer_list<int> results)
{
    // Zero means success for a setter; an empty list counts as all set.
    for (int result : results)
        if (result != 0)
            return false;
    return true;
}
