// Content files, change detection against the previous scan and the subclient status file.
#include "Scan/CSubclientContent.h"

#include <algorithm>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/EvEvent.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CScanViewLine.h"
#include "Scan/CWorkFileDamage.h"

namespace
{
const char* const kIncludeMarker = "<INCLUDE>";
// Content files and scan view files are lists of paths; anything larger is cut there.
const size_t kMaxListFileBytes = 256u << 20;

// Splits text into lines at line feeds.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// The first position where the sorted lists differ; false when they are equal.
bool FirstMismatch(const std::list<std::string>& previous, const std::list<std::string>& current,
                   std::string& previousEntry, std::string& currentEntry)
{
    std::vector<std::string> a(previous.begin(), previous.end()), b(current.begin(), current.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
        {
            previousEntry = a[i];
            currentEntry = b[i];
            return true;
        }
    return false;
}

// A content file that cannot be used leaves its entries out of the job: the job is told.
void ReportUnusableContentFile(const std::string& path)
{
    ISendEventInterfacePtr ptrSink = ISendEventInterface::GetInstance();
    if (!ptrSink)
    {
        LOG(-1, "No event sink: unusable content file [%s] not reported as an event", path.c_str());
        return;
    }
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kContentFileUnusable);
    event << path;
    ptrSink->SendMajorEvent(event, EvEvent::getJobId(), 0);
}
} // namespace

bool CSubclientContent::IsValidLoadType(int loadType)
{
    return loadType >= 1 && loadType <= 4;
}

std::string CSubclientContent::LoadTypeToString(int loadType)
{
    switch (loadType)
    {
    case 1: return "content";
    case 2: return "filter";
    case 3: return "exception";
    case 4: return "criteria content";
    }
    return "invalid";
}

