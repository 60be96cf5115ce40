/*
 * Copies the item list of an earlier job, line by line, from the server directory into a commit
 * file in the subclient folder. CreateCommitFile does the work, and the target appears under its
 * final name only after the whole list was read and found complete. One error variable runs
 * through the copy: once it is set, the remaining steps are skipped.
 */
#include "Platform/Storage/ScanCommitJobs.h"

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"

// The values are stored unchecked; a bad commit job id is noticed only in CreateCommitFile.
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
    // Commit job 42 gives "CommitJobCollect_42.qdf". The cast makes the argument fit %lld on
    // platforms where int64_t is a plain long.
    return FXErrorUtil::Format("CommitJobCollect_%lld.qdf", (long long)llCommitJobId);
}

std::string ScanCommitJobs::GetCommitFileName() const
{
    std::string path = m_strSubclientFolder;
    // Append changes its first argument, so it works on a copy of the folder name.
    FXPath::Append(path, FileNameFor(m_llCommitJobId), 0);
    return path;
}

std::string ScanCommitJobs::CommitListPath(int64_t llCommitJobId)
{
    return CAgentHome::ServerDirectory() + "/commitjobs/" + std::to_string(llCommitJobId) + ".txt";
}

CZuError ScanCommitJobs::CreateCommitFile()
{
    // Zero and negative ids are refused before any file name is built from them.
    if (m_llCommitJobId <= 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No commit job id");
    const std::string strList = CommitListPath(m_llCommitJobId);
    // Tested ahead of the open so that a list nobody placed is reported as "file not found" with
    // the job id, apart from a list that exists but cannot be read.
    if (!FXPath::DoesPathExist(strList))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "No commit list for commit job %lld [%s]", (long long)m_llCommitJobId,
                                       strList.c_str());
    CFileLineReader reader;
    CZuError error = reader.Open(strList, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to read commit list %s", strList.c_str());
    const std::string strCommitFile = GetCommitFileName();
    CAtomicFileWriter writer(strCommitFile);
    error = writer.Open();
    std::string line;
    // The loop ends on a write error, at the end of the list or on a failed read. The last two
    // look alike here, which is why reader.Failed() is asked afterwards.
    while (!error.IsError() && reader.Next(line))
        error = writer.Write(line + "\n");
    if (!error.IsError() && reader.Failed())
        error = FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed to read commit list %s", strList.c_str());
    // A list cut short would be copied as if whole (every copied line gets its line feed).
    if (!error.IsError() && !reader.LastLineEnded())
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                        "The commit list [%s] is incomplete or damaged: line %llu: the last line has no "
                                        "line feed (the list was cut short)",
                                        strList.c_str(), (unsigned long long)reader.LineNumber());
    // Leaving without Commit is what keeps a partial copy from taking the commit file's name.
    if (!error.IsError())
        error = writer.Commit();
    // Failures of the reader during the copy also end here, so their error carries the commit
    // file's path besides the list's.
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write commit file %s", strCommitFile.c_str());
    return CZuError::Success();
}
