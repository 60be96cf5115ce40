/*
 * Lets the links of all volumes share one hard-link manager and records files with it.
 * OpenHardLinkTable creates the manager on demand; registerWithHLTable fetches it, obtains the
 * item's status and inserts the path. Derived links choose the items and say through
 * RecordIsTheOnlyLine whether an unrecorded path is an error. ResetHardLinkManager belongs before
 * a new job, as otherwise the next opening would keep the earlier manager.
 */
#include "Scan/Unix/CHardLinkInterface.h"

#include <cerrno>
#include <new>

#include "Base/CLogWriter.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/TempFsUTF.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"
#include "Scan/Unix/HardLinkManagerV2.h"

// Held by the class and not by a link, so CHardLinkSplitCollectFiles can fetch the same manager
// through GetHardLinkManager after the scan.
std::shared_ptr<HardLinkManagerV2> CHardLinkInterface::s_ptrHardLinkManager;
FXMutex CHardLinkInterface::s_mutexHardLinkTable;
// Starts as true, the state in which CHardLinkInterfaceV2 may take files off the ordinary road.
std::atomic<bool> CHardLinkInterface::s_bReportOnce(true);

CHardLinkInterface::CHardLinkInterface(const std::string& strResultsFolder,
                                       const std::shared_ptr<CUnixFileNameFactory>& ptrFactory, int nCollectNumber,
                                       const CItemConsumerPtr& ptrNext, bool bPutAllFiles)
    : CItemConsumerChain(ptrNext, 0),
      m_strResultsFolder(strResultsFolder),
      m_nCollectNumber(nCollectNumber),
      m_ptrFactory(ptrFactory),
      m_bPutAllFiles(bPutAllFiles)
{
}

CHardLinkInterface::~CHardLinkInterface() {}

CZuError CHardLinkInterface::Process(const CItemPtr& ptrItem) { return CItemConsumerChain::Process(ptrItem); }

CZuError CHardLinkInterface::CloseHardLinkTable(std::list<COutputResources>& /*listResources*/)
{
    return CZuError::Success();
}

// Returns a copy of the shared pointer made under the lock, so the caller's manager stays alive
// even when ResetHardLinkManager drops the static one meanwhile.
std::shared_ptr<HardLinkManagerV2> CHardLinkInterface::GetHardLinkManager()
{
    auto_lock guard(s_mutexHardLinkTable);
    return s_ptrHardLinkManager;
}

void CHardLinkInterface::ResetHardLinkManager()
{
    auto_lock guard(s_mutexHardLinkTable);
    s_ptrHardLinkManager.reset();
    s_bReportOnce.store(true);
}

CZuError CHardLinkInterface::OpenHardLinkTable()
{
    auto_lock guard(s_mutexHardLinkTable);
    // Checked under the lock, so when several links arrive together the first creates the manager
    // and the others succeed with it. The folder, base name and put-all flag of that first link
    // then hold for all of them.
    if (s_ptrHardLinkManager)
        return CZuError::Success();
    LOG(3, "will create Hard-Link Manager object '%s'", m_strResultsFolder.c_str());
    try
    {
        std::shared_ptr<HardLinkManagerV2> ptrManager = std::make_shared<HardLinkManagerV2>();
        ptrManager->SetPutAllFilesIntoCollect(m_bPutAllFiles);
        CZuError error = ptrManager->initHardLinkManager(m_strResultsFolder,
                                                         m_ptrFactory ? m_ptrFactory->CollectFileBaseName() : std::string());
        if (error.IsError())
            return error.Push(FXLOC, "Cannot set up the hard-link manager for [%s]", m_strResultsFolder.c_str());
        // Published only after the set-up succeeded: a failed attempt leaves the static pointer
        // empty, and the next call starts afresh.
        s_ptrHardLinkManager = ptrManager;
    }
    catch (const std::bad_alloc&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot create the hard-link manager");
    }
    return CZuError::Success();
}

CZuError CHardLinkInterface::registerWithHLTable(const CItemPtr& ptrItem)
{
    std::shared_ptr<HardLinkManagerV2> ptrManager = GetHardLinkManager();
    // The lock is not held between this look and the opening, so another link may create the
    // manager in between. OpenHardLinkTable then returns success at once, and the second look
    // picks up that manager.
    if (!ptrManager)
    {
        CZuError error = OpenHardLinkTable();
        if (error.IsError())
            return error.Push(FXLOC);
        ptrManager = GetHardLinkManager();
    }
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    LOG(5, "registering HL file '%s'", strPath.c_str());

    statBuffer_t status;
    const CFindFirstItem* pWalkItem = dynamic_cast<const CFindFirstItem*>(ptrItem.get());
    // Status data the walk already holds spares a file-system call. An item of another class gives
    // a null cast and is looked up by its path.
    if (pWalkItem && pWalkItem->HasStatData())
        status = *pWalkItem->GetFindFirstRawData();
    else if (TempFsUTF::lstat_utf(strPath, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "stat() call failed for '%s'", strPath.c_str());

    bool bRecorded = false;
    try
    {
        // Only the insertion is serialised. The status was obtained before the lock, so a slow
        // lstat does not hold up the links of other volumes, and an exception releases the guard
        // before the handlers below log it.
        auto_lock guard(s_mutexHardLinkTable);
        bRecorded = ptrManager->InsertEntryInHCollectFile(uint32_t(m_nCollectNumber), strPath, std::string(), status);
    }
    catch (const HardLinkManagerCriticalException& exception)
    {
        LOG(-1, "HardLinkManagerCriticalException Handled: %s", exception.what());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to insert a record into HardLinkTable file. (%s)",
                                       exception.what());
    }
    catch (const HardLinkManagerBaseException& exception)
    {
        LOG(-1, "HardLinkManagerBaseException Handled: %s", exception.what());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to insert a record into HardLinkTable file. (%s)",
                                       exception.what());
    }
    catch (...)
    {
        // Never success for a path that was not recorded: under version 2 it left the ordinary road.
        LOG(-1, "Unknown exception while registering [%s]", strPath.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to insert a record into HardLinkTable file.");
    }
    if (bRecorded)
        return CZuError::Success();
    // The process-wide hard-link switch is off: nothing was recorded.
    if (RecordIsTheOnlyLine())
    {
        LOG(-1, "Hard-link file [%s] not recorded: the hard-link switch of the process is off", strPath.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed,
                                       "Failed to insert a record into HardLinkTable file: hard links are switched off "
                                       "while [%s] was taken off its collect file",
                                       strPath.c_str());
    }
    // Reached by a link that keeps the base's answer, such as CHardLinkInterfaceV1, which sent the
    // item down its chain before registering it.
    LOG(5, "Hard-link file [%s] not recorded (hard links are off); its collect line stands", strPath.c_str());
    return CZuError::Success();
}
