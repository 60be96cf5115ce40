// GPFS filesets of a distributed GPFS subclient: the list "FileSetTmp.qdf" and the hand-over of
// the junction folders of new or renamed filesets after the scan.
#include <cerrno>
#include <map>
#include <vector>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/TempFsUTF.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CPathEnumerator.h"
#include "Platform/Mount/QdMntTab.h"
#include "Platform/Mount/QdStatFs.h"
#include "Platform/Storage/Gpfs.h"
#include "Scan/CContentFileReAdd.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const int32_t kDistributedGpfs = 3;
const uint32_t kBackupTypeFull = 1;
// For a GPFS file system statfs64 reports this value in f_type; IsGpfs compares against it.
const uint32_t kGpfsMagic = 0x47504653;
// These member names serve both the list that is written and the previous list that is read back.
// If one changes, a previous list written under the old name no longer yields its junctions and
// names, and renames go undetected.
const char* const kFileSetMember = "fileSet";
const char* const kJunctionMember = "junctionPath";
const char* const kNameMember = "name";

// The literal folder a content path starts from: the path, or a wildcard's literal prefix
// (empty when the wildcard cannot be read or has none; the reason is logged).
std::string BaseFolderOf(const std::string& strPath)
{
    if (!CFilterTerm::IsWildcardItem(strPath))
        return strPath;
    CFilterTerm term;
    CZuError error = term.LoadRaw(strPath);
    if (error.IsError())
    {
        LOG(0, "LoadRaw failed for wildcard scan path, ScanPath=%s, error %s", strPath.c_str(), error.AsString().c_str());
        return std::string();
    }
    const std::string strPrefix = term.GetFilterPrefix();
    if (strPrefix.empty())
    {
        LOG(0, "GetFilterPrefix is empty for %s", strPath.c_str());
        return std::string();
    }
    LOG(3, "After removing WildCard %s", strPrefix.c_str());
    return strPrefix;
}

// A path whose statfs64 call fails counts as not GPFS, and info is then not read. The cast brings
// f_type, whose width and sign differ between platforms, to the unsigned 32 bits of the magic
// number.
bool IsGpfs(const std::string& strPath)
{
    struct statfs64 info;
    const bool bGpfs = QdStatFs::StatFs64(strPath, info) == 0 && uint32_t(info.f_type) == kGpfsMagic;
    LOG(3, "Scan content %s is GPFS, %s", strPath.c_str(), bGpfs ? "TRUE" : "FALSE");
    return bGpfs;
}

std::string InFolder(const std::string& strFolder, const char* pszName)
{
    std::string strPath = strFolder;
    FXPath::Append(strPath, pszName, 0);
    return strPath;
}
}  // namespace

