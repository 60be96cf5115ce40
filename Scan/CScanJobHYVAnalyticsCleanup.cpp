// CScanJobHYVAnalytics: Prepare, Run and Cleanup (end status, kept image, results upload).
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Services/CSubclientDirHandler.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobHYVAnalytics.h"
#include "Scan/CScanJobHYVAnalyticsCallback.h"
#include "Scan/CVMMountDocument.h"
#include "Scan/IncrementalDirChange.h"

namespace
{
const int kMountDocumentReads = 10;
// The end status written for a failed job; a successful one gets 0.
const int64_t kStatusFailed = 31;
// Used only if the transmitter aborted without giving a reason of its own.
const char* const kAbortText = "Solr transmitter has aborted. Please verify that the Index Engine is running.";

// Field numbers in the root of the mount document that Cleanup_HYVPostCleanup writes.
enum
{
    eRootStatus = 24,
    eRootFailureReason = 25
};
}  // namespace

// Prepares the content, opens the job's new dir-change index on the temporary path and, when
// cataloging through the log writer, links the image an earlier job left behind. Failures are
// stored in m_stepError as well as returned, so that Cleanup can still report them as the end
// status.
CZuError CScanJobHYVAnalytics::Prepare()
{
    // Without a file name factory the path stays empty, and without a callback the true-up flag
    // counts as false.
    const std::string strTemp = m_ptrFileNameFactory ? m_ptrFileNameFactory->ConsolidatedDirChangeTemp() : std::string();
    const bool bTrueUp = m_ptrScanJobCallback && m_ptrScanJobCallback->GetTrueUpFlag();
    CZuError error = Prepare_SyncContent();
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    error = IncrementalDirChange::Init(m_llJobId, strTemp, m_ptrContentMapper, bTrueUp, m_bIncrImageMode,
                                                m_bLogWriterCataloging);
    if (error.IsError())
    {
        if (m_bLogWriterCataloging)
            error.Push(FXLOC, "failed to initialize incremental dir-change");
        return m_stepError = error.Push(FXLOC);
    }
    const std::string strImage = DirChangeFile();
    // Cleanup later moves this job's temporary file to the same path, so a file found here now
    // comes from before that move.
    if (m_bLogWriterCataloging && FXFile::DoesFileExist(strImage))
    {
        LOG(-1, "%s is set as previous job dir change", strImage.c_str());
        m_ptrScanJobCallback->SetPreviousJobDirChangePath(strImage);
        error = IncrementalDirChange::SetPreviousBackingFile(strImage);
        // An unusable earlier image is logged and does not fail Prepare.
        if (error.IsError())
            LOG(-1, "The previous image [%s] cannot be used: %s", strImage.c_str(), error.AsString().c_str());
        IncrementalDirChange::SetIncludeFiles(true);
    }
    return CZuError::Success();
}

