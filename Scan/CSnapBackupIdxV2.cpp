// CSnapBackupIdxV2: run sequence, application types and the block-level download.
#include "Scan/CSnapBackupIdxV2.h"

#include <set>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Services/C7zip.h"
#include "Scan/CScanJobSnapBackupCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixSnapBackupIdxV2.h"

namespace
{
// The block-level download walks these in order, the bitmaps first, and each one gets its own set
// of attempts.
const char* const kBlockLevelContainers[] = {"BlockLevelBitmaps", "BlockLevelCatalog"};
// Used when the setting is absent or 0, since zero attempts would skip the download loop
// altogether.
const uint64_t kDefaultDownloadAttempts = 5;
}  // namespace

// The nothrow new yields null when memory runs out, so the caller has to test the result; it also
// owns the object.
CSnapBackupIdxV2* CSnapBackupIdxV2::instance()
{
    return new (std::nothrow) CUnixSnapBackupIdxV2();
}

// Run reports m_iNumStreams and sizeOfBackup to the callback, so these starting values are what it
// gets unless a step or a hook sets others.
CSnapBackupIdxV2::CSnapBackupIdxV2()
{
    m_iNumStreams = 1;
    nextCollectFileNum = 1;
    skipCol = 0;
    sizeOfBackup = 0;
}

CSnapBackupIdxV2::~CSnapBackupIdxV2() {}

// The set is built once, on the first call, and only read afterwards.
bool CSnapBackupIdxV2::IsFileSystemApptype(uint32_t uAppType)
{
    static const std::set<uint32_t> types = {1, 11, 17, 19, 21, 29, 33, 34, 36, 38, 42, 43, 63, 64, 74, 106, 124};
    return types.count(uAppType) != 0;
}

// Decides the metadata class the block-level download asks for: types 1, 22 and 80 give true and
// so class 0, while type 5 gives false and class 1.
bool CSnapBackupIdxV2::shouldStoreJobInfoInRFC(uint32_t uAppType)
{
    return IsFileSystemApptype(uAppType) || uAppType == 22 || uAppType == 80;
}

std::string CSnapBackupIdxV2::SnappedVolumeId(const std::string& strMountPath)
{
    std::string strId = strMountPath;
    FXPath::RemoveTrailingDelimiter(strId);
    // Trimming can take the whole of "/" away, so an empty result from a non-empty input is turned
    // back into "/". "/data/" gives "/data", and an empty input stays empty.
    return strId.empty() && !strMountPath.empty() ? "/" : strId;
}

// The hooks here do nothing and report success, so a derived class overrides just the steps it
// needs and Run still goes through the full sequence.
CZuError CSnapBackupIdxV2::GetJobArguments() { return CZuError::Success(); }
CZuError CSnapBackupIdxV2::PrepareVolumeInfo() { return CZuError::Success(); }
CZuError CSnapBackupIdxV2::CreateJobFiles() { return CZuError::Success(); }
CZuError CSnapBackupIdxV2::FinalizeJobFiles() { return CZuError::Success(); }
CZuError CSnapBackupIdxV2::GetCollectFileWriter(const std::string& /*strPath*/, std::shared_ptr<CFlatCollectFile>& ptrWriter)
{
    // Clears the caller's pointer so that no writer of an earlier group is taken for this one.
    // Success with a null writer is therefore a possible result that callers have to expect.
    ptrWriter.reset();
    return CZuError::Success();
}
CZuError CSnapBackupIdxV2::WriteAncestor(const std::shared_ptr<CFlatCollectFile>& /*ptrWriter*/, const std::string& /*strPath*/)
{
    return CZuError::Success();
}
CZuError CSnapBackupIdxV2::CleanPrevJobResults() { return CZuError::Success(); }

