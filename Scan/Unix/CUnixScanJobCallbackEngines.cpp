// CUnixScanJobCallback: the scan engines, the scanner options, the work-file name factory and the
// post-processing steps that the job and the scanner ask the callback for.
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ScanEngine/CDataClassificationScanEngine.h"
#include "Platform/ScanEngine/CFastFindFirstScanEngine.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CGpfsScanEngine.h"
#include "Platform/ScanEngine/CRawDeviceScanEngine.h"
#include "Scan/AdHoc/CAdHocFileNameFactory.h"
#include "Scan/CPostProcessCollectFiles.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/IDirChange.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CHardLinkSplitCollectFiles.h"
#include "Scan/Unix/CUnixPostProcessResultFolder.h"
#include "Scan/CProcessCommitFiles.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/CProcessMigrationAssistantContent.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/CUnixScannerOptions.h"

// Builds the list afresh with new engine objects, dropping whatever the caller had in it. The GPFS
// engine is added only when its option is on, and then stands ahead of the data-classification and
// find-first engines.
CZuError CUnixScanJobCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    listEngines.clear();
    listEngines.push_back(std::make_shared<CRawDeviceScanEngine>());

    bool bGpfsScan = false;
    SXScannerConfigurationBagId::idGpfsScan.TryRead(GetOptionsBag(), bGpfsScan);
    LOG(2, "%sGpfs ScanEngine", bGpfsScan ? "" : "Non-");
    if (bGpfsScan)
        listEngines.push_back(std::make_shared<CGpfsScanEngine>());

    listEngines.push_back(std::make_shared<CDataClassificationScanEngine>());
    listEngines.push_back(std::make_shared<CFastFindFirstScanEngine>());
    listEngines.push_back(std::make_shared<CFindFirstScanEngine>());
    return CZuError::Success();
}

CZuError CUnixScanJobCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    // Created on the first request and shared from then on, so a change made through one pointer
    // is seen by all holders. CreateBackupTypeEvaluator passes this member to its evaluators
    // without creating it.
    if (!m_ptrScannerOptions)
        m_ptrScannerOptions = std::make_shared<CUnixScannerOptions>();
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}

// Returns the cached factory as long as level and results path stay the same. A change to either
// replaces it and also updates m_uBackupLevel and m_strResultsPath, which the evaluators, the
// previous-image look-up and the hard-link consumers read. GetFlatCollectFile cannot name a work
// unit until a factory exists.
std::shared_ptr<CFileNameFactory> CUnixScanJobCallback::GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath)
{
    if (m_ptrFileNameFactory && uBackupLevel == m_uBackupLevel && strResultsPath == m_strResultsPath)
        return m_ptrFileNameFactory;

    // The members are set first because the new factory is built from them.
    m_uBackupLevel = uBackupLevel;
    m_strResultsPath = strResultsPath;
    if (IsAdHocBackupJob())
        m_ptrFileNameFactory = std::make_shared<CAdHocFileNameFactory>(m_uBackupLevel, m_strResultsPath);
    else
        m_ptrFileNameFactory = std::make_shared<CUnixFileNameFactory>(m_uBackupLevel, m_strResultsPath);
    return m_ptrFileNameFactory;
}

std::shared_ptr<IPostProcessCollectFiles> CUnixScanJobCallback::GetPostProcessCollectFilesInterface()
{
    std::shared_ptr<CPostProcessingOptions> ptrOptions;
    FXErrorUtil::Ignore(GetPostProcessingOptionsInstance(ptrOptions), FXLOC,
                        "the collect files are processed without the options, which they do not use");
    return std::make_shared<CPostProcessCollectFiles>(ptrOptions, m_listOutputResources);
}

