// Parsing of configured entries into the configuration's path lists (Unix).
#include "Scan/Unix/CSubclientContentUnix.h"

#include <sys/stat.h>

#include <new>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/Content/CContentPreprocessor.h"
#include "Platform/Content/CacheDBMgr.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Scan/CSubclientContent.h"

namespace
{
// Turns configured text entries into the path lists of the scan configuration. An entry is
// trimmed, stripped of its wildcard marker and brought into canonical form; depending on its kind
// it is then anchored, widened and passed through the legacy translation, which can yield several
// paths. The order matters, because each step relies on the form the one before it leaves. Empty
// entries are dropped with success, while an entry without a canonical form gives an error. Filter
// groups are only collected here, for the status file.
const char* const kWildcardMarker = CCanonicalPath::kWildcardMarker;
// Includes the tab but not the space, so an entry that ends in a space keeps it as part of the
// path.
const char* const kLineEnd = "\t\r\n";
const char* const kAnchor = "/**/";

// Tells an override of LoadAndExpandWKFItem which parser the entry came from, and so which list it
// belongs to.
enum EWkfKind
{
    eWkfScanContent = 1,
    eWkfFilter = 2,
    eWkfFilterException = 3
};

// "/*" at the end becomes "/**" for instances of base version 1 to 10.
bool Widen(std::string& path, int baseVersion)
{
    if (baseVersion < 1 || baseVersion > 10 || !FXString::MatchRight(path, "/*"))
        return false;
    path += "*";
    return true;
}

// Removes the wildcard marker when it ends an entry of at least six characters.
bool RemoveTrailingMarkerOfLongEntry(std::string& path)
{
    return path.size() >= 6 && FXString::RemoveRight(path, kWildcardMarker);
}

// An absolute path at which something exists now (a link is not followed).
bool NamesExistingPath(const std::string& path)
{
    struct stat status;
    // The check for a leading "/" keeps relative text from being looked up in the current
    // directory. As lstat does not follow links, a link with a missing target still counts as
    // existing.
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &status) == 0;
}

// A user moniker path: "%...%", or "/%...%" (content also takes a leading backslash).
bool IsUserMonikerPath(const std::string& path, bool allowBackslash)
{
    // The shortest accepted forms have four characters, such as "/%a%" or "%ab%"; "%a%" is
    // refused. The size check also makes the access to path[1] below valid.
    if (path.size() < 4 || path.back() != '%')
        return false;
    if (path[0] == '%')
        return true;
    return (path[0] == '/' || (allowBackslash && path[0] == '\\')) && path[1] == '%';
}
} // namespace

// Appends to translated without clearing it, so a caller starts with an empty list unless it wants
// to collect several results. A preprocessor is built for each call, so no profiles carry over
// from one call to the next.
CZuError CSubclientContentUnix::TranslateLegacy(const std::string& clientName, const std::list<std::string>* profiles, const std::string& path,
                   std::list<std::string>& translated)
{
    CContentPreprocessor preprocessor(clientName);
    if (profiles)
        preprocessor.SetProfilesToBackup(*profiles);
    CContentItemPtr item(new (std::nothrow) CContentItem());
    if (!item)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    item->SetContent(path);
    std::list<CContentItemPtr> items;
    CZuError error = preprocessor.TranslateLegacyContent(item, items);
    if (error.IsError())
        return error.Push(FXLOC);
    // Null items in the result are skipped, so the number of paths can be smaller than the number
    // of items.
    for (const CContentItemPtr& translatedItem : items)
        if (translatedItem)
            translated.push_back(translatedItem->GetContent());
    return CZuError::Success();
}

bool CSubclientContentUnix::LegacyTranslationRequired(const std::string& path)
{
    const char first = path[0];
    return first != '/' && first != '%' && first != '<';
}