// Adds nothing to the base run except keeping its error in m_stepError for the end status.
CZuError CScanJobHYVAnalytics::Run()
{
    QDDebugFunction trace(2, "CScanJobHYVAnalytics::Run()");
    CZuError error = CScanJobAnalytics::Run();
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobHYVAnalytics::Cleanup()
{
    // The analytics cleanup stops the transmitter on every path; the end status is written on
    // every path too, so the agent never reads a failed job as a success.
    CZuError error = CScanJobAnalytics::Cleanup();
    // An error of the cleanup itself takes precedence; otherwise the error kept by Prepare or Run
    // is reported.
    CZuError failure = error.IsError() ? error : m_stepError;
    CZuError statusError = Cleanup_HYVPostCleanup(failure);
    // The caller gets one error only. If both calls failed, the cleanup error is returned and the
    // status error goes to the log.
    if (error.IsError())
    {
        if (statusError.IsError())
            LOG(-1, "The end status was not written: %s", statusError.AsString().c_str());
        return error.Push(FXLOC);
    }
    if (statusError.IsError())
        return statusError.Push(FXLOC);
    // Runs after the end status is written and only for jobs not marked as failed. A failed upload
    // is logged and leaves the job successful.
    if (m_bLogWriterCataloging && !isFailJobSet() && !isFailPhaseSet() && m_ptrDirHandler)
    {
        error = m_ptrDirHandler->Finalize();
        if (error.IsError())
            LOG(-1, "Failed to upload SC files to RFC: %s", error.AsString().c_str());
    }
    return CZuError::Success();
}

// Does nothing without an analytics callback; a counting error is passed on to the caller.
CZuError CScanJobHYVAnalytics::Cleanup_PostProcessCollectFiles()
{
    // No splitting or compaction; the items are counted for the job's totals.
    std::shared_ptr<CScanJobAnalyticsCallback> ptrCallback = AnalyticsCallback();
    if (ptrCallback)
    {
        CZuError error = ptrCallback->PostScanCountItems();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Turns the job's temporary dir-change file into the kept image that the next job's Prepare looks
// for. Failures to close or move are logged, and the method still returns success.
CZuError CScanJobHYVAnalytics::Cleanup_RenameDCAndOtherImportantFiles()
{
    if (!m_bLogWriterCataloging || m_bImageKept || !m_ptrFileNameFactory)
        return CZuError::Success();
    // Set before the work, so a second call returns at once, even if the move failed the first
    // time.
    m_bImageKept = true;
    // The index was opened on the temporary path, so it is closed before that file is moved.
    CZuError error = IncrementalDirChange::Close();
    if (error.IsError())
        LOG(-1, "Failed to close the job's dir-change index: %s", error.AsString().c_str());
    if (m_ptrScanJobCallback)
        CloseGroupDirChangeFiles();
    const std::string strTemp = m_ptrFileNameFactory->ConsolidatedDirChangeTemp();
    const std::string strImage = DirChangeFile();
    LOG(0, "Rename [%s] to [%s]", strTemp.c_str(), strImage.c_str());
    error = FXFile::QDMoveFileEx(strTemp, strImage, 1);
    if (error.IsError())
        LOG(-1, "Rename from [%s] to [%s] failed. Error %s", strTemp.c_str(), strImage.c_str(), error.AsString().c_str());
    if (m_ptrDirHandler)
        m_ptrDirHandler->AddItemToProtect(strImage);
    return CZuError::Success();
}

// Determines whether the job failed and why, then writes the status into the mount document. The
// most specific cause wins: first a transmitter abort, then a back end that never started, then
// the step error or the job's fail flags. If the transmitter aborted and Run also returned an
// error, the abort reason is the one written.
CZuError CScanJobHYVAnalytics::Cleanup_HYVPostCleanup(const CZuError& failure)
{
    std::string strReason;
    bool bFailed = false;
    std::shared_ptr<CScanJobAnalyticsCallback> ptrCallback = AnalyticsCallback();
    if (IsSolrTransmitterAborted())
    {
        bFailed = true;
        strReason = GetSolrFailureReason();
        if (strReason.empty())
            strReason = kAbortText;
    }
    else if (ptrCallback && ptrCallback->IsSolrInitFailure())
    {
        bFailed = true;
        strReason = ptrCallback->GetSolrInitFailureReason();
    }
    else if (failure.IsError() || isFailJobSet() || isFailPhaseSet())
    {
        bFailed = true;
        // The fail flags carry no text, so a job failed only through them gets the general
        // sentence.
        strReason = failure.IsError() ? failure.AsString(eErrorOutputText) : std::string("The scan job failed");
    }
    // Catches an empty text from any branch above, so a failed status always has a reason beside
    // it.
    if (bFailed && strReason.empty())
        strReason = "The scan job failed";

    CNMessageBase document(CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions);
    // The content read here is not used further. The read acts as a check: if it fails, its error
    // is returned and Rewrite is not attempted.
    CZuError error = CVMMountDocument::Read(m_strMountXMLPath, document, kMountDocumentReads,
                                            "Unable to read VM mount XML from file [%s]");
    if (error.IsError())
        return error.Push(FXLOC);
    error = CVMMountDocument::Rewrite(
        m_strMountXMLPath,
        [&](CNMessageBase& message) {
            // A failure writes 31 and the reason; a success writes 0 and leaves the reason field
            // alone.
            message.setint64(eRootStatus, bFailed ? kStatusFailed : 0);
            if (bFailed)
                message.setstring(eRootFailureReason, strReason);
        },
        "VM mount XML is not present at [%s]", "Unable to read VM mount XML from file [%s]",
        "Unable to write VM mount XML in [%s] for progress update");
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
