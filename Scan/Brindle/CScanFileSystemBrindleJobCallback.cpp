/*
 * Supplies the archiving variants of what a Unix scan job asks its callback for: scanner options,
 * work-file names and the collect-file step after the scan. Options and name factory are made on
 * first request and kept in members, so later callers share them, while the post-processing step
 * is made anew on each call. The class also keeps two time stamps, one taken at construction and
 * one just before native snapshots are prepared.
 */
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"

#include "Base/CLogWriter.h"
#include "Base/CTimeCounter.h"
#include "Base/FXErrorUtil.h"
#include "Base/MakeNoThrow.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/Index/CComponentCollectMap.h"
#include "Scan/AdHoc/CAdHocArchivingFileNameFactory.h"
#include "Scan/Brindle/CPostProcessCollectFilesBrindle.h"
#include "Scan/Brindle/ScannerOptionsBrindle_UNIX.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"

using namespace SXScannerConfigurationBagId;

CScanFileSystemBrindleJobCallback::CScanFileSystemBrindleJobCallback()
    : m_ptrCheckIfAddedToCollectCounter(MakeNoThrow<CTimeCounter>("TIME_CHECK_IFADDTOCOLLECT_STUBBINGQUERY")),
      m_ptrStatCounter(MakeNoThrow<CTimeCounter>("TIME_STAT_STUBBINGQUERY")),
      m_ptrProcessFileCounter(MakeNoThrow<CTimeCounter>("TIME_PROCESS_FILE_STUBBINGQUERY"))
{
    // The scan start time is fixed when the callback is constructed, not when the first volume is
    // scanned.
    m_tsScanStartTime = CTimeStamp::Now();
}

CScanFileSystemBrindleJobCallback::~CScanFileSystemBrindleJobCallback() {}

std::string CScanFileSystemBrindleJobCallback::AsString() const
{
    return CUnixScanJobCallback::AsString() + "/Brindle";
}

CZuError CScanFileSystemBrindleJobCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    // Callers share one options object, so a setting changed through one pointer is seen through
    // the others.
    if (!m_ptrScannerOptions)
    {
        m_ptrScannerOptions = std::make_shared<ScannerOptionsBrindle_UNIX>();
        LOG(0, "%p", static_cast<void*>(m_ptrScannerOptions.get()));
    }
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}

std::shared_ptr<CFileNameFactory> CScanFileSystemBrindleJobCallback::GetFileNameFactory(unsigned int uBackupLevel,
                                                                                        const std::string& strResultsPath)
{
    // Only the latest factory is kept: asking for level 1, then 2, then 1 again in the same folder
    // makes three. The job kind is not part of the comparison, so IsAdHocBackupJob must give its
    // final answer before the first call. Callers still holding a replaced factory keep it alive
    // through their shared pointer.
    if (m_ptrFileNameFactory && uBackupLevel == m_uBackupLevel && strResultsPath == m_strResultsPath)
        return m_ptrFileNameFactory;
    // These are both the key for the next call and the arguments of the new factory, so they are
    // stored before it is made.
    m_uBackupLevel = uBackupLevel;
    m_strResultsPath = strResultsPath;
    if (IsAdHocBackupJob())
        m_ptrFileNameFactory = std::make_shared<CAdHocArchivingFileNameFactory>(m_uBackupLevel, m_strResultsPath);
    else
        m_ptrFileNameFactory = std::make_shared<CUnixFileNameFactoryBrindle>(m_uBackupLevel, m_strResultsPath);
    return m_ptrFileNameFactory;
}

std::shared_ptr<IPostProcessCollectFiles> CScanFileSystemBrindleJobCallback::GetPostProcessCollectFilesInterface()
{
    std::shared_ptr<CPostProcessingOptions> ptrOptions;
    // The result is ignored on purpose, so ptrOptions may still be null when it is handed on; the
    // step must not come to depend on it.
    FXErrorUtil::Ignore(GetPostProcessingOptionsInstance(ptrOptions), FXLOC,
                        "the collect files are processed without the options, which they do not use");
    return std::make_shared<CPostProcessCollectFilesBrindle>(ptrOptions, m_listOutputResources);
}

CZuError CScanFileSystemBrindleJobCallback::PrepareNativeSnap(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager,
                                                              std::list<std::string>& listContent,
                                                              std::list<std::string>& listDiscovered)
{
    // The reference time of the stubbing candidates is taken before any snapshot is.
    SetNativeSnapRefTime(CTimeStamp::Now());
    CZuError error = CUnixScanJobCallback::PrepareNativeSnap(ptrManager, listContent, listDiscovered);
    // The reference time set above stays in place when the snapshots fail; only the error tells
    // the caller.
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