// The wildcard decision is made early on the raw text and kept in bWildcard, because the marker is
// taken off for the canonical form and the translation and put back on each resulting path.
CZuError CSubclientContentUnix::ParseScanContent(const std::string& entry)
{
    QDDebugFunction trace(3, __PRETTY_FUNCTION__);
    CSubclientContent* pContent = GetSubclientContent();
    std::list<std::string>& target = pContent->GetConfiguration()->ScanContent;

    std::string path(entry);
    FXString::TrimRight(path, kLineEnd);
    if (path.empty())
        return CZuError::Success();
    // A single leading backslash is dropped, while a pair, which starts a UNC path, is kept.
    // "\%x%" becomes "%x%".
    if (path.size() >= 2 && path[0] == '\\' && path[1] != '\\')
        path.erase(0, 1);
    // "UNC-NT_host" becomes "\\host". This comes before the later steps so that they see only the
    // UNC spelling.
    FXString::ReplaceLeft(path, "UNC-NT_", "\\\\");
    if (IsWKFItem(path))
        return LoadAndExpandWKFItem(path, eWkfScanContent);
    LOG(5, "scan path [%s]", path.c_str());

    // Pattern characters in an unmarked entry that names an existing path are part of its names
    // ("/data/Photos [2019]", "/data/a[..]b"): the content is that path, not a pattern.
    const bool bMarked = path.find(kWildcardMarker) != std::string::npos;
    // The disk is looked at only for an unmarked entry with pattern characters, and the answer is
    // the state at load time: the same entry can be a plain path on one run and a pattern on the
    // next.
    const bool bWildcard = bMarked || (CFilterTerm::IsWildcardItem(path) && !NamesExistingPath(path));
    if (bWildcard)
        FXString::RemoveRight(path, kWildcardMarker);
    // Content is scanned by its canonical path; an entry without one is not scanned.
    CZuError error = CCanonicalPath::Canonicalise(path, CCanonicalPath::eContentForm);
    if (error.IsError())
        return error.Push(FXLOC, "Content [%s] is not scanned", entry.c_str());
    if (bWildcard)
    {
        if (path.size() >= 2 && LegacyTranslationRequired(path))
        {
            path.insert(0, kAnchor);
            LOG(2, "No delimiter in scan path, changing it to %s", path.c_str());
        }
        // Applies to wildcard content only. In a plain path a "*" at the end belongs to a file
        // name, and widening it would name something else.
        if (Widen(path, pContent->GetInstanceBaseVersion()))
            LOG(0, "translated path [%s]", path.c_str());
    }

    std::list<std::string> translated;
    // Content is the one kind of entry for which the list of profiles is handed to the
    // translation.
    error = TranslateLegacy(pContent->GetClientName(), &pContent->GetListOfProfilesToBackup(), path, translated);
    if (error.IsError())
        return error.Push(FXLOC);

    // Iterates by value because the marker is appended to the path inside the loop.
    for (std::string translatedPath : translated)
    {
        if (bWildcard)
            translatedPath += kWildcardMarker;
        LOG(5, "translated path [%s]", translatedPath.c_str());
        // Ends the handling of this entry at once: paths translated before the moniker stay in the
        // list, those after it are not added. The flag on the content object tells the rest of the
        // program that a cache database backup was chosen.
        if (CacheDBMgr::IsCacheDBMoniker(translatedPath))
        {
            pContent->SetCacheDBBackup(true);
            LOG(0, "Detected Cache DB moniker path [%s], SKIP processing all further Contents", translatedPath.c_str());
            target.push_back(translatedPath);
            return CZuError::Success();
        }
        // Stays false for an ordinary path and for a moniker the folder object does not know; both
        // are then added as written. An accepted moniker is replaced by its expansions, and adds
        // nothing if there are none.
        bool bAccepted = false;
        if (IsUserMonikerPath(translatedPath, true))
        {
            LOG(2, "Detected moniker path [%s]", translatedPath.c_str());
            // The folder object is created for the first moniker and kept on the content object,
            // so later content entries share it.
            std::shared_ptr<WellKnownFolderImpl> ptrWkf = pContent->GetWellKnownFolderImpl();
            if (!ptrWkf)
            {
                ptrWkf.reset(new (std::nothrow) WellKnownFolderImpl());
                if (!ptrWkf)
                    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
                pContent->SetWellKnownFolderImpl(ptrWkf);
            }
            // Set again for each moniker, since the shared object may have been created earlier
            // with another list.
            ptrWkf->SetListOfProfilesToBackup(pContent->GetListOfProfilesToBackup());
            bAccepted = ptrWkf->IsWellKnownFolderMoniker(translatedPath);
            std::vector<std::string> expanded;
            if (bAccepted && ptrWkf->ExpandWellKnownFolders(expanded))
                for (const std::string& expandedPath : expanded)
                {
                    LOG(2, "Expanded path [%s]", expandedPath.c_str());
                    target.push_back(expandedPath);
                }
        }
        if (!bAccepted)
        {
            LOG(2, "Adding (ScanContent): %s", translatedPath.c_str());
            target.push_back(translatedPath);
        }
    }
    return CZuError::Success();
}

