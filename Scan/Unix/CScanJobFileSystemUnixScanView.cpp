// Scan view file, dir-change information, fileset carry-over and migration-assistant folders of
// the Unix platform half.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTextFileLineWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanViewLine.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const int32_t kDistributedGpfs = 3;
// Temporary files of scan views that a crash left behind.
const char* const kScanViewTempPattern = "ScanView.txt.tmp.*";
} // namespace

CZuError CScanJobFileSystemUnix::ProcessScanContent_WriteInformation()
{
    std::unique_ptr<QDDebugFunction> ptrTrace;
    if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() >= 0)
        ptrTrace.reset(new QDDebugFunction(2, "CScanJobFileSystemUnix::ProcessScanContent_WriteInformation"));
    CZuError error = WritePreScanFile();
    if (error.IsError())
        return error.Push(FXLOC, "WritePreScanFile failed");
    // The next job decides from the view whether the content changed: a view that cannot be
    // written fails the pass instead of leaving that job to compare with an earlier one.
    error = WriteScanViewFile();
    if (error.IsError())
        return error.Push(FXLOC, "WriteScanViewFile failed");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::WritePreScanFile()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::WriteScanViewFile()
{
    if (!idFSIScanEngine.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    // A pass writes its view afresh; an earlier pass's view (not committed) is dropped.
    m_ptrScanViewWriter.reset();
    std::shared_ptr<CFileNameFactory> ptrFactory = m_pScanJobFileSystem->GetFileNameFactory();
    std::shared_ptr<CSubclientContent> ptrContent = m_pScanJobFileSystem->GetSubclientContent();
    CScanContentConfigurationPtr ptrConfiguration = ptrContent ? ptrContent->GetConfiguration() : nullptr;
    if (!ptrFactory || !ptrConfiguration)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No file-name factory or content configuration for the scan view");
    const std::string strFile = ptrFactory->GetContentFile();
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(ptrFactory->GetResultsFolderForSubclient(), kScanViewTempPattern, 0),
                        FXLOC, "temporary files of earlier views are read by nothing");
    std::unique_ptr<CTextFileLineWriter> ptrWriter(new (std::nothrow) CTextFileLineWriter(strFile));
    if (!ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    // Every line is read back by the next job as it was written: a view that could not hold an
    // entry is not written (nor is the earlier one replaced), and the pass fails naming it.
    const struct
    {
        const std::list<std::string>& list;
        const char* section;
        char kind;
    } sections[] = {{ptrConfiguration->ScanContent, "ClientContent", 'F'},
                    {ptrConfiguration->ScanContentExceptions, "Exception", 'F'},
                    {ptrConfiguration->NewContent, "NewClientContent", 'F'},
                    {ptrConfiguration->Filters, "ClientFilters", 'F'},
                    {ptrConfiguration->FilterExceptions, "ClientFilters", 'E'},
                    {ptrConfiguration->SystemFilters, "SystemFilters", 'F'},
                    {ptrConfiguration->SpecialContentFilters, "ClientFilters", 'S'}};
    for (const auto& section : sections)
        for (const std::string& entry : section.list)
        {
            std::string line;
            const char* pszWhy = nullptr;
            if (!CScanViewLine::Format(section.section, section.kind, entry, line, &pszWhy))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The scan view [%s] cannot record the %s entry [%s]: %s",
                                               strFile.c_str(), section.section, escapeFileName(entry).c_str(), pszWhy);
            CZuError error = ptrWriter->WriteFormattedLine("%s", line.c_str());
            if (error.IsError())
                return error.Push(FXLOC);
        }
    LOG(0, "Scan content information is written to scan view file : %s successfully", strFile.c_str());
    // Replaces the earlier view only when the job's cleanup ends without a fail flag.
    m_ptrScanViewWriter = std::move(ptrWriter);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::CommitScanViewFile()
{
    std::unique_ptr<CTextFileLineWriter> ptrWriter = std::move(m_ptrScanViewWriter);
    if (!ptrWriter)
        return CZuError::Success();
    if (m_pScanJobFileSystem->isFailJobSet() || m_pScanJobFileSystem->isFailPhaseSet())
    {
        LOG(1, "The job failed: the scan view [%s] keeps its earlier content", ptrWriter->GetPath().c_str());
        return CZuError::Success();
    }
    CZuError error = ptrWriter->Commit();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to replace the scan view [%s]", ptrWriter->GetPath().c_str());
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::GetDirChangeInfo(std::shared_ptr<FXFile::CFileData>& ptrIncremental,
                                                  std::shared_ptr<FXFile::CFileData>& ptrTotal)
{
    std::shared_ptr<CFileNameFactory> ptrFactory = m_pScanJobFileSystem->GetFileNameFactory();
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No file-name factory");
    ptrIncremental = MakeNoThrow<FXFile::CFileData>(ptrFactory->ConsolidatedDirChange(2), 1, nullptr);
    if (!ptrIncremental)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrTotal = MakeNoThrow<FXFile::CFileData>(ptrFactory->ConsolidatedDirChange(1), 1, nullptr);
    if (!ptrTotal)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Cleanup_RenameDCAndOtherImportantFiles()
{
    if (!m_pScanJobFileSystem->WasPreceedingJobAFull() || m_pScanJobFileSystem->IsAfterSynthFull())
        return CZuError::Success();
    if (idDistributedAppType.ReadOr(GetOptionsBag(), 0) != kDistributedGpfs)
        return CZuError::Success();
    std::shared_ptr<CFileNameFactory> ptrFactory = m_pScanJobFileSystem->GetFileNameFactory();
    if (!ptrFactory)
        return CZuError::Success();
    const std::string strFolder = ptrFactory->WorkUnitDirChangeFolder();
    const std::string strSource = strFolder + "/FileSetTot.qdf";
    const std::string strTarget = strFolder + "/FileSetInc.qdf";
    LOG(0, "Copy [%s] to [%s]", strSource.c_str(), strTarget.c_str());
    // The next job takes the incremental list for the previous one: without a full list there is
    // nothing to carry over, but a list left unchanged would be an earlier job's.
    if (!FXFile::DoesFileExist(strSource))
    {
        LOG(0, "No [%s] to copy to [%s]", strSource.c_str(), strTarget.c_str());
        return CZuError::Success();
    }
    CZuError error = FXFile::QDCopyFile(strSource, strTarget, 1);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to carry the FileSet list [%s] over to [%s]", strSource.c_str(), strTarget.c_str());
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Configure_MigrationAssistant()
{
    std::shared_ptr<CSubclientContent> ptrContent = m_pScanJobFileSystem->GetSubclientContent();
    std::shared_ptr<WellKnownFolderImpl> ptrFolders = ptrContent ? ptrContent->GetWellKnownFolderImpl() : nullptr;
    if (!ptrFolders)
        return CZuError::Success();
    ptrFolders->AddAllAppDataContents();
    std::vector<std::string> paths;
    ptrFolders->ExpandWellKnownFolders(paths);
    LOG(2, "Configured AppDataContents");
    return CZuError::Success();
}
