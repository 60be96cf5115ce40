/*
 * Holds the small, plain operations of the Unix scan-job callback: fixed answers, the status file,
 * the ancestor writer made on first use, and the flushing of dir-change writers. The writer list
 * and the hard-link list are shared with the scan threads, so both are copied under
 * m_csOutputResources and the copies are used outside the lock.
 */
#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Scan/CBackupStatusFile.h"
#include "Scan/IncrementalDirChange.h"

CUnixScanJobCallback::CUnixScanJobCallback() {}

CUnixScanJobCallback::~CUnixScanJobCallback() {}

std::string CUnixScanJobCallback::AsString() const { return "CUnixScanJobCallback"; }

bool CUnixScanJobCallback::SupportPostProcessDirChangeInterface() const { return true; }

std::shared_ptr<CFlatCollectFileWithAncestors> CUnixScanJobCallback::GetAncestorConsumer()
{
    // A failed creation leaves the member empty, which answers it (as a callback without ancestor
    // consumer answers); the next call tries again.
    if (!m_ptrAncestorConsumer)
        FXErrorUtil::Ignore(CreateAncestorConsumer(m_ptrAncestorConsumer), FXLOC,
                            "no ancestor consumer is an answer the callers take");
    return m_ptrAncestorConsumer;
}

CZuError CUnixScanJobCallback::CreateStatusFile(const std::string& strResultsPath)
{
    m_ptrBackupStatusFile = std::make_shared<CBackupStatusFile>(strResultsPath);
    return CZuError::Success();
}

CZuError CUnixScanJobCallback::FlushBuffer()
{
    CZuError error = CScanJobCallback::FlushBuffer();
    if (error.IsError())
        return error;

    // The copy holds shared pointers, so the writers stay alive while they are flushed without the
    // lock, and other threads need not wait for the writing. The first error ends the loop,
    // leaving later writers unflushed.
    std::list<std::shared_ptr<CItemConsumer>> listWriters;
    {
        auto_lock guard(m_csOutputResources);
        listWriters = m_listHandlerDirChangeWriters;
    }
    for (const std::shared_ptr<CItemConsumer>& ptrWriter : listWriters)
    {
        // Writers of another type are passed over, not treated as an error.
        std::shared_ptr<IncrementalDirChange> ptrDirChange = std::dynamic_pointer_cast<IncrementalDirChange>(ptrWriter);
        if (!ptrDirChange)
            continue;
        error = ptrDirChange->FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

std::list<std::shared_ptr<CHardLinkInterface>> CUnixScanJobCallback::GetHardLinkConsumers()
{
    auto_lock guard(m_csOutputResources);
    return m_listHardLinkConsumers;
}