// Makes the folder and the metadata manager first, runs the preparing hooks, then branches: a
// block-level copy only downloads files and returns, any other copy generates collect files,
// finalizes them and reports its counts. The first error ends the run.
CZuError CSnapBackupIdxV2::Run()
{
    CZuError error = CAgentHome::EnsureFolder(m_strResultsFolder);
    if (error.IsError())
        return error.Push(FXLOC);
    // Must exist before either branch starts, because DownloadBlockLevelFiles and
    // GenerateCollectsFromIndex use it without a null test.
    m_ptrMetadataManager = MakeNoThrow<CJobInfoMetadataReaderManager>(m_strStowkeepName, m_llJobId, m_llSnapJobId,
                                                                       m_uRealmsetId, m_uAppNumber, 0, 0);
    if (!m_ptrMetadataManager)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    typedef CZuError (CSnapBackupIdxV2::*Hook)();
    // A call through a pointer to a virtual member still reaches the override. Cleaning comes
    // before creating, so that it cannot hit files made for this run, and m_listVolumes has to be
    // filled by the end of the loop because GenerateCollectsFromIndex reads it.
    for (Hook hook : {&CSnapBackupIdxV2::GetJobArguments, &CSnapBackupIdxV2::CleanPrevJobResults,
                      &CSnapBackupIdxV2::CreateJobFiles, &CSnapBackupIdxV2::PrepareVolumeInfo})
    {
        error = (this->*hook)();
        if (error.IsError())
            return error.Push(FXLOC);
    }

    // A callback of another type gives null here and so does not count as block-level; it is then
    // refused below, after the hooks have already run.
    std::shared_ptr<CScanJobSnapBackupCallback> ptrCopy = std::dynamic_pointer_cast<CScanJobSnapBackupCallback>(m_ptrCallback);
    if (ptrCopy && ptrCopy->IsBlockLevelCopy())
    {
        error = DownloadBlockLevelFiles();
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    std::shared_ptr<CScanJobSnapBackupCallback> ptrCallback = std::dynamic_pointer_cast<CScanJobSnapBackupCallback>(m_ptrCallback);
    if (!ptrCallback)
        return WrongCallbackError(FXLOC);

    error = GenerateCollects();
    if (error.IsError())
        return error.Push(FXLOC);
    error = FinalizeJobFiles();
    if (error.IsError())
        return error.Push(FXLOC);
    // Reported last, because collect generation sets the stream count and FinalizeJobFiles, being
    // virtual, may still change both values.
    ptrCallback->SetNumStreams(m_iNumStreams);
    ptrCallback->SetNumberOfItemsToBackup(sizeOfBackup);
    return CZuError::Success();
}

// For each container, fetches the list of files with retries, then downloads the files one by one
// and unpacks archives. A container that cannot be fetched is skipped, and only when neither gave
// a file does the job fail for a missing change bitmap.
CZuError CSnapBackupIdxV2::DownloadBlockLevelFiles()
{
    uint64_t ullAttempts = 0;
    QDPlatformInfo settings;
    // A return of 0 from getNumber is taken as no value found, unlike the calls here where 0 means
    // success.
    if (settings.getNumber("FileSystemAgent", "nRetryCountForBlockLevelBackupCopyMetaFileDownload", ullAttempts) == 0 ||
        ullAttempts == 0)
        ullAttempts = kDefaultDownloadAttempts;

    C7zip sevenZip(CAgentHome::Root(), 2);
    CZuError error = sevenZip.Initialize();
    // Only logged, as the containers may hold plain files that need no extraction.
    if (error.IsError())
        LOG(-1, "%s", error.AsString().c_str());

    int nRetrieved = 0;
    for (const char* strContainer : kBlockLevelContainers)
    {
        LOG(0, "Try to read from continer %s", strContainer);
        std::shared_ptr<CScannerOptions> ptrOptions;
        error = m_ptrCallback->GetScannerOptionsInstance(ptrOptions);
        if (error.IsError())
            return error.Push(FXLOC);
        CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
        if (!ptrBag)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
        uint64_t ullAppType = 0;
        error = SXScannerConfigurationBagId::idAppType.Read(*ptrBag, ullAppType);
        if (error.IsError())
            return error.Push(FXLOC);
        // The class depends on the application type: 22 reads class 0, logged as "Default", and a
        // type outside the list reads class 1, "Index".
        const uint32_t uClass = shouldStoreJobInfoInRFC(uint32_t(ullAppType)) ? 0 : 1;
        LOG(0, "Metadata_Class_Type=%s", uClass == 0 ? "Default" : "Index");

        std::list<std::string> listFiles;
        bool bDownloaded = false;
        for (uint64_t attempt = 0; attempt < ullAttempts && !bDownloaded; ++attempt)
        {
            // Emptied before every attempt, so names left by a failed one are not downloaded or
            // counted.
            listFiles.clear();
            error = m_ptrMetadataManager->DownloadFiles(strContainer, listFiles, m_strResultsFolder, uClass);
            bDownloaded = !error.IsError();
            if (!bDownloaded)
            {
                if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
                    LOG(-1, "Could not find container '%s' in metadata.", strContainer);
                LOG(-1, "Could not Download container '%s'. Error[%s]", strContainer, error.AsString().c_str());
            }
        }
        // The attempts are used up, but the other container may still supply files, so this is no
        // error yet.
        if (!bDownloaded)
            continue;
        LOG(0, "DownloadFiles from container %s returned %d metadata files", strContainer, int(listFiles.size()));
        CJobInfoMetadataReaderPtr ptrReader = m_ptrMetadataManager->GetActiveMetadataReader();
        if (!ptrReader)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Metadata reader object is invalid.");
        for (const std::string& strName : listFiles)
        {
            LOG(0, "Retrieved metadata file [%s] for snap jobid: %lld", strName.c_str(), static_cast<long long>(m_llSnapJobId));
            std::string strLocal = m_strResultsFolder;
            FXPath::Append(strLocal, strName);
            // Not retried: once the list is known, a single file that fails ends the whole run, as
            // a partial set must not pass for a complete one.
            error = ptrReader->DownloadFile(strContainer, strName, strLocal);
            if (error.IsError())
                return error.Push(FXLOC);
            if (strLocal.find(".7z") != std::string::npos)
            {
                error = sevenZip.ExtractFilesFromArchive(strLocal, m_strResultsFolder);
                if (error.IsError())
                    return error.Push(FXLOC);
                // Once extracted, the archive itself is no longer needed in the results folder.
                error = FXFile::RemoveFile(strLocal);
                if (error.IsError())
                    return error.Push(FXLOC);
            }
            // Counts metadata files, not extracted ones: an archive holding three files adds 1.
            ++nRetrieved;
        }
    }
    if (nRetrieved == 0)
        return NoChangeBitmap(m_llSnapJobId);
    std::shared_ptr<CScanJobSnapBackupCallback> ptrCallback = std::dynamic_pointer_cast<CScanJobSnapBackupCallback>(m_ptrCallback);
    // Run returns right after this method on the block-level path, so its own
    // SetNumStreams(m_iNumStreams) does not replace the -1.
    if (ptrCallback)
        ptrCallback->SetNumStreams(-1);
    return CZuError::Success();
}

// The job id goes in twice, once in the message text and once as the argument of the advice, where
// it is passed as a string.
CZuError CSnapBackupIdxV2::NoChangeBitmap(int64_t llSnapJob)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to download any BlockLevel metadata files for Snap jobid: %lld",
                                   static_cast<long long>(llSnapJob))
        .Advise(EAdvice::eChangeBitmapMissing, {std::to_string(llSnapJob)});
}
