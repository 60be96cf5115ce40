/*
 * Runs a snapshot catalog that feeds the search index directly instead of leaving work to a backup
 * phase. Command-line processing and pre-configuration both write into the options bag of the scan
 * callback, and the bag carries the job ids, names and client identity to the index side. The
 * callback must therefore be set before either step. After the scan, post-cleanup stops the
 * callback's transmitters before the ordinary file-system cleanup. The base class's steps for
 * mount-path records and reuse information are replaced by ones that do nothing and succeed.
 */
#include "Scan/CScanJobSnapCatalogDirectCopy.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/Subclient.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Scan/CDirectIndexJobSupport.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobSnapCatalogDirectIndexCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

CScanJobSnapCatalogDirectCopy::CScanJobSnapCatalogDirectCopy() {}

CScanJobSnapCatalogDirectCopy::~CScanJobSnapCatalogDirectCopy() {}

std::string CScanJobSnapCatalogDirectCopy::AsString() const
{
    return CScanJobSnapCatalog::AsString() + "/SnapCatalogDirectCopy";
}

// Fills the options bag in two parts around the base class's processing: the cataloging switch
// before it, and the values that depend on parsed arguments after it. Each failure ends the method
// at once, and whatever was written to the bag by then stays there.
CZuError CScanJobSnapCatalogDirectCopy::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag;
    error = GetCallbackOptionsBag(FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions", ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    // The Unix callback reads this key as a number.
    Id::idUseIdxLogWriterBasedCataloging.Write(*ptrBag, uint64_t(1));

    // The snapshot job id and the application id are used only below this call, because the base
    // class handles the command line that they depend on.
    error = CScanJobSnapCatalog::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    // Kept as a member because GetLastSuccessfulCatalogJobId, called further down, reaches the
    // subclient through it.
    m_ptrApplicationId = MakeNoThrow<ApplicationId>(m_strApplicationId);
    if (!m_ptrApplicationId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    // Written after the base class has run, so that this value is the one that stands in the bag.
    Id::idEnableFolderLevelMultithread.Write(*ptrBag, false);
    // Both keys get the snapshot job's id, as text, and not the id of the running job. If job 125
    // catalogs the snapshots of job 120, both hold "120".
    Id::idSnapJobID.Write(*ptrBag, std::to_string(m_llSnapJobId));
    Id::idBackupJobID.Write(*ptrBag, std::to_string(m_llSnapJobId));

    // This is the job-wide archive file. The direct-index callback replaces it per source volume,
    // in a copy of the bag, when it makes a transmitter.
    uint64_t ullArchiveFileId = 0;
    error = CDirectIndexJobSupport::GetSourceDataArchFileId(GetOptionsBag().get(), GetRealmsetId(), m_llJobId, ullArchiveFileId);
    if (error.IsError())
        return error.Push(FXLOC);
    Id::idArchiveFileId.Write(*ptrBag, ullArchiveFileId);

    std::string strText;
    // strText is used again for "cn" below, so the value of "d" has to be in the bag before the
    // next GetOption.
    error = ptrArgs->GetOption("d", strText);
    if (error.IsError())
        return error.Push(FXLOC);
    Id::idStowkeep.Write(*ptrBag, strText);

    uint64_t ullLastCatalogJob = 0;
    error = GetLastSuccessfulCatalogJobId(ullLastCatalogJob);
    if (error.IsError())
        return error.Push(FXLOC);
    Id::idLastCatalogJobID.Write(*ptrBag, ullLastCatalogJob);

    error = ptrArgs->GetOption("cn", strText);
    if (error.IsError())
        return error.Push(FXLOC);
    Id::idClientName.Write(*ptrBag, strText);
    return CZuError::Success();
}

// Works only after m_ptrApplicationId has been made in ProcessCommandLine. A missing application
// id object, a missing subclient and a nonzero return from the query all end in the same error.
CZuError CScanJobSnapCatalogDirectCopy::GetLastSuccessfulCatalogJobId(uint64_t& ullJobId)
{
    Subclient* pSubclient = m_ptrApplicationId ? m_ptrApplicationId->getSubclient() : nullptr;
    if (!pSubclient || pSubclient->getLastCatalogJobId(ullJobId) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to fetch last successful catalog job ID");
    LOG(0, "Last successfull catalog job ID : %llu", static_cast<unsigned long long>(ullJobId));
    return CZuError::Success();
}

// Prepares callback and bag for the index transmitters, which are made only when the scan asks for
// output. The identity is resolved from m_strApplicationId, so the command line must have been
// processed before.
CZuError CScanJobSnapCatalogDirectCopy::Configure_PreConfig()
{
    // The job's event sink comes first: every later step may send events.
    CZuError error = InstallEventSink();
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag;
    error = GetCallbackOptionsBag(FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions", ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    CDirectIndexJobSupport::SIdentity identity;
    error = CDirectIndexJobSupport::ResolveIdentity(m_strApplicationId, identity);
    if (error.IsError())
        return error.Push(FXLOC);
    // The GUID is kept here for GetBackupSetGuid, while the whole identity goes into the bag for
    // the index side.
    m_strBackupSetGuid = identity.strBackupSetGuid;
    CDirectIndexJobSupport::PublishIdentity(*ptrBag, identity);
    // The volumes' index documents go to the results folder.
    Id::idTransmitterJobResultsDir.Write(*ptrBag, GetResultFolderForSubclient());
    // The callback passes this id on whenever it wraps an output handler, so it has to be set
    // before the scan starts.
    m_ptrScanJobCallback->SetJobId(m_llJobId);
    Id::idSkipBackupPhase.Write(*ptrBag, true);
    return CZuError::Success();
}

// Stops the transmitters first and then runs the file-system job's post-cleanup. If stopping
// fails, the method returns that error and the base cleanup is not run.
CZuError CScanJobSnapCatalogDirectCopy::Cleanup_PostCleanup()
{
    std::shared_ptr<CScanJobSnapCatalogDirectIndexCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanJobSnapCatalogDirectIndexCallback>(m_ptrScanJobCallback);
    // The cast also gives null when no callback is set at all; the message then names "(none)".
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError,
                                       "The callback %s is no direct-index callback (CScanJobSnapCatalogDirectIndexCallback)",
                                       m_ptrScanJobCallback ? m_ptrScanJobCallback->AsString().c_str() : "(none)");
    CZuError error = ptrCallback->FinalizeIdxTransmitter();
    if (error.IsError())
        return error.Push(FXLOC);
    error = CScanJobFileSystem::Cleanup_PostCleanup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Success lets the calling flow go on as if the records had been written. Only the form without a
// parameter is replaced; the one with bRealRecords keeps the base class's behaviour.
CZuError CScanJobSnapCatalogDirectCopy::AddAncestorsToArchiveCollectFile() { return CZuError::Success(); }

// Neither the reuse file is written nor the manager asked to save, yet the caller sees success.
CZuError CScanJobSnapCatalogDirectCopy::SaveSnapInformation() { return CZuError::Success(); }
