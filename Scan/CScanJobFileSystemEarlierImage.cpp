// The file-system job's earlier dir-change image: the one a full job takes, and how an incremental
// or differential job tells which job id it lacks, before the walk.
#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/IncrementalDirChange.h"

namespace
{
// Who the closing line of the image names; false (and why, logged) when it cannot be read.
bool ReadWriter(const std::string& strImage, int64_t& llJobId)
{
    std::string strSubclient;
    CZuError error = CPathCacheSortedFile::ReadImageWriter(strImage, llJobId, strSubclient);
    if (!error.IsError())
        return true;
    if (FXFile::DoesFileExist(strImage))
        LOG(3, "The writer of the dir-change image [%s] cannot be read: %s", strImage.c_str(),
            error.AsString(eErrorOutputText).c_str());
    return false;
}
}  // namespace

std::string CScanJobFileSystem::SubclientName() const
{
    return FXErrorUtil::Format("%u:%u", GetRealmsetId(), GetApplicationNumber());
}

std::string CScanJobFileSystem::ChooseFullJobEarlierImage(const std::string& strFull, const std::string& strIncr)
{
    int64_t llFull = 0;
    int64_t llIncr = 0;
    const bool bFull = ReadWriter(strFull, llFull);
    const bool bIncr = ReadWriter(strIncr, llIncr);
    std::string strChosen;
    if (bFull && bIncr)
        strChosen = llIncr > llFull ? strIncr : strFull;
    else if (bFull || bIncr)
        strChosen = bFull ? strFull : strIncr;
    else
    {
        // Neither tells its writer (both are set aside when loaded): the one the job ids point at.
        const std::string& strLast = m_bLastJobFull ? strFull : strIncr;
        const std::string& strOther = m_bLastJobFull ? strIncr : strFull;
        strChosen = FXFile::DoesFileExist(strLast) || !FXFile::DoesFileExist(strOther) ? strLast : strOther;
    }
    if (bFull && bIncr)
        LOG(3, "This full job takes the dir-change image [%s], which the later job wrote (job %lld, the other one "
            "job %lld)", strChosen.c_str(), (long long)std::max(llFull, llIncr), (long long)std::min(llFull, llIncr));
    else if (FXFile::DoesFileExist(strChosen == strFull ? strIncr : strFull))
        LOG(1, "The dir-change image [%s] is set aside: its closing line cannot be read. This full job takes [%s]",
            (strChosen == strFull ? strIncr : strFull).c_str(), strChosen.c_str());
    m_bPreceedingJobFull = strChosen == strFull;
    return strChosen;
}

std::string CScanJobFileSystem::TakeFullJobEarlierImage(const std::string& strImage)
{
    CZuError error = IncrementalDirChange::SetPreviousBackingFile(strImage);
    if (!error.IsError())
        return strImage;
    LOG(1,
        "The earlier dir-change image [%s] is set aside: %s. This full job collects every item and reports no "
        "deleted items against it",
        strImage.c_str(), error.AsString(eErrorOutputText).c_str());
    return std::string();
}

CZuError CScanJobFileSystem::WithOptionNamingWriter(CZuError error, const std::string& strImage,
                                                    const std::string& strFull) const
{
    int64_t llFirst = 1;
    int64_t llLast = 0;
    std::string strWhich;
    if (!IncrementalDirChange::GetEarlierImageWriters(strImage, llFirst, llLast, strWhich))
        return error;
    // The image's whole check made the refusal; its closing line alone tells the writer.
    int64_t llWriter = 0;
    std::string strSubclient;
    const bool bKnown =
        !CPathCacheSortedFile::ReadImageWriter(strImage, llWriter, strSubclient).IsError() && llWriter > 0;
    if (!bKnown)
    {
        // Refused for its damage while a job is named: no option helps.
        if (llFirst <= llLast)
            return error;
        return error.Push(FXLOC, "This job names no earlier job: give it -lf <the last full job's id> (or run a full job)");
    }
    // Refused for another cause than its writer.
    if ((llWriter >= llFirst && llWriter <= llLast) || (!strSubclient.empty() && strSubclient != SubclientName()))
        return error;
    return WithOptionNamingWriter(error, llWriter, strImage == strFull);
}

CZuError CScanJobFileSystem::WithOptionNamingWriter(CZuError error, int64_t llWriter, bool bFull)
{
    return error.Push(FXLOC, "When job %lld is the last %s job, give this job -%s %lld (or run a full job)", (long long)llWriter,
                      bFull ? "full" : "incremental", bFull ? "lf" : "li", (long long)llWriter);
}

CZuError CScanJobFileSystem::CheckPreviousJobImageWriter(const std::string& strImage, const std::string& strFull) const
{
    int64_t llFirst = 1;
    int64_t llLast = 0;
    std::string strWhich;
    int64_t llWriter = 0;
    std::string strSubclient;
    // An image whose closing line cannot be read is refused by the comparison, which checks it
    // whole.
    if (!IncrementalDirChange::GetEarlierImageWriters(strImage, llFirst, llLast, strWhich) ||
        CPathCacheSortedFile::ReadImageWriter(strImage, llWriter, strSubclient).IsError() ||
        (llWriter >= llFirst && llWriter <= llLast))
        return CZuError::Success();
    CZuError error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                             "The dir-change image [%s], which this job compares with after its "
                                             "walk, was written by job %lld, not by %s",
                                             strImage.c_str(), (long long)llWriter, strWhich.c_str());
    return WithOptionNamingWriter(error, strImage, strFull);
}
