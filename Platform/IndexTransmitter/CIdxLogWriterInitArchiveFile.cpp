/*
 * Sets up a transmitter that writes the index documents of one archive file to a JSON file.
 * Initialize checks the start conditions, asks the derived class for the archive file id, picks
 * and creates the folder, then configures the transmitter. Each failure goes through Fail, so its
 * text is kept for GetFailureText.
 */
#include "Platform/IndexTransmitter/CIdxLogWriterInitArchiveFile.h"

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/QDJobCtrlClient.h"

CIdxLogWriterInitArchiveFile::CIdxLogWriterInitArchiveFile() {}

CIdxLogWriterInitArchiveFile::~CIdxLogWriterInitArchiveFile() {}

std::string CIdxLogWriterInitArchiveFile::DocumentFileName(uint64_t ullArchiveFileId)
{
    return "IndexDocuments_" + std::to_string(ullArchiveFileId) + ".json";
}

CZuError CIdxLogWriterInitArchiveFile::Initialize(std::shared_ptr<CBag> ptrJobBag, QDJobCtrlClient* pJobControl,
                                                  QDBkpJobClient* /*pJobClient*/,
                                                  std::shared_ptr<CSolrTransmitterCallback> ptrCallback)
{
    int64_t llJobId = 0;
    CZuError startError = CheckStart(ptrJobBag, pJobControl, llJobId);
    if (startError.IsError())
        return startError;
    // Dereferencing the bag is allowed here because CheckStart has already refused a null one.
    const uint64_t ullArchiveFileId = ArchiveFileId(*ptrJobBag);
    if (ullArchiveFileId == 0)
        return Fail(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The index log writer has no archive file to index"));

    std::string strFile;
    // An empty folder name counts as none, so both cases fall back to the job's own folder.
    if (!ptrJobBag->TryRead(CSolrTransmitter::kJobResultsDirOption, strFile) || strFile.empty())
        strFile = CAgentHome::JobDirectory(llJobId);
    CZuError error = CAgentHome::EnsureFolder(strFile);
    if (error.IsError())
        return Fail(error.Push(FXLOC, "The index log writer has no folder"));
    FXPath::Append(strFile, DocumentFileName(ullArchiveFileId), 0);
    CSolrTransmitterPtr ptrTransmitter = std::make_shared<CSolrTransmitter>(1);
    ptrTransmitter->SetCallback(ptrCallback);
    ptrTransmitter->SetDocumentFile(strFile);
    ptrTransmitter->SetScript(CSolrTransmitter::ScriptFromSettings());
    ptrTransmitter->SetJournalJob(llJobId);
    // Published only once fully configured, so GetSolrTransmitter never hands out a half-prepared
    // one.
    m_ptrTransmitter = ptrTransmitter;
    return CZuError::Success();
}
