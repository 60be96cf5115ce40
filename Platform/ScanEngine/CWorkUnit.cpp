/*
 * Collects what one work unit takes in and leaves out, and keeps the errors met while scanning it.
 * Roots are first declared whole or narrowed by patterns; FinishContentPatterns then turns the
 * narrowed ones into a filter set, and later changes to the roots reach that set only through
 * another call. Other exclusions go straight into the three sets made in the constructor. Errors
 * are stored under one mutex beside an atomic flag, and GetScanResult combines flag and cause into
 * the unit's answer.
 */
#include "Platform/ScanEngine/CWorkUnit.h"

#include <algorithm>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFilterTerm.h"

CWorkUnit::CWorkUnit(const std::string& strName)
    : m_strName(strName),
      m_ptrBag(std::make_shared<CBag>()),
      m_ptrScanContent(std::make_shared<CFilterSet>()),
      m_ptrFilters(std::make_shared<CFilterSet>()),
      m_ptrSystemFilters(std::make_shared<CFilterSet>()),
      m_bScanError(false)
{
    // Content exceptions, filters and system filters leave paths out: an entry that reads as a
    // pattern leaves the folder of its exact name out too.
    m_ptrScanContent->SetFiltersNameLiteralPathsToo();
    m_ptrFilters->SetFiltersNameLiteralPathsToo();
    m_ptrSystemFilters->SetFiltersNameLiteralPathsToo();
}

CWorkUnit::~CWorkUnit() {}

void CWorkUnit::SetUseInsensitiveFilterForWildCard(bool bInsensitive)
{
    // False changes nothing: once on, the option stays on for the unit.
    if (!bInsensitive)
        return;
    m_ptrScanContent->SetUseInsensitiveFilterForWildCard();
    m_ptrFilters->SetUseInsensitiveFilterForWildCard();
    m_ptrSystemFilters->SetUseInsensitiveFilterForWildCard();
    // Kept for FinishContentPatterns, which makes a new set on each call; a set that exists
    // already is switched over here.
    m_bInsensitiveWildcards = true;
    if (m_ptrContentPatterns)
        m_ptrContentPatterns->SetUseInsensitiveFilterForWildCard();
}

void CWorkUnit::SetWholeRoot(const std::string& strRoot)
{
    m_wholeRoots.insert(strRoot);
    // Whole wins in either order: patterns added before are dropped here, later ones are turned
    // away by AddContentPattern.
    m_patternRoots.erase(strRoot);
}

bool CWorkUnit::IsWholeRoot(const std::string& strRoot) const { return m_wholeRoots.count(strRoot) != 0; }

void CWorkUnit::AddContentPattern(const std::string& strRoot, const std::string& strPattern)
{
    if (IsWholeRoot(strRoot))
        return;
    // The lookup creates the root's entry, and an entry marks the root as narrowed, so whole roots
    // must have returned above.
    std::list<std::string>& patterns = m_patternRoots[strRoot];
    if (std::find(patterns.begin(), patterns.end(), strPattern) == patterns.end())
        patterns.push_back(strPattern);
}

CZuError CWorkUnit::FinishContentPatterns()
{
    // Dropped first, so that with no narrowed root, or after a failure below, no set from an
    // earlier call stays in use.
    m_ptrContentPatterns.reset();
    if (m_patternRoots.empty())
        return CZuError::Success();
    auto ptrSet = std::make_shared<CFilterSet>();
    if (m_bInsensitiveWildcards)
        ptrSet->SetUseInsensitiveFilterForWildCard();
    for (const auto& root : m_patternRoots)
    {
        // The root and everything below it are left out (the walk takes a unit's root whatever
        // its filters say: the patterns' fixed leading folder stays content), and what a pattern
        // matches is taken back, with all below it. The root is a plain entry, compared with its
        // letter case whatever the wildcard option: its own pattern characters are escaped.
        const std::string literal =
            CFilterTerm::IsWildcardItem(root.first) ? CFilterTerm::EscapeLiteral(root.first) : root.first;
        CZuError error = ptrSet->AddFilter(literal);
        if (error.IsError())
            return error.Push(FXLOC, "Content root [%s]", root.first.c_str());
        for (const std::string& pattern : root.second)
        {
            error = ptrSet->AddException(pattern);
            if (error.IsError())
                return error.Push(FXLOC, "Content pattern [%s]", pattern.c_str());
        }
    }
    m_ptrContentPatterns = ptrSet;
    return CZuError::Success();
}

