/*
 * Turns each store call into one journal entry for the job, and the journal's answer decides the
 * call's result. The factory keeps the host and job id and makes stores bound to them. Adding a
 * container opens its file first, so a file that cannot be opened leaves no entry.
 */
#include "Platform/Storage/CJobInfoMetadataStore.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
// On refusal the journal's own error number is returned, or 1 when it left the number at 0, so
// that a failed call never carries the number 0.
CZuError Journal(int64_t jobId, const char* call, const std::string& fields)
{
    uint32_t error = 0;
    std::string text;
    if (CJobJournal::RecordCall(jobId, call, fields, &error, &text))
        return CZuError::Success();
    return FXErrorUtil::ErrorWin32(FXLOC, error ? error : 1, "%s failed: %s", call, text.c_str());
}
}  // namespace

CJobInfoMetadataStore::CJobInfoMetadataStore(const std::string& strHost, int64_t llJobId)
    : m_strHost(strHost), m_llJobId(llJobId)
{
}

CJobInfoMetadataStore::~CJobInfoMetadataStore() {}

CZuError CJobInfoMetadataStore::AddContent(const std::string& strContainer, const std::string& strFile)
{
    // The file is opened only as a check: the journal gets its path, not its content.
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(strFile, FXFile::eReadCollectFile, fd, status);
    if (error.IsError())
        return error.Push(FXLOC, "Container [%s] file cannot be read", strContainer.c_str());
    return Journal(m_llJobId, "AddContent", CJobJournal::Quote(strContainer) + " " + CJobJournal::Quote(strFile));
}

CZuError CJobInfoMetadataStore::Upload(const std::string& strHost, const std::string&, uint64_t ullArchiveFileId)
{
    return Journal(m_llJobId, "Upload",
                   CJobJournal::Quote(strHost) + " \"*\" " + std::to_string((unsigned long long)ullArchiveFileId));
}

CJobInfoMetadataStoreFactory::CJobInfoMetadataStoreFactory(const std::string& strHost, const std::string&,
                                                           uint32_t uJobId, uint32_t, uint32_t)
    : m_strHost(strHost), m_uJobId(uJobId)
{
}

std::shared_ptr<CJobInfoMetadataStore> CJobInfoMetadataStoreFactory::GetInstance(int nStoreType)
{
    // Another type gives an empty pointer, not an error, so the caller must test the result before
    // using it.
    if (nStoreType != 2)
        return std::shared_ptr<CJobInfoMetadataStore>();
    return MakeNoThrow<CJobInfoMetadataStore>(m_strHost, int64_t(m_uJobId));
}