// Differs from ParseScanContent in that the marker is not put back on the result and no anchor is
// added. Monikers are not expanded either.
CZuError CSubclientContentUnix::ParseScanContentExceptions(const std::string& entry)
{
    CSubclientContent* pContent = GetSubclientContent();
    std::string path(entry);
    FXString::TrimRight(path, kLineEnd);
    // An empty exception would except everything below the content; it is dropped.
    if (path.empty())
        return CZuError::Success();
    FXString::ReplaceLeft(path, "UNC-NT_", "\\\\");
    // Must be determined before the marker is removed, because both the default-subclient check
    // and the widening depend on it. Only a marker at the end counts here, whereas content accepts
    // one anywhere.
    const bool bMarked = path.size() >= 6 && FXString::MatchRight(path, kWildcardMarker);
    // Only the default subclient takes wildcard exceptions; for the others the entry is dropped
    // with success.
    if (bMarked && !pContent->IsDefaultSC())
    {
        LOG(3, "wild-card content (%s) of another Subclient is not filtered by non-default subclient", path.c_str());
        return CZuError::Success();
    }
    if (bMarked)
        RemoveTrailingMarkerOfLongEntry(path);
    CZuError error = CCanonicalPath::Canonicalise(path, CCanonicalPath::eFilterForm);
    if (error.IsError())
    {
        // The refused entry is reported to the content object in its original spelling, and the
        // error is returned as well, so the caller still sees the failure.
        pContent->RefuseSelectionEntry("content exception", entry, error);
        return error.Push(FXLOC);
    }
    if (bMarked && Widen(path, pContent->GetInstanceBaseVersion()))
        LOG(0, "translated (ScanPrune) [%s]", path.c_str());
    std::list<std::string> translated;
    error = TranslateLegacy(pContent->GetClientName(), nullptr, path, translated);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& translatedPath : translated)
    {
        LOG(2, "Added content exception (ScanPrune): %s", translatedPath.c_str());
        pContent->GetConfiguration()->ScanContentExceptions.push_back(translatedPath);
    }
    return CZuError::Success();
}

// The shortest path through these steps: the marker is removed for good, and neither anchor nor
// widening is applied. A missing canonical form is returned as an error without a call to
// RefuseSelectionEntry.
CZuError CSubclientContentUnix::ParseNewContent(const std::string& entry)
{
    CSubclientContent* pContent = GetSubclientContent();
    std::string path(entry);
    FXString::TrimRight(path, kLineEnd);
    if (path.empty())
        return CZuError::Success();
    FXString::ReplaceLeft(path, "UNC-NT_", "\\\\");
    RemoveTrailingMarkerOfLongEntry(path);
    CZuError error = CCanonicalPath::Canonicalise(path, CCanonicalPath::eContentForm);
    if (error.IsError())
        return error.Push(FXLOC, "New content [%s] cannot be used", entry.c_str());
    std::list<std::string> translated;
    // The translation runs under a fixed client name instead of that of the content object, so
    // NewContent does not depend on the client being scanned.
    error = TranslateLegacy("dummy", nullptr, path, translated);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& translatedPath : translated)
    {
        LOG(2, "Adding (NewContent): %s", translatedPath.c_str());
        pContent->GetConfiguration()->NewContent.push_back(translatedPath);
    }
    return CZuError::Success();
}

