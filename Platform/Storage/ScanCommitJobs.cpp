#include "Platform/Storage/ScanCommitJobs.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"

ScanCommitJobs::ScanCommitJobs(const std::string& strHostName, int64_t llJobId, int64_t llLastFullJobId,
                               int64_t llLastIncrJobId, int64_t llCommitJobId, int64_t llCommitJobBackupLevel,
                               const std::string& strSubclientFolder, int nDirChangeMethod,
                               const std::string& strDirChangeFile, bool bAfterSynthFull)
    : m_strHostName(strHostName),
      m_llJobId(llJobId),
      m_llLastFullJobId(llLastFullJobId),
      m_llLastIncrJobId(llLastIncrJobId),
      m_llCommitJobId(llCommitJobId),
      m_llCommitJobBackupLevel(llCommitJobBackupLevel),
      m_strSubclientFolder(strSubclientFolder),
      m_nDirChangeMethod(nDirChangeMethod),
      m_strDirChangeFile(strDirChangeFile),
      m_bAfterSynthFull(bAfterSynthFull),
      m_bExtentBackup(false)
{
}

ScanCommitJobs::~ScanCommitJobs() {}

std::string ScanCommitJobs::FileNameFor(int64_t llCommitJobId)
{
    return FXErrorUtil::Format("CommitJobCollect_%lld.qdf", (long long)llCommitJobId);
}

std::string ScanCommitJobs::GetCommitFileName() const
{
    std::string path = m_strSubclientFolder;
    FXPath::Append(path, FileNameFor(m_llCommitJobId), 0);
    return path;
}

CZuError ScanCommitJobs::CreateCommitFile()
{
    if (m_llCommitJobId <= 0)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "No commit job id");
    const std::string header = FXErrorUtil::Format("#CommitJob %lld %lld %s\n", (long long)m_llCommitJobId,
                                                   (long long)m_llCommitJobBackupLevel, m_strDirChangeFile.c_str());
    CZuError error = CAtomicFileWriter::WriteWholeFile(GetCommitFileName(), header);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write commit file %s", GetCommitFileName().c_str());
    return CZuError::Success();
}