// Collects the filesets of the GPFS mounts that the content paths lie on or contain, writes them
// to FileSetTmp.qdf and passes junction folders to ProcessGpfsFile. With bHandAll set, each
// junction is handed over while the list is built; otherwise the hand-over waits until the
// previous list has been read and names can be compared. Jobs of other subclients and ad-hoc jobs
// leave early with success. Problems with a single path, mount or junction are logged and skipped,
// while a failure around the mount table or the list files is returned.
CZuError CUnixScanJobCallback::ProcessGpfsFileSets(std::list<std::string>& listContent, const bool& bAfterSynthFull)
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
    {
        LOG(3, "Failed to get ConfigurationBag");
        return CZuError::Success();
    }
    int32_t nDistributedType = 0;
    idDistributedAppType.TryRead(*ptrBag, nDistributedType);
    if (nDistributedType != kDistributedGpfs)
    {
        LOG(3, "sub-client is not of distributed GPFS client");
        return CZuError::Success();
    }
    if (IsAdHocBackupJob())
        return CZuError::Success();
    LOG(0, "sub-client is distributed GPFS client. Get FileSet information");
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No file-name factory for the FileSet lists");

    // The mount table is read once, so the search for nested mounts and the device lookup below
    // work on the same state even if something is mounted meanwhile.
    std::list<QdMntTab::Entry> table;
    CZuError error = QdMntTab().getAll(table);
    if (error.IsError())
        return error.Push(FXLOC);

    const std::string strFolder = m_ptrFileNameFactory->WorkUnitDirChangeFolder();
    const std::string strTmp = InFolder(strFolder, "FileSetTmp.qdf");
    const std::string strTot = InFolder(strFolder, "FileSetTot.qdf");
    const std::string strInc = InFolder(strFolder, "FileSetInc.qdf");
    // The previous job's dir-change path tells which list belongs to it: if it is the consolidated
    // path of a full, the total list is compared, otherwise the incremental one.
    const std::string strPrevious =
        m_strPreviousJobDirChangePath == m_ptrFileNameFactory->ConsolidatedDirChange(kBackupTypeFull) ? strTot : strInc;
    bool bPreviousUsable = true;
    // This has to happen before the access check below. strPrevious keeps the choice made above:
    // if it names the total list, it now finds the moved file; if it names the incremental list,
    // the move has taken that file away and the job hands over all junctions.
    if (m_uBackupLevel != kBackupTypeFull && bAfterSynthFull)
    {
        LOG(0, "AfterSynthFull flag ON, renaming [%s] to [%s]", strInc.c_str(), strTot.c_str());
        // Without an incremental list there is nothing to rename; a list that stays would be taken
        // for the previous one although it is an earlier job's.
        CZuError renameError = FXFile::QDMoveFileEx(strInc, strTot, FXFile::kMoveReplaceExisting);
        if (renameError.IsError() && !FXErrorUtil::IsErrNo(renameError, ENOENT))
            return renameError.Push(FXLOC, "Failed to rename [%s] to [%s]", strInc.c_str(), strTot.c_str());
        if (renameError.IsError())
            LOG(0, "Failed to rename [%s] to [%s'", strInc.c_str(), strTot.c_str());
    }
    LOG(0, "FileSetTmp %s, previous FileSet %s", strTmp.c_str(), strPrevious.c_str());
    // Mode 0 tests only that the file exists. A list that exists but cannot be read gets past this
    // point and makes the method fail later, at readXmlFromFile.
    if (TempFsUTF::access_utf(strPrevious, 0) != 0)
    {
        LOG(0, "Not able to access previous FileSet %s", strPrevious.c_str());
        bPreviousUsable = false;
    }
    // A full needs every junction, and without a previous list there is nothing to compare with,
    // so both cases hand over all of them.
    const bool bHandAll = m_uBackupLevel == kBackupTypeFull || !bPreviousUsable;

    // Junction path to fileset name, for the comparison with the previous list at the end.
    std::map<std::string, std::string> mapCurrent;
    // Several content paths can lie on one mount. With /gpfs/a and /gpfs/b both on /gpfs, the
    // second finds /gpfs here and is skipped, so the filesets are neither queried nor listed
    // twice.
    std::map<std::string, std::string> mapSeenMountPoints;
    CNMessageBase list(CNMessageBase::eFamilyApp, CNMessageBase::eTypeGpfsFileSetConfigList);
    for (const std::string& strContent : listContent)
    {
        const std::string strBase = BaseFolderOf(strContent);
        if (strBase.empty())
            continue;
        // File systems mounted below the content folder are scanned with it, so their mount points
        // are candidates too. Content "/" with GPFS mounted on /g1 and /g2 gives "/", "/g1" and
        // "/g2"; "/" itself then drops out at IsGpfs if it is on another file system.
        std::vector<std::string> vecCandidates(1, strBase);
        for (const QdMntTab::Entry& entry : table)
        {
            if (FXPath::IsAncestorOf(strBase, entry.mountPoint, false))
                vecCandidates.push_back(entry.mountPoint);
        }
        for (const std::string& strCandidate : vecCandidates)
        {
            statBuffer_t status;
            if (TempFsUTF::lstat_utf(strCandidate, &status) != 0)
            {
                LOG(-1, "stat failed for %s", strCandidate.c_str());
                continue;
            }
            if (!IsGpfs(strCandidate))
                continue;
            // A content folder may lie below its mount point, so the device and the key for the
            // seen map come from the mount entry and not from the candidate path.
            const QdMntTab::Entry* pEntry = QdMntTab::find(table, strCandidate);
            if (!pEntry || pEntry->device.empty())
                continue;
            LOG(5, "Mount point %s, Device name %s", pEntry->mountPoint.c_str(), pEntry->device.c_str());
            if (mapSeenMountPoints.count(pEntry->mountPoint) != 0)
            {
                LOG(5, "Mount point %s, Device name %s already seen. Skippping it", pEntry->mountPoint.c_str(),
                    pEntry->device.c_str());
                continue;
            }
            // The mount is marked before the query, so a device whose query fails is not asked
            // again for the next content path on the same mount.
            mapSeenMountPoints[pEntry->mountPoint] = pEntry->device;
            std::list<Gpfs::FileSetInfo> listFileSets;
            error = Gpfs::GetFileSets(pEntry->device, listFileSets, true);
            // A failed query does not stop the job. The filesets of this mount are then missing
            // from mapCurrent, and the comparison below passes over their junctions.
            if (error.IsError())
            {
                LOG(0, "Failed to get filesets. err %s", error.AsString().c_str());
                continue;
            }
            for (const Gpfs::FileSetInfo& fileSet : listFileSets)
            {
                // A fileset without an absolute junction path is not linked into the directory
                // tree, so there is no folder to hand over.
                if (fileSet.name.empty() || fileSet.junctionPath.empty() || fileSet.junctionPath[0] != '/')
                    continue;
                LOG(5, "FileSet path %s, FileSet name %s", fileSet.junctionPath.c_str(), fileSet.name.c_str());
                mapCurrent[fileSet.junctionPath] = fileSet.name;
                CNMessageBasePtr ptrRecord = list.addlistobject(kFileSetMember);
                ptrRecord->setstring(kJunctionMember, fileSet.junctionPath);
                ptrRecord->setstring(kNameMember, fileSet.name);
                if (bHandAll)
                {
                    // One junction that cannot be processed must not keep the others from being
                    // listed, so its error is only logged.
                    error = ProcessGpfsFile(fileSet.junctionPath);
                    if (error.IsError())
                        LOG(3, "ProcessGpfsFile failed. Error %s", error.AsString().c_str());
                }
            }
        }
    }

    // The list is written whole to a new file (owner only) and renamed over the old one, so no
    // other user can change or redirect what the next job compares against.
    TempFsUTF::unlink_utf(strTmp);
    if (list.dumpXmlToFile(strTmp, 0600) != CNMessageBase::eOk)
    {
        LOG(0, "FileSetTmp [%s] not written: %s", strTmp.c_str(), list.GetLastErrorText().c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to dump FileSetTmp xml to file");
    }
    // All junctions were handed over in the loop above; a comparison would only repeat some of
    // them.
    if (bHandAll)
        return CZuError::Success();

    CNMessageBase previous(CNMessageBase::eFamilyApp, CNMessageBase::eTypeGpfsFileSetConfigList);
    const int nStatus = previous.readXmlFromFile(strPrevious);
    // Both kinds of read failure end the method with an error, but a file that cannot be opened is
    // reported apart from one whose content cannot be read. FileSetTmp.qdf has been written by
    // then.
    if (nStatus == CNMessageBase::eIoError)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOpenFailed, "Failed to open previous FileSet file [%s]: %s", strPrevious.c_str(),
                                       previous.GetLastErrorText().c_str());
    if (nStatus != CNMessageBase::eOk)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to read previous FileSet file");
    for (const CNMessageBasePtr& ptrRecord : previous.getlistobject(kFileSetMember))
    {
        std::string strJunction;
        std::string strName;
        ptrRecord->getstring(kJunctionMember, strJunction);
        ptrRecord->getstring(kNameMember, strName);
        // Only a junction that is in both lists under different names is handed over here. If the
        // previous list has /gpfs/p as "alpha" and the current one has it as "beta", /gpfs/p is
        // processed; if it is "alpha" in both, or gone from the current list, it is skipped.
        auto it = mapCurrent.find(strJunction);
        if (it == mapCurrent.end() || it->second == strName)
            continue;
        LOG(3, "Detected changes in FileSet name. Process %s", strJunction.c_str());
        error = ProcessGpfsFile(strJunction);
        if (error.IsError())
            LOG(3, "ProcessGpfsFile failed. Error %s", error.AsString().c_str());
    }
    return CZuError::Success();
}