namespace
{
// The log texts of one filter kind.
struct FilterKindTexts
{
    // These texts are handed to LOG as format strings with one string argument, so each must keep
    // exactly one %s.
    const char* parsing;
    const char* anchored;
    const char* translated;
};
const FilterKindTexts kFilterTexts = {"parsing filter [%s]", "No delimiter in filter, changing it to  %s",
                                      "translated filter [%s]"};
const FilterKindTexts kFilterExceptionTexts = {"parsing filter exception [%s]",
                                               "No delimiter in filter exception, changing it to %s",
                                               "translated filter exception [%s]"};
}  // namespace

CZuError CSubclientContentUnix::ParseFilters(const std::string& entry)
{
    return ParseFilterEntry(entry, false);
}

CZuError CSubclientContentUnix::ParseFilterExceptions(const std::string& entry)
{
    return ParseFilterEntry(entry, true);
}

// Shared by both filter kinds so that a filter and its exception are prepared alike. If the steps
// differed, an exception could fail to match the filter it is meant to lift.
CZuError CSubclientContentUnix::ParseFilterEntry(const std::string& entry, bool bException)
{
    const FilterKindTexts& texts = bException ? kFilterExceptionTexts : kFilterTexts;
    LOG(0, texts.parsing, entry.c_str());
    // The raw entry is tested here, before trimming, whereas ParseScanContent tests the trimmed
    // path. An override of IsWKFItem has to cope with line ends in this case.
    if (IsWKFItem(entry))
        return LoadAndExpandWKFItem(entry, bException ? eWkfFilterException : eWkfFilter);
    std::string path(entry);
    if (!PrepareFilter(path))
        return CZuError::Success();
    CZuError error = CCanonicalPath::Canonicalise(path, CCanonicalPath::eFilterForm);
    if (error.IsError())
    {
        GetSubclientContent()->RefuseSelectionEntry(bException ? "filter exception" : "filter", entry, error);
        return error.Push(FXLOC);
    }
    if (LegacyTranslationRequired(path))
    {
        path.insert(0, kAnchor);
        LOG(0, texts.anchored, path.c_str());
    }
    if (CFilterTerm::IsWildcardItem(path) && Widen(path, GetSubclientContent()->GetInstanceBaseVersion()))
        LOG(0, texts.translated, path.c_str());
    return AddFilterPaths(path, bException);
}

bool CSubclientContentUnix::PrepareFilter(std::string& path)
{
    // Line ends would keep a filter from ever matching, and an empty filter could be read as
    // "everything": both are dropped here.
    FXString::TrimRight(path, kLineEnd);
    // The marker is found only at the very end, so the line ends must be gone first. There is no
    // minimum length as for content exceptions: an entry made of the marker alone becomes empty
    // and is dropped.
    FXString::RemoveRight(path, kWildcardMarker);
    return !path.empty();
}

