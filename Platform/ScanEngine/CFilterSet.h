#pragma once
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/CFilterTermTestString.h"

// What the walker does with one item after a filter set looked at it.
enum EFilterDecision
{
    eFilterInclude,        // not filtered
    eFilterExclude,        // filtered, and no exception can match at or below the path
    eFilterExcludeDescend  // a filtered folder below which an exception may match
};

// The kind of a set entry: 1 the entry belongs to the set (a filter), 2 it is excepted.
class BFilterNodeState
{
public:
    enum FILTER_NODE_STATE
    {
        FILTER_NODE_INCLUDE = 1,
        FILTER_NODE_EXCLUDE = 2
    };
    BFilterNodeState(int state) : m_state(state) {}
    int AsInt() const { return m_state; }

private:
    int m_state;
};

// Which kinds of items a query is about; 7 means every kind.
enum ENUM_FILTER_APPLIES
{
    FILTER_APPLIES_FILES = 1,
    FILTER_APPLIES_FOLDERS = 2,
    FILTER_APPLIES_OTHER = 4,
    FILTER_APPLIES_ALL = 7
};

// A set of filter entries and exception entries (see CFilterTerm for how one entry matches).
// A path is taken in by the set when a filter matches it (or an ancestor) and no exception
// does: an exception wins over a filter. Matching is case-sensitive unless switched off for the
// whole set or, with SetUseInsensitiveFilterForWildCard, for its patterns; a term loaded with
// the case-insensitive option always folds case.
//
// Build the set on one thread; afterwards every query is const and safe from many threads.
class CFilterSet
{
public:
    CFilterSet();

    CZuError AddFilter(const std::string& pattern) { return AddFilterItem(BFilterNodeState::FILTER_NODE_INCLUDE, pattern); }
    CZuError AddException(const std::string& pattern) { return AddFilterItem(BFilterNodeState::FILTER_NODE_EXCLUDE, pattern); }
    // Win32 87 for a node state other than 1 or 2, an empty entry or a malformed pattern.
    CZuError AddFilterItem(const BFilterNodeState& state, const std::string& item);
    CZuError AddFilterItem(const BFilterNodeState& state, const CFilterTermPtr& term);

    void SetCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
    bool IsCaseSensitive() const { return m_caseSensitive; }
    void SetUseInsensitiveFilterForWildCard() { m_insensitiveWildcards = true; }
    // From now on a filter entry (never an exception) with a bracket expression also names the
    // path of its exact text (CFilterTerm::SetNamesLiteralPathToo): for sets that leave paths out.
    void SetFiltersNameLiteralPathsToo() { m_literalFilters = true; }

    bool Empty() const { return m_groups[0].count == 0 && m_groups[1].count == 0; }
    size_t GetFilterCount() const { return m_groups[0].count; }
    size_t GetExceptionCount() const { return m_groups[1].count; }

    // The walker's question for one item (full path, without trailing "/").
    EFilterDecision Evaluate(const std::string& fullPath, bool isFolder) const;
    EFilterDecision Evaluate(const char* path, size_t length, bool isFolder) const;

    // True when the set takes in the path of the test string (applies: ENUM_FILTER_APPLIES).
    // The path counts as a folder when the test string ended with "/" or only folders apply.
    bool IsIn(int applies, const CFilterTermTestString& test) const;
    bool IsIn(const std::string& path, bool isFolder) const;

    // True when the set excludes the folder and everything below it.
    bool IsMatchEntireFolder(const std::string& path) const;

private:
    struct Group
    {
        size_t count = 0;
        bool root = false;                       // the plain entry "/": every absolute path
        std::deque<std::string> storage;         // owns the texts the views below point to
        std::unordered_set<std::string_view> plain, plainFolder;           // exact case
        std::unordered_set<std::string_view> plainLower, plainFolderLower; // folded case
        std::vector<const std::string*> plainEntries;                      // for "below" queries
        std::vector<CFilterTermPtr> terms;                                 // patterns
    };

    bool GroupMatches(const Group& group, const char* path, size_t length, bool isFolder) const;
    bool PlainMatches(const Group& group, const char* path, size_t length, bool isFolder) const;
    bool ExceptionPossibleBelow(const char* folder, size_t length) const;
    bool TermCaseSensitive(const CFilterTerm& term) const
    {
        return m_caseSensitive && !term.IsCaseInsensitive() && !(m_insensitiveWildcards && term.IsWildcard());
    }
    void AddPlain(Group& group, const std::string& text, bool folderOnly);

    Group m_groups[2]; // 0 filters, 1 exceptions
    bool m_caseSensitive;
    bool m_insensitiveWildcards;
    bool m_literalFilters = false;
};

typedef std::shared_ptr<CFilterSet> CFilterSetPtr;