CZuError CSubclientContent::LoadContentFile(const std::string& entry, bool& bIsContentFile, int loadType)
{
    bIsContentFile = false;
    if (!m_bLoadContentFile || entry.empty() || !IsValidLoadType(loadType))
        return CZuError::Success();
    const std::string marker = entry[0] == '/' ? std::string("/") + kIncludeMarker : std::string(kIncludeMarker);
    if (entry.size() <= marker.size() || FXString::CompareLeftNoCase(entry, marker) != 0)
        return CZuError::Success();
    std::string path(entry);
    FXString::RemoveLeftNoCase(path, marker);
    bIsContentFile = true;

    // Without its filters the job would take what they leave out: where that is not allowed the
    // load stops.
    const bool bRequired = m_bFilterFilesRequired && loadType == 2;
    auto unusable = [&](const CZuError& cause) {
        ReportUnusableContentFile(path);
        if (!bRequired)
            return CZuError::Success();
        CZuError error = cause;
        return error.Push(FXLOC, "The filter file [%s] cannot be used; without its filters the job would select what "
                                 "they leave out",
                          path.c_str());
    };
    bool bRegular = false;
    CZuError exists;
    {
        // Looked at as root, as it is read (FXFile): in an impersonated scan the file is the
        // agent's (a list the job wrote in its results folder) or the subclient's, never the
        // user's to hide.
        CRootFileAccess rootAccess;
        exists = FXPath::DoesPathExist(path, bRegular);
    }
    if (exists.IsError())
    {
        LOG(-1, "ContentFile %s does not exist, error=%s", path.c_str(), exists.AsString().c_str());
        return unusable(exists);
    }
    if (!bRegular)
    {
        LOG(-1, "ContentFile %s is not a regular file.", path.c_str());
        return unusable(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is not a regular file", path.c_str()));
    }
    LOG(0, "Detected content file %s, loadType=[%s]", path.c_str(), LoadTypeToString(loadType).c_str());
    std::string text;
    CZuError readError = FXFile::ReadWholeFile(path, text, kMaxListFileBytes);
    if (readError.IsError())
    {
        LOG(-1, "Failed to open content file [%s]: %s", path.c_str(), readError.AsString(eErrorOutputText).c_str());
        return unusable(readError);
    }
    ParseContentFileText(text, loadType);
    return CZuError::Success();
}

void CSubclientContent::ParseContentFileText(const std::string& text, int loadType)
{
    for (std::string line : Lines(text))
    {
        FXString::TrimRight(line, "\t\r\n");
        FXString::TrimWhiteSpace(line);
        if (line.empty())
            continue;
        CZuError error;
        const char* failure = "";
        switch (loadType)
        {
        case 1:
            error = ParseScanContent(line);
            failure = "ParseScanContent failed, Item=%s, error=%s";
            break;
        case 2:
            error = ParseFilters(line);
            failure = "ParseFilterContent failed, Item=%s, error=%s";
            break;
        case 3:
            error = ParseFilterExceptions(line);
            failure = "ParseExceptionContent failed, Item=%s, error=%s";
            break;
        default:
            error = ParseCriteriaContent(line);
            failure = "ParseCriteriaContent failed, Item=%s, error=%s";
            break;
        }
        if (error.IsError())
            LOG(-1, failure, line.c_str(), error.AsString().c_str());
    }
}

CZuError CSubclientContent::SaveSubclientStatus(const std::string& strFilePath)
{
    CZuError error = m_ptrPrivate->SaveSubclientStatus(strFilePath);
    if (error.IsError())
        error.Push(FXLOC);
    return error;
}

CZuError CSubclientContent::HasSubclientContentChanged(const std::string& strScanViewFile, bool& bChanged)
{
    static const char kWhat[] = "scan view";
    bChanged = false;
    std::string text;
    CZuError readError = FXFile::ReadWholeFile(strScanViewFile, text, kMaxListFileBytes);
    if (FXErrorUtil::IsWin32(readError, FXWin32::kFileNotFound))
    {
        // No earlier view (the subclient's first job with this engine): nothing to compare with.
        LOG(-1, "Failed to open content file [%s]", strScanViewFile.c_str());
        return CZuError::Success();
    }
    // A view that cannot be read or does not read as written is never taken for "unchanged":
    // a content change it hid would leave new content without its true-up.
    if (readError.IsError())
        return CWorkFileDamage::WithPendingCause(
            CWorkFileDamage::Damaged(FXLOC, kWhat, strScanViewFile, 0,
                                     "it cannot be read (" + readError.AsString(eErrorOutputText) + ")"),
            strScanViewFile);
    // A view cut short is not used in part. A line this reader does not know is passed over:
    // that can only make the earlier lists differ from the current ones (a change, so a true-up
    // runs), never hide a change.
    if (!text.empty() && text.back() != '\n')
        return CWorkFileDamage::WithPendingCause(
            CWorkFileDamage::Damaged(FXLOC, kWhat, strScanViewFile, Lines(text).size(),
                                     "the last line has no line feed (the view was cut short)"),
            strScanViewFile);
    std::list<std::string> content, filters, exceptions;
    for (const std::string& line : Lines(text))
    {
        std::string section, kind, entry;
        if (!CScanViewLine::Parse(line, section, kind, entry))
            continue;
        if (FXString::MatchesNoCase(section, "ClientContent"))
        {
            if (kind == "F")
                content.push_back(entry);
            else
                LOG(1, "Unprocessed ClientContent line: %s", line.c_str());
        }
        else if (FXString::MatchesNoCase(section, "ClientFilters"))
        {
            if (kind == "F")
                filters.push_back(entry);
            else if (kind == "E")
                exceptions.push_back(entry);
            else
                LOG(3, "Unprocessed ClientFilters line: %s", line.c_str());
        }
    }
    const CScanContentConfiguration& config = *m_ptrConfiguration;
    if (content.size() != config.ScanContent.size() || filters.size() != config.Filters.size() ||
        exceptions.size() != config.FilterExceptions.size())
    {
        bChanged = true;
        return CZuError::Success();
    }
    struct Pair
    {
        const std::list<std::string>& previous;
        const std::list<std::string>& current;
        const char* message;
    };
    const Pair pairs[] = {{content, config.ScanContent, "Content Mismatch. Previous [%s] Current [%s]"},
                          {filters, config.Filters, "Filter Mismatch. Previous [%s] Current [%s]"},
                          {exceptions, config.FilterExceptions, "Filter Exception Mismatch. Previous [%s] Current [%s]"}};
    for (const Pair& pair : pairs)
    {
        std::string previousEntry, currentEntry;
        if (FirstMismatch(pair.previous, pair.current, previousEntry, currentEntry))
        {
            LOG(2, pair.message, previousEntry.c_str(), currentEntry.c_str());
            bChanged = true;
            return CZuError::Success();
        }
    }
    return CZuError::Success();
}
