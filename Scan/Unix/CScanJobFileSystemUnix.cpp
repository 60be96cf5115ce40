/*
 * Carries the general steps of the Unix half of a file-system job: deciding whether mount points
 * are followed, starting the scan and finishing its cleanup. Run puts an optional access-time step
 * in front of the job's own Run1. Stale mounts found while content paths are checked gather in one
 * member list, which the last cleanup step logs before the scan view is committed. Several hooks
 * need no work here and simply report success.
 */
#include "Scan/Unix/CScanJobFileSystemUnix.h"

#include "Platform/ScanEngine/CATimePreserver.h"

#include <unistd.h>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTextFileLineWriter.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Mount/CStaleFilesystemCheck.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobFileSystemUnix::CScanJobFileSystemUnix(CScanJobFileSystem* pScanJobFileSystem)
    : CScanJobFileSystemPrivate(pScanJobFileSystem), m_nImpersonateUid(0), m_nImpersonateGid(0), m_nOriginalMask(0)
{
}

CScanJobFileSystemUnix::~CScanJobFileSystemUnix()
{
    m_staleMounts.clear();
    m_ptrNativeSnapManager.reset();
}

CBagPtr CScanJobFileSystemUnix::GetOptionsBag() const
{
    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    return ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
}

std::string CScanJobFileSystemUnix::AsString() const
{
    return CScanJobFileSystemPrivate::AsString() + "/FileSystemUnix";
}

CZuError CScanJobFileSystemUnix::FollowMountPoints(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    m_pScanJobFileSystem->SetFollowMountPoints(true);
    // The presence of the option decides, not its value: a lookup without error turns following
    // off, while null arguments leave it on.
    if (ptrArgs && !ptrArgs->GetOption("skipMountPath").IsError())
        m_pScanJobFileSystem->SetFollowMountPoints(false);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Configure_PostConfig()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Run()
{
    if (idPreserveATimeThroughRegKey.ReadOr(GetOptionsBag(), false))
    {
        LOG(0, "Preserve ATime for Filesystems is enabled through Registry key");
        // A failure of the access-time preserver never stops the run.
        CATimePreserver preserver;
        CZuError error = preserver.FindAndApplyCTimeMetaFiles();
        if (error.IsError())
            LOG(-1, "FindAndApplyCTimeMetaFiles() function Failed due to %s", error.AsString().c_str());
    }
    // The preserver has already been destroyed here and its error only logged, so the caller sees
    // the result of Run1 alone.
    return m_pScanJobFileSystem->Run1();
}

CZuError CScanJobFileSystemUnix::Cleanup_SaveBackupStatusFile()
{
    return CZuError::Success();
}


CZuError CScanJobFileSystemUnix::Cleanup_PostProcessCollectFiles()
{
    return CZuError::Success();
}


CZuError CScanJobFileSystemUnix::Cleanup_IncrementalAfterSynthFull()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Cleanup_PostCleanup()
{
    // Logging comes first, so the stale mounts are reported even when the commit fails; the
    // commit's error is the result of this step.
    PrintStaleMountList();
    return CommitScanViewFile();
}


CZuError CScanJobFileSystemUnix::ProcessIPhoto()
{
    return CZuError::Success();
}


void CScanJobFileSystemUnix::PrintStaleMountList()
{
    if (m_staleMounts.empty())
        return;
    LOG(0, "Stale Mount points");
    for (const QdMntTab::Entry& entry : m_staleMounts)
        LOG(0, "Mount point [ %s ]", entry.mountPoint.c_str());
}

CZuError CScanJobFileSystemUnix::ProcessScanContentForStalePoints(const std::string strPath, bool& bStale,
                                                                  bool& bUsable)
{
    CStaleFilesystemCheck check;
    // The check object lives for one call, but its finds go into the member list, so mounts met
    // under several paths add up.
    return check.ProcessContentForStaleMounts(strPath, bStale, bUsable, m_staleMounts);
}