// Picks the splitter by precedence: hard links first, then multi-stream extents, then the plain
// one. With both hard links and extents on, the hard-link splitter is returned. An option added
// here that needs sizes in the collect lines must also be added to CollectLinesCarrySizes, which
// decides this while the files are being written.
std::shared_ptr<ISplitCollectFiles> CUnixScanJobCallback::GetSplitCollectFileInterface()
{
    std::shared_ptr<CPostProcessingOptions> ptrOptions;
    FXErrorUtil::Ignore(GetPostProcessingOptionsInstance(ptrOptions), FXLOC,
                        "without options every collect file stays one part");

    bool bHardLinks = false;
    bool bExtents = false;
    bool bMultipleReaders = false;
    // Without an options bag all three flags stay false and the plain splitter is used.
    if (GetOptionsBag())
    {
        SXScannerConfigurationBagId::idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
        SXScannerConfigurationBagId::idMultiStreamExtentBackup.TryRead(GetOptionsBag(), bExtents);
        SXScannerConfigurationBagId::idMultipleReadersWithinSameMount.TryRead(GetOptionsBag(), bMultipleReaders);
    }
    // Multiple readers do not select a splitter of their own. They only change the options object,
    // and this is done before a splitter is built so that whichever one is chosen receives the
    // changed options.
    if (bMultipleReaders && ptrOptions)
        ptrOptions->SetMultipleReads();

    if (bHardLinks)
        return std::make_shared<CHardLinkSplitCollectFiles>(ptrOptions, m_ptrFileNameFactory, m_listOutputResources,
                                                            m_nOutputResourcesCount, GetHardLinkConsumers(),
                                                            GetOptionsBag(), GetJobId());
    if (bExtents)
        return std::make_shared<CUnixMultiStreamExtentSplitCollectFiles>(ptrOptions, m_ptrFileNameFactory, m_listOutputResources,
                                                                         m_nOutputResourcesCount, GetOptionsBag(), GetJobId());
    return std::make_shared<CUnixSplitCollectFiles>(ptrOptions, m_ptrFileNameFactory, m_listOutputResources, m_nOutputResourcesCount);
}

std::shared_ptr<IPostProcessResultFolder> CUnixScanJobCallback::GetPostProcessResultFolderInterface()
{
    return std::make_shared<CUnixPostProcessResultFolder>();
}

// MakeNoThrow gives a null pointer instead of an exception when memory runs out, so the caller has
// to check the result.
std::shared_ptr<IProcessContentFile> CUnixScanJobCallback::GetProcessFailedFiles() { return MakeNoThrow<CProcessFailedFiles>(); }

std::shared_ptr<IProcessContentFile> CUnixScanJobCallback::GetProcessCommitFiles()
{
    // A copy of the list as it stands now.
    std::list<COutputResources> listResources;
    {
        auto_lock guard(m_csOutputResources);
        listResources = m_listOutputResources;
    }
    return MakeNoThrow<CProcessCommitFiles>(listResources);
}

std::shared_ptr<CProcessMigrationAssistantContent> CUnixScanJobCallback::GetProcessMigrationAssistantContent()
{
    return std::make_shared<CProcessMigrationAssistantContent>();
}

std::shared_ptr<IDirChange> CUnixScanJobCallback::GetPreviousDirChangeInterface()
{
    // Scan threads ask while they build their evaluators: the first one finds the interface.
    auto_lock guard(m_csOutputResources);
    // At backup level 1 no look-up is made, and the result is null unless the member was already
    // filled. At other levels the first interface found is kept for the job; a failed look-up
    // leaves the member null, so the next call tries again and logs again.
    if (m_uBackupLevel != 1 && !m_ptrPreviousDirChange)
    {
        // The job-wide dir-change index answers the previous-image look-ups.
        m_ptrPreviousDirChange = IncrementalDirChange::GetDirChangeInterface();
        if (!m_ptrPreviousDirChange)
            LOG(0, "IncrementalDirChange not found.");
    }
    return m_ptrPreviousDirChange;
}

std::shared_ptr<CPathEnumerator> CUnixScanJobCallback::GetPathEnumertor()
{
    // One enumerator for the whole process, whichever callback asks.
    return CScanJobCallback::GetPathEnumertor();
}

// Success here does not mean that a file system was delivered: the pointer is left as the caller
// passed it, so the caller has to test the pointer rather than the error.
CZuError CUnixScanJobCallback::GetHadoopFileSystemInterface(std::shared_ptr<CHadoopFS>& /*ptrHadoopFS*/)
{
    return CZuError::Success();
}
