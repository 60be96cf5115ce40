// CScanJobAnalytics: the failure lists ("Failures.qdf" from the index side's lists and the
// scan's failures) and the state of the index transmitter.
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/auto_handle.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobAnalytics.h"

namespace
{
// Both names are looked up in the subclient's result folder by AppendSolrFailuresToFailures.
const char* const kScanSideFailures = "SolrScanFailures.qdf";
const char* const kBackupSideFailures = "SolrBackupFailures.qdf";

bool StartsWithNoCase(const std::string& strText, const char* pszPrefix)
{
    const size_t length = strlen(pszPrefix);
    return strText.size() >= length && strncasecmp(strText.c_str(), pszPrefix, length) == 0;
}

// Writes one line and its line feed whole.
CZuError WriteLine(int fd, const std::string& strList, const std::string& strLine)
{
    const std::string strOut = strLine + "\n";
    size_t done = 0;
    // write may take fewer bytes than asked: if 4 of 10 go out, done becomes 4 and the next round
    // writes the other 6. A call interrupted by a signal is simply repeated.
    while (done < strOut.size())
    {
        const ssize_t written = ::write(fd, strOut.data() + done, strOut.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as a failure as well, since retrying it could loop forever. It sets
        // no errno, so EIO is reported in its place.
        if (written <= 0)
        {
            // errno is saved first because the logging below may change it.
            const int nErrNo = written < 0 ? errno : EIO;
            LOG(-1, "Failed to write to file[%s], error code[%lu]", strList.c_str(), (unsigned long)nErrNo);
            return FXErrorUtil::ErrorErrNo(FXLOC, nErrNo, "Failed to write to file[%s]", strList.c_str());
        }
        done += size_t(written);
    }
    return CZuError::Success();
}

CZuError OpenList(const std::string& strList, auto_handle& fd)
{
    // The list is opened for appending because two steps write to it, CopyScanFailuresToFailures
    // and AppendSolrFailuresToFailures, and neither may wipe the other's lines.
    CZuError error = FXFile::OpenForAppend(strList, fd);
    if (error.IsError())
    {
        LOG(-1, "Failed to open output file '%s', error=%s", strList.c_str(), error.AsString().c_str());
        return error.Push(FXLOC, "Failed to open output file '%s'", strList.c_str());
    }
    return CZuError::Success();
}
}  // namespace

// Turns one line of the scan's failure list into "path:code". For example, "File", a tab and
// "/data/a.txt:13#Permission denied" first lose the word "File", then the tab, then everything
// from the "#", which leaves "/data/a.txt:13".
std::string CScanJobAnalytics::ConvertScanFailureLine(const std::string& strLine)
{
    // A line that starts with a tab yields an empty string, which the caller takes as "write
    // nothing".
    if (!strLine.empty() && strLine[0] == '\t')
        return std::string();
    std::string strOut = strLine;
    CFileLineReader::CutLineBreak(strOut);
    if (StartsWithNoCase(strOut, "folder"))
        strOut.erase(0, 6);
    if (StartsWithNoCase(strOut, "file"))
        strOut.erase(0, 4);
    // When only blanks are left, find_first_not_of gives npos and the whole text is erased, so
    // such a line is dropped as well.
    strOut.erase(0, strOut.find_first_not_of(" \t") == std::string::npos ? strOut.size() : strOut.find_first_not_of(" \t"));
    // "Failures.qdf" holds the path and the code only: an error text after the code goes.
    const size_t colon = strOut.rfind(':');
    // The search for "#" starts at the last colon, so a "#" inside the path survives:
    // "/a#1/b:5#text" becomes "/a#1/b:5". A line without a colon is kept whole.
    const size_t hash = colon == std::string::npos ? std::string::npos : strOut.find('#', colon);
    if (hash != std::string::npos)
        strOut.erase(hash);
    return strOut;
}

// Leaves the source list in place, so a second call would append the same lines again.
CZuError CScanJobAnalytics::CopyScanFailuresToFailures()
{
    if (!m_ptrFileNameFactory)
        return CZuError::Success();
    const std::string strSource = m_ptrFileNameFactory->ScanFailedItemsCollect();
    // A missing list means that no failures were recorded, which is a normal outcome and no error.
    if (!FXFile::DoesFileExist(strSource))
    {
        LOG(0, "There is no failed file list (%s)", strSource.c_str());
        return CZuError::Success();
    }
    CFileLineReader reader;
    // The source is opened before the target, so an unreadable source ends the call before the
    // failure list is touched.
    CZuError error = reader.Open(strSource, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open file '%s'", strSource.c_str());
    const std::string strList = m_ptrFileNameFactory->FailedItemsCollect();
    auto_handle fd;
    error = OpenList(strList, fd);
    if (error.IsError())
        return error;
    std::string strLine;
    while (reader.Next(strLine))
    {
        const std::string strOut = ConvertScanFailureLine(strLine);
        if (strOut.empty())
            continue;
        error = WriteLine(fd.get(), strList, strOut);
        if (error.IsError())
            return error;
    }
    // Next also ends the loop when a read fails. Without this test a list cut short would pass for
    // a complete one.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed to read file '%s'", strSource.c_str());
    return CZuError::Success();
}

// Moves the lines of one index-side list to the open failure list and then removes the source.
// bScanSide changes nothing but the log text. An error while reading or writing returns before the
// removal, so the source keeps all its lines.
CZuError CScanJobAnalytics::AppendIndexFailureFile(int fdList, const std::string& strList, const std::string& strSource,
                                                   bool bScanSide)
{
    CFileLineReader reader;
    CZuError error = reader.Open(strSource, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open file '%s'", strSource.c_str());
    std::string strLine;
    while (reader.Next(strLine))
    {
        // The index side may end its lines with a carriage return: the list's lines end in a
        // line feed only.
        CFileLineReader::CutLineBreak(strLine);
        if (strLine.empty())
            continue;
        error = WriteLine(fdList, strList, strLine);
        if (error.IsError())
            return error;
    }
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed to read file '%s'", strSource.c_str());
    reader.Close();
    // The lines are in the failure list by now, so the source has to go, or the next call would
    // add them again. A failed removal is just logged, because the failures themselves are
    // recorded.
    error = FXFile::RemoveFile(strSource);
    if (error.IsError() && bScanSide)
        LOG(-1, "Failed to remove solr scan failures file, fileName =%s, error=%s", strSource.c_str(),
            error.AsString().c_str());
    else if (error.IsError())
        LOG(-1, "Failed to remove solr backup failures file, fileName=%s, error=%s", strSource.c_str(),
            error.AsString().c_str());
    return CZuError::Success();
}

CZuError CScanJobAnalytics::AppendSolrFailuresToFailures()
{
    if (!m_ptrFileNameFactory)
        return CZuError::Success();
    const std::string strList = m_ptrFileNameFactory->FailedItemsCollect();
    auto_handle fd;
    // One descriptor serves both sources, so the scan side's lines come before the backup side's.
    CZuError error = OpenList(strList, fd);
    if (error.IsError())
        return error;

    std::string strScanSide = m_strResultFolderForSubclient;
    FXPath::Append(strScanSide, kScanSideFailures, 0);
    // Either file may be absent without this being an error; the absence of the scan side's is
    // logged, that of the backup side's is passed over.
    if (!FXFile::DoesFileExist(strScanSide))
        LOG(0, "There is no solr scan failure file[%s]", strScanSide.c_str());
    else
    {
        error = AppendIndexFailureFile(fd.get(), strList, strScanSide, true);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    std::string strBackupSide = m_strResultFolderForSubclient;
    FXPath::Append(strBackupSide, kBackupSideFailures, 0);
    if (FXFile::DoesFileExist(strBackupSide))
    {
        error = AppendIndexFailureFile(fd.get(), strList, strBackupSide, false);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

bool CScanJobAnalytics::IfPushDataToSolrFailed()
{
    // False without a transmitter, so the answer alone does not tell "nothing failed" from
    // "nothing was started". The two queries below treat a missing transmitter the same way, with
    // false and an empty text.
    return m_ptrTransmitter && m_ptrTransmitter->IfPushDataFailed();
}

bool CScanJobAnalytics::IsSolrTransmitterAborted()
{
    return m_ptrTransmitter && m_ptrTransmitter->IsAborted();
}

std::string CScanJobAnalytics::GetSolrFailureReason()
{
    return m_ptrTransmitter ? m_ptrTransmitter->GetFailureReason() : std::string();
}

// With no transmitter there is nothing to stop, and that is success. The pointer stays set after
// Stop, so the failure and abort queries above can still be asked afterwards.
CZuError CScanJobAnalytics::StopSolrTransmitter()
{
    if (!m_ptrTransmitter)
        return CZuError::Success();
    CZuError error = m_ptrTransmitter->Stop();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