CZuError CSubclientContentUnix::AddFilterPaths(const std::string& path, bool bException)
{
    CSubclientContent* pContent = GetSubclientContent();
    // The flag selects the list once, and everything below, expansions included, goes to that
    // list.
    std::list<std::string>& target =
        bException ? pContent->GetConfiguration()->FilterExceptions : pContent->GetConfiguration()->Filters;
    std::list<std::string> translated;
    CZuError error = TranslateLegacy(pContent->GetClientName(), nullptr, path, translated);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& translatedPath : translated)
    {
        bool bAccepted = false;
        // A leading backslash is not accepted for filters, so "\%x%" is added as an ordinary path.
        if (IsUserMonikerPath(translatedPath, false))
        {
            LOG(2, "Detected moniker path [%s]", translatedPath.c_str());
            // Each moniker gets a folder object of its own, so filters neither use nor alter the
            // one shared by the content entries.
            std::unique_ptr<WellKnownFolderImpl> ptrWkf(new (std::nothrow) WellKnownFolderImpl());
            if (!ptrWkf)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
            ptrWkf->SetListOfProfilesToBackup(pContent->GetListOfProfilesToBackup());
            bAccepted = ptrWkf->IsWellKnownFolderMoniker(translatedPath);
            std::vector<std::string> expanded;
            if (ptrWkf->ExpandWellKnownFolders(expanded))
                for (const std::string& expandedPath : expanded)
                {
                    LOG(2, bException ? "Adding Expanded filter exception: %s" : "Adding Expanded filter: %s",
                        expandedPath.c_str());
                    target.push_back(expandedPath);
                }
        }
        // As with content, a moniker that is not recognised is kept as written, so the filter is
        // not lost.
        if (!bAccepted)
        {
            target.push_back(translatedPath);
            LOG(2, bException ? "Adding translated filter exception: %s" : "Adding translated filter: %s",
                translatedPath.c_str());
        }
    }
    return CZuError::Success();
}

CZuError CSubclientContentUnix::ParseSystemFilters(const std::string& entry)
{
    return ParseSystemFilterEntry(entry, false);
}

CZuError CSubclientContentUnix::ParseSystemFilterExceptions(const std::string& entry)
{
    return ParseSystemFilterEntry(entry, true);
}

CZuError CSubclientContentUnix::ParseSystemFilterEntry(const std::string& entry, bool bException)
{
    // Prepared and compared with the canonical paths the scan walks as the subclient's own filters
    // are: one written "//data/x" or "/data/./x" holds all the same; an empty one is dropped.
    std::string path(entry);
    if (!PrepareFilter(path))
        return CZuError::Success();
    CZuError error = CCanonicalPath::Canonicalise(path, CCanonicalPath::eFilterForm);
    if (error.IsError())
    {
        GetSubclientContent()->RefuseSelectionEntry(bException ? "system filter exception" : "system filter", entry, error);
        return error.Push(FXLOC);
    }
    // The canonical path is stored directly. System filters get no anchor, no widening and no
    // legacy translation, so an entry must already be written in the form the scan expects.
    CScanContentConfigurationPtr ptrConfiguration = GetSubclientContent()->GetConfiguration();
    (bException ? ptrConfiguration->SystemFiltersExceptions : ptrConfiguration->SystemFilters).push_back(path);
    return CZuError::Success();
}

// There is nothing to prepare, because TranslateLegacy builds a preprocessor whenever it needs
// one.
CZuError CSubclientContentUnix::GetContentPreprocessor()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group)
{
    // Groups are kept as copies in order of arrival, duplicates included, until
    // ClearFilterContentList is called. SaveSubclientStatus writes whatever is held at that
    // moment.
    m_listFilterContentGroups.push_back(group);
    return CZuError::Success();
}

void CSubclientContentUnix::ClearFilterContentList()
{
    // Needed before a new load on the same object, or the status file would list the earlier
    // groups again.
    m_listFilterContentGroups.clear();
}

bool CSubclientContentUnix::IsWKFItem(const std::string&)
{
    // With this answer the parsers go on to the normal path handling. A derived class that returns
    // true takes over the entry completely, since the parsers then return the result of
    // LoadAndExpandWKFItem.
    return false;
}

// Adds nothing to the lists and reports success. A class that overrides IsWKFItem must therefore
// override this as well, or the entries it claims would disappear without an error.
CZuError CSubclientContentUnix::LoadAndExpandWKFItem(const std::string& entry, int)
{
    std::string item(entry);
    if (!item.empty())
        IsWKFItem(item);
    return CZuError::Success();
}