CZuError CWorkUnit::AddScanContentItem(const std::string& strPath, const FVBasePtr& ptrContext)
{
    for (const CScanPathPtr& ptrPath : m_listScanPaths)
    {
        // FinalizeWorkUnits hands the unit its own scan paths, which match here and add nothing.
        // The comparison is exact, so /Data and /data both stay.
        if (ptrPath && ptrPath->GetSourceScanPath() == strPath)
            return CZuError::Success();
    }
    m_listScanPaths.push_back(std::make_shared<CScanPath>(strPath, strPath, ptrContext));
    return CZuError::Success();
}

CZuError CWorkUnit::AddScanContentExceptionItem(const std::string& strPattern)
{
    // Goes in with AddFilter, not AddException: in this set a match means left out.
    CZuError error = m_ptrScanContent->AddFilter(strPattern);
    return error.IsError() ? error.Push(FXLOC, "Content exception [%s]", strPattern.c_str()) : error;
}

CZuError CWorkUnit::AddFilterItem(const std::string& strPattern)
{
    CZuError error = m_ptrFilters->AddFilter(strPattern);
    return error.IsError() ? error.Push(FXLOC, "Filter [%s]", strPattern.c_str()) : error;
}

CZuError CWorkUnit::AddFilterExceptionItem(const std::string& strPattern)
{
    CZuError error = m_ptrFilters->AddException(strPattern);
    return error.IsError() ? error.Push(FXLOC, "Filter exception [%s]", strPattern.c_str()) : error;
}

CZuError CWorkUnit::AddSystemFilterItem(const std::string& strPattern)
{
    CZuError error = m_ptrSystemFilters->AddFilter(strPattern);
    return error.IsError() ? error.Push(FXLOC, "System filter [%s]", strPattern.c_str()) : error;
}

CZuError CWorkUnit::AddSystemFilterExceptionItem(const std::string& strPattern)
{
    CZuError error = m_ptrSystemFilters->AddException(strPattern);
    return error.IsError() ? error.Push(FXLOC, "System filter exception [%s]", strPattern.c_str()) : error;
}

void CWorkUnit::SetThreadError(const CZuError& error)
{
    {
        // The inner block frees the mutex before SetScanError locks it again; std::mutex is not
        // recursive, so still holding it would deadlock.
        std::lock_guard<std::mutex> guard(m_errorLock);
        if (!m_threadError.IsError())
            m_threadError = error;
    }
    SetScanError(error);
}

CZuError CWorkUnit::GetThreadError() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    return m_threadError;
}

void CWorkUnit::SetScanError(const CZuError& cause)
{
    {
        std::lock_guard<std::mutex> guard(m_errorLock);
        // A success value does not take the slot, so a real cause can still be recorded later.
        if (!m_scanErrorCause.IsError())
            m_scanErrorCause = cause;
    }
    SetScanError();
}

CZuError CWorkUnit::GetScanErrorCause() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    return m_scanErrorCause;
}

CZuError CWorkUnit::GetScanResult(const FXCodeLocation& location) const
{
    if (!HasScanError())
        return CZuError::Success();
    CZuError cause = GetScanErrorCause();
    if (cause.IsError())
        return cause.Push(location, "Work unit [%s] had scan errors", GetName().c_str());
    // The flag was raised without a cause, so a general error stands in and the unit does not pass
    // as scanned.
    return FXErrorUtil::ErrorWin32(location, FXWin32::kFunctionFailed, "Work unit [%s] had scan errors", GetName().c_str());
}
