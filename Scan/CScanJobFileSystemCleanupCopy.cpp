// The file-system job's copy of its results folder after the scan and its upload of job-metadata
// containers.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CSimpleFolderIterator.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CFileDiscarder.h"
#include "Platform/Storage/CJobInfoMetadataStore.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CSubclientScanLock.h"
#include "Scan/SXScannerConfigurationBagId.h"

#include <unistd.h>

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kCopyResultsFolderSetting = "CopySubclientJobResultsFolderAfterScan";
const uint32_t kStepFailed = FXWin32::kErrorsEncountered;
const int kMetadataStore = 2;

// Makes the link again at the target (replacing what is there unless it is a folder).
CZuError CopyLink(const std::string& source, const std::string& target)
{
    std::string pointsTo;
    CZuError error = FXPath::ReadLink(source, pointsTo);
    if (error.IsError())
        return error;
    struct stat status;
    if (::lstat(target.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        ::unlink(target.c_str());
    if (::symlink(pointsTo.c_str(), target.c_str()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot make link [%s]", target.c_str());
    return CZuError::Success();
}
}  // namespace

CZuError CScanJobFileSystem::CopyJRFolderAfterScanIfRequested()
{
    uint64_t value = 0;
    QDPlatformInfo platformInfo;
    if (!platformInfo.getNumber("FileSystemAgent", kCopyResultsFolderSetting, value) || value != 1)
        return CZuError::Success();
    LOG(0, "CopySubclientJobResultsFolderAfterScan is set to 1.");
    // Earlier work files still being removed behind the scan are gone first: the copy neither
    // holds their data nor fails on a hidden name unlinked between its listing and its copy.
    CFileDiscarder::Instance().Drain();

    // The token becomes part of one folder name: it must not lead anywhere else.
    std::string strSuffix = FXString::Format("-J%s-AfterScan", m_strJobToken.c_str());
    FXString::ReplaceAll(strSuffix, ":", ".", 0);
    if (strSuffix.find('/') != std::string::npos || strSuffix.find("..") != std::string::npos)
    {
        CZuError error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                                 "The job token cannot name the copy of the results folder: it holds "
                                                 "\"/\" or \"..\"");
        LOG(-1, "%s: %s", error.AsString(eErrorOutputText).c_str(), error.AsString().c_str());
        return error;
    }
    std::string strTarget = m_strResultFolderForSubclient;
    FXPath::RemoveTrailingDelimiter(strTarget);
    // The copy is named after the token, but the log and the errors name it with "*" in its place.
    const std::string strShown = strTarget + "-J*-AfterScan";
    strTarget += strSuffix;

    CZuError error = FXFile::CreateFoldersIteratively(strTarget);
    if (error.IsError())
    {
        error.Push(FXLOC, "Failed to create folder: %s", strShown.c_str());
        LOG(-1, "%s: %s", error.AsString(eErrorOutputText).c_str(), error.AsString().c_str());
        return error;
    }
    error = CopyFolderRecursively(m_strResultFolderForSubclient, strTarget);
    if (error.IsError())
    {
        error.Push(FXLOC, "Failed to copy %s to %s", m_strResultFolderForSubclient.c_str(), strShown.c_str());
        LOG(-1, "%s: %s", error.AsString(eErrorOutputText).c_str(), error.AsString().c_str());
        return error;
    }
    LOG(0, "JobResult folder is successfully copied to %s", strShown.c_str());
    return CZuError::Success();
}

CZuError CScanJobFileSystem::CopyFolderRecursively(const std::string strFrom, const std::string strTo, int nDepth)
{
    bool bIsFile = false;
    CZuError exists = FXPath::DoesPathExist(strFrom, bIsFile);
    if (exists.IsError() || bIsFile)
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, kStepFailed, exists, "The from directory does not exist: %s", strFrom.c_str());
    if (strFrom == strTo)
        return FXErrorUtil::ErrorWin32(FXLOC, kStepFailed, "The from path is equal to the to path [%s]", strFrom.c_str());
    if (FXPath::DoesPathExist(strTo, bIsFile).IsError() == false && bIsFile)
        return FXErrorUtil::ErrorWin32(FXLOC, kStepFailed, "The to path exists and is a file: %s", strTo.c_str());
    // A target inside the source would copy itself for ever.
    if (FXPath::IsDescendantOf(strTo, strFrom, true))
        return FXErrorUtil::ErrorWin32(FXLOC, kStepFailed, "The to path [%s] lies inside the from path [%s]",
                                       strTo.c_str(), strFrom.c_str());
    if (nDepth > kMaxCopyDepth)
        return FXErrorUtil::ErrorWin32(FXLOC, kStepFailed, "Folder [%s] lies more than %d levels deep; it is not copied",
                                       strFrom.c_str(), kMaxCopyDepth);
    if (!FXPath::DoesPathExist(strTo))
    {
        CZuError error = FXFile::CreateFoldersIteratively(strTo);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    CSimpleFolderIterator iterator;
    CZuError error = iterator.Open(strFrom);
    if (error.IsError())
        return error.Push(FXLOC);
    CSimpleFolderItem item;
    CZuError next;
    while (!(next = iterator.GetNextItem(item)).IsError())
    {
        // The scan lock and the marks belong to the folder, not to its work files: a copy of the
        // lock is no lock, and a copied mark would be settled twice.
        if (nDepth == 0 && CSubclientScanLock::BelongsToFolder(item.GetName()))
            continue;
        std::string strTarget = strTo;
        FXPath::Append(strTarget, item.GetName(), 0);
        switch (item.GetKind())
        {
        case CSimpleFolderItem::eFolder:
            error = CopyFolderRecursively(item.GetFullPath(), strTarget, nDepth + 1);
            break;
        case CSimpleFolderItem::eFile:
            error = FXFile::QDCopyFile(item.GetFullPath(), strTarget, 0);
            break;
        case CSimpleFolderItem::eLink:
            // Never followed: the copy holds the same link.
            error = CopyLink(item.GetFullPath(), strTarget);
            break;
        case CSimpleFolderItem::eOther:
            LOG(1, "[%s] is no file, folder or link; it is not copied", item.GetFullPath().c_str());
            error = CZuError::Success();
            break;
        }
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // The end of the listing is Win32 18; any other answer cut the listing short.
    if (!FXErrorUtil::IsWin32(next, FXWin32::kNoMoreFiles))
        return next.Push(FXLOC, "Cannot list [%s]", strFrom.c_str());
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_UploadMetadata()
{
    if (m_metadataContainers.empty())
        return CZuError::Success();
    std::string strHost;
    uint64_t ullArchiveFileId = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        idStowkeep.TryRead(*ptrBag, strHost);
        idArchiveFileId.TryRead(*ptrBag, ullArchiveFileId);
    }
    CJobInfoMetadataStoreFactory factory(strHost, m_strJobToken, uint32_t(uint64_t(m_llJobId) & 0xFFFFFFFFu),
                                         GetRealmsetId(), GetApplicationNumber());
    std::shared_ptr<CJobInfoMetadataStore> ptrStore = factory.GetInstance(kMetadataStore);
    if (!ptrStore)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    for (const auto& entry : m_metadataContainers)
    {
        LOG(2, "Uploading container [%s] file [%s]", entry.first.c_str(), entry.second.c_str());
        CZuError error = ptrStore->AddContent(entry.first, entry.second);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to add content for container [%s] file [%s].", entry.first.c_str(),
                              entry.second.c_str());
    }
    CZuError error = ptrStore->Upload(strHost, m_strJobToken, ullArchiveFileId);
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "Upload SCDir to remote file cache successful");
    return CZuError::Success();
}