// Turns a junction path into a scan item and gives it to the volume's output handler, unless the
// check below shows that this is not needed. A path that no longer exists counts as success,
// because a fileset can be unlinked between the query and this call.
CZuError CUnixScanJobCallback::ProcessGpfsFile(const std::string& strPath)
{
    // The enumerator gets both paths: strLocal, which the content mapper may have translated, and
    // the original strPath. Without a mapper the two are the same.
    std::string strLocal = strPath;
    if (m_ptrContentMapper)
        m_ptrContentMapper->TranslatePath(strPath, strLocal);
    std::shared_ptr<CPathEnumerator> ptrEnumerator = GetPathEnumertor();
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No path enumerator");
    CItemPtr ptrItem;
    CZuError error = ptrEnumerator->GetItemByPath(strLocal, strPath, ptrItem);
    // A missing item counts as not found whatever the error says, so ptrItem is never null past
    // this block.
    if (!ptrItem || FXErrorUtil::IsErrNo(error, ENOENT) || FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        LOG(3, "File '%s' not found.", strPath.c_str());
        return CZuError::Success();
    }
    bool bInDirChange = true;
    int nCollectId = 0;
    error = IncrementalDirChange::CheckIfAddedToCollect(ptrItem, bInDirChange, nCollectId, nullptr);
    // Success from the check ends the work here, and so does a cleared bInDirChange. Only an error
    // with bInDirChange still true leads on to the handler.
    if (!error.IsError() || !bInDirChange)
        return CZuError::Success();

    // The volume's handler, or the one of "/" when the volume has none.
    std::shared_ptr<COutputHandler> ptrHandler;
    error = CContentFileReAdd::AcquireHandler(*this, strPath, 0, 0, ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    // The mark has to be set before OnItem, since the handler receives the item in that call.
    ptrItem->setNewInImage();
    error = ptrHandler->OnItem(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
