#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// The commit-job library: builds the commit collect file of an earlier job whose items this job
// must back up too. Stand-in: the earlier job's items come from the index, which this platform
// does not have, so the list is placed beforehand (by a test or by hand) as
// "<agent home>/Server/commitjobs/<commit job id>.txt" in the commit-file line form (encoded
// paths, "??d"/"??D" deleted entries, "%EXTENT%" and "%CONTAINER%" entries with an empty flags
// text, hard-link records). CreateCommitFile copies it to "CommitJobCollect_<commit job id>.qdf"
// in the subclient folder (a name outside every removal pattern of the work-file factories,
// because the file is made before the previous run's work files are removed), through a
// temporary name; without a list the commit file cannot be made (Win32 2).
class ScanCommitJobs
{
public:
    ScanCommitJobs(const std::string& strHostName, int64_t llJobId, int64_t llLastFullJobId, int64_t llLastIncrJobId,
                   int64_t llCommitJobId, int64_t llCommitJobBackupLevel, const std::string& strSubclientFolder,
                   int nDirChangeMethod, const std::string& strDirChangeFile, bool bAfterSynthFull);
    virtual ~ScanCommitJobs();

    void SetExtentBackup(bool bExtent) { m_bExtentBackup = bExtent; }
    void SetExtentContainerCollectFormDBPath(const std::string& strPath) { m_strContainerCollect = strPath; }
    CZuError CreateCommitFile();
    std::string GetCommitFileName() const;

    static std::string FileNameFor(int64_t llCommitJobId);
    // Where the list of a commit job is placed.
    static std::string CommitListPath(int64_t llCommitJobId);

private:
    std::string m_strHostName;
    int64_t m_llJobId;
    int64_t m_llLastFullJobId;
    int64_t m_llLastIncrJobId;
    int64_t m_llCommitJobId;
    int64_t m_llCommitJobBackupLevel;
    std::string m_strSubclientFolder;
    int m_nDirChangeMethod;
    std::string m_strDirChangeFile;
    bool m_bAfterSynthFull;
    bool m_bExtentBackup;
    std::string m_strContainerCollect;
};
