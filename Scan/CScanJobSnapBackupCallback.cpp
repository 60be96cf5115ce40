/*
 * Supplies the objects and figures that a job asks of its callback when there is no scan to
 * produce them. The two options objects and the file name factory are made on first request and
 * kept, so later callers share them. The figures start at 0, are filled in through the setters and
 * are read back by the statistics and stream methods. The collect splitter takes the kept name
 * factory as it is, so GetFileNameFactory has to be called first.
 */
#include "Scan/CScanJobSnapBackupCallback.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CScanJobSnapBackupOptions.h"
#include "Scan/CScanJobSnapBackupPostProcessingOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"

CScanJobSnapBackupCallback::CScanJobSnapBackupCallback()
    : m_nNextCollectFileNumber(0), m_nCountOfCollectFiles(0), m_llItemsToBackup(0), m_nNumStreams(0), m_uFactoryLevel(0)
{
}

CScanJobSnapBackupCallback::~CScanJobSnapBackupCallback() {}

std::string CScanJobSnapBackupCallback::AsString() const
{
    return "CScanJobSnapBackupCallback";
}

// Succeeds without touching the handler, so the caller must be ready for the pointer it passed in,
// which may be null.
CZuError CScanJobSnapBackupCallback::GetOutputHandler(const std::string& /*strVolume*/,
                                                      std::shared_ptr<COutputHandler>& /*ptrHandler*/)
{
    return CZuError::Success();
}

CZuError CScanJobSnapBackupCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    // Cleared so that engines already in the caller's list are not mistaken for engines of this
    // job.
    listEngines.clear();
    return CZuError::Success();
}

CZuError CScanJobSnapBackupCallback::GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions)
{
    // If the allocation fails the member stays null, so a later call tries again.
    if (!m_ptrPostProcessingOptions)
    {
        m_ptrPostProcessingOptions = MakeNoThrow<CScanJobSnapBackupPostProcessingOptions>();
        if (!m_ptrPostProcessingOptions)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    ptrOptions = m_ptrPostProcessingOptions;
    return CZuError::Success();
}

CZuError CScanJobSnapBackupCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    if (!m_ptrScannerOptions)
    {
        m_ptrScannerOptions = MakeNoThrow<CScanJobSnapBackupOptions>();
        if (!m_ptrScannerOptions)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}

std::shared_ptr<CFileNameFactory> CScanJobSnapBackupCallback::GetFileNameFactory(unsigned int uBackupLevel,
                                                                                 const std::string& strResultsPath)
{
    // Level and folder form the key of the kept factory. Two calls with level 1 and the same
    // folder return one object, and a call with level 2 replaces it, while earlier holders keep
    // the old one through their shared pointer. After a failed allocation the pointer is null, so
    // the next call retries even with an unchanged key.
    if (!m_ptrFileNameFactory || uBackupLevel != m_uFactoryLevel || strResultsPath != m_strFactoryFolder)
    {
        m_uFactoryLevel = uBackupLevel;
        m_strFactoryFolder = strResultsPath;
        m_ptrFileNameFactory = MakeNoThrow<CUnixFileNameFactory>(uBackupLevel, strResultsPath);
    }
    return m_ptrFileNameFactory;
}

std::shared_ptr<ISplitCollectFiles> CScanJobSnapBackupCallback::GetSplitCollectFileInterface()
{
    std::shared_ptr<CPostProcessingOptions> ptrOptions;
    CZuError error = GetPostProcessingOptionsInstance(ptrOptions);
    // The error is only logged, and the splitter is then built with null options.
    if (error.IsError())
        LOG(-1, "No post-processing options for the collect split: %s", error.AsString(eErrorOutputText).c_str());
    return MakeNoThrow<CUnixSplitCollectFiles>(ptrOptions, m_ptrFileNameFactory, m_listOutputResources,
                                               m_nOutputResourcesCount);
}

CZuError CScanJobSnapBackupCallback::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                                  unsigned long long& ullDataSize, unsigned long long& /*ullFolders*/,
                                                  long long& llDeletedItems)
{
    // The resource figure is the next collect-file number, not the file count: with 5 and 4 set,
    // the caller gets 5 resources and 4 collect files.
    nResources = m_nNextCollectFileNumber;
    nCollectFiles = m_nCountOfCollectFiles;
    llItems = m_llItemsToBackup;
    ullDataSize = 0;
    llDeletedItems = 0;
    return CZuError::Success();
}

CZuError CScanJobSnapBackupCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    // The base class goes first because the switch is appended to its text; the leading space
    // keeps the two apart.
    CZuError error = CScanJobCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    // Starts as true, so a bag without the value adds no switch.
    bool bHardLinks = true;
    SXScannerConfigurationBagId::idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    if (!bHardLinks)
    {
        LOG(0, "idHardLinkEnable is false, adding -hloff to Phase Arguments");
        strText += " -hloff";
    }
    return CZuError::Success();
}

int CScanJobSnapBackupCallback::GetNumStreams()
{
    return m_nNumStreams;
}

// The result may be null when memory runs out, so the caller has to test it.
CIndexToCollectFileWriterFactoryPtr CScanJobSnapBackupCallback::GetSnapCollectWriterFactoryObject(uint64_t ullClientId)
{
    return MakeNoThrow<CIndexToCollectFileWriterFactory>(ullClientId);
}
