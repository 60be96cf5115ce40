/*
 * Answers whether a path is filtered, by asking the filter group first and the exception group
 * second, so that an exception wins. Entries are sorted as they are added: absolute plain texts go
 * into hash sets, looked up once per ancestor of the path, while patterns and case-folding terms
 * go into a list that is tried one by one. The walker gets a third answer for a filtered folder
 * that may still hold an excepted item, so that it goes in rather than skipping the tree.
 */
#include "Platform/ScanEngine/CFilterSet.h"

#include <strings.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
// Folded copy of a path for case-insensitive lookups of plain entries; one buffer per thread.
std::string_view FoldedPath(const char* path, size_t length)
{
    // The view returned points into this buffer and holds only until the next call on the same
    // thread; Folded copies it for that reason. Only A to Z are folded, other bytes stay as they
    // are.
    thread_local std::string buffer;
    buffer.assign(path, length);
    for (char& c : buffer)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return std::string_view(buffer);
}

std::string Folded(const std::string& text)
{
    std::string_view v = FoldedPath(text.data(), text.size());
    return std::string(v);
}

// "/a//" gives 2, while "/" keeps its length of 1, so the root never becomes an empty path.
size_t NormalisedLength(const char* path, size_t length)
{
    while (length > 1 && path[length - 1] == '/')
        --length;
    return length;
}
} // namespace

CFilterSet::CFilterSet() : m_caseSensitive(true), m_insensitiveWildcards(false) {}

void CFilterSet::AddPlain(Group& group, const std::string& text, bool folderOnly)
{
    // The root is kept as a flag because the ancestor loop in PlainMatches starts at index 1 and
    // would never look up "/".
    if (text == "/")
    {
        group.root = true;
        return;
    }
    // The sets and plainEntries point into the stored strings. A deque leaves its elements in
    // place when it grows at the end; a vector would move them and leave the views dangling. Both
    // spellings are stored, so SetCaseSensitive may also be called after entries were added.
    group.storage.push_back(text);
    const std::string& exact = group.storage.back();
    group.storage.push_back(Folded(text));
    const std::string& lower = group.storage.back();
    (folderOnly ? group.plainFolder : group.plain).insert(std::string_view(exact));
    (folderOnly ? group.plainFolderLower : group.plainLower).insert(std::string_view(lower));
    group.plainEntries.push_back(&exact);
}

CZuError CFilterSet::AddFilterItem(const BFilterNodeState& state, const std::string& item)
{
    if (state.AsInt() != BFilterNodeState::FILTER_NODE_INCLUDE && state.AsInt() != BFilterNodeState::FILTER_NODE_EXCLUDE)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Invalid filter node state %d for [%s]", state.AsInt(), item.c_str());
    CFilterTermPtr term = std::make_shared<CFilterTerm>();
    // Must be set before LoadRaw, which reads it to decide whether to compile the second pattern.
    term->SetNamesLiteralPathToo(m_literalFilters && state.AsInt() == BFilterNodeState::FILTER_NODE_INCLUDE);
    CZuError e = term->LoadRaw(item);
    if (e.IsError())
        return e.Push(FXLOC);
    return AddFilterItem(state, term);
}

CZuError CFilterSet::AddFilterItem(const BFilterNodeState& state, const CFilterTermPtr& term)
{
    if (state.AsInt() != BFilterNodeState::FILTER_NODE_INCLUDE && state.AsInt() != BFilterNodeState::FILTER_NODE_EXCLUDE)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Invalid filter node state %d", state.AsInt());
    if (!term || !term->IsLoaded())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Filter term is not loaded");
    Group& group = m_groups[state.AsInt() == BFilterNodeState::FILTER_NODE_INCLUDE ? 0 : 1];
    // LoadRaw turns a relative name into a pattern, so a plain term here is an absolute path. One
    // that folds case by itself goes to the list, since the hash sets fold only for the whole set.
    if (!term->IsWildcard() && !term->IsCaseInsensitive())
        AddPlain(group, term->GetText(), term->IsFolderOnly());
    else
        group.terms.push_back(term);
    ++group.count;
    return CZuError::Success();
}

bool CFilterSet::PlainMatches(const Group& group, const char* path, size_t length, bool isFolder) const
{
    if (group.root && length > 0 && path[0] == '/')
        return true;
    // The folded sets are filled together with the exact ones, so testing the exact ones is enough
    // in either mode.
    if (group.plain.empty() && group.plainFolder.empty())
        return false;
    std::string_view view = m_caseSensitive ? std::string_view(path, length) : FoldedPath(path, length);
    const auto& plain = m_caseSensitive ? group.plain : group.plainLower;
    const auto& plainFolder = m_caseSensitive ? group.plainFolder : group.plainFolderLower;
    // Every ancestor (the text before each delimiter), then the path itself.
    for (size_t k = 1; k < view.size(); ++k)
    {
        if (view[k] != '/')
            continue;
        std::string_view ancestor = view.substr(0, k);
        if (plain.count(ancestor) || plainFolder.count(ancestor))
            return true;
    }
    // An ancestor is a folder by nature, so folder-only entries count there without asking; the
    // path itself needs isFolder. The entry "/a/b/" thus takes in "/a/b/c" (found at k = 4) but
    // not a file "/a/b".
    return plain.count(view) || (isFolder && plainFolder.count(view));
}

bool CFilterSet::GroupMatches(const Group& group, const char* path, size_t length, bool isFolder) const
{
    if (group.count == 0)
        return false;
    if (PlainMatches(group, path, length, isFolder))
        return true;
    for (const CFilterTermPtr& term : group.terms)
        if (term->Matches(path, length, isFolder, TermCaseSensitive(*term)))
            return true;
    return false;
}

bool CFilterSet::ExceptionPossibleBelow(const char* folder, size_t length) const
{
    const Group& exceptions = m_groups[1];
    if (exceptions.count == 0)
        return false;
    const bool rootFolder = (length == 1 && folder[0] == '/');
    for (const std::string* entry : exceptions.plainEntries)
    {
        // The length test comes first and keeps the index in range. For the folder "/a/b" the
        // entry "/a/b/c" has "/" at index 4 and counts, "/a/bc" has "c" there and does not.
        const size_t n = entry->size();
        if (rootFolder)
            return true; // every plain entry other than "/" lies below the root
        if (n > length && (*entry)[length] == '/' &&
            (m_caseSensitive ? entry->compare(0, length, folder, length) == 0
                             : strncasecmp(entry->data(), folder, length) == 0))
            return true;
    }
    for (const CFilterTermPtr& term : exceptions.terms)
        if (term->IsMatchPossibleInFolder(folder, length, TermCaseSensitive(*term)))
            return true;
    return false;
}

EFilterDecision CFilterSet::Evaluate(const char* path, size_t length, bool isFolder) const
{
    // Without filters nothing is left out, so exceptions alone have no effect.
    if (m_groups[0].count == 0)
        return eFilterInclude;
    length = NormalisedLength(path, length);
    if (!GroupMatches(m_groups[0], path, length, isFolder))
        return eFilterInclude;
    if (GroupMatches(m_groups[1], path, length, isFolder))
        return eFilterInclude;
    // With the filter "/data" and the exception "/data/keep", the folder "/data" gives descend,
    // "/data/tmp" gives exclude and "/data/keep/x" was already included above.
    if (isFolder && ExceptionPossibleBelow(path, length))
        return eFilterExcludeDescend;
    return eFilterExclude;
}

EFilterDecision CFilterSet::Evaluate(const std::string& fullPath, bool isFolder) const
{
    return Evaluate(fullPath.data(), fullPath.size(), isFolder);
}

bool CFilterSet::IsIn(const std::string& path, bool isFolder) const
{
    // An empty path is never in the set. The answer ignores what may lie below: a filtered folder
    // is in, even when an exception could match inside it.
    if (m_groups[0].count == 0 || path.empty())
        return false;
    size_t length = NormalisedLength(path.data(), path.size());
    return GroupMatches(m_groups[0], path.data(), length, isFolder) &&
           !GroupMatches(m_groups[1], path.data(), length, isFolder);
}

bool CFilterSet::IsIn(int applies, const CFilterTermTestString& test) const
{
    // Bits outside the three kinds are masked off. Files and folders together (3) without a hint
    // count as no folder, so a folder-only entry then matches only what lies below it.
    bool isFolder = test.IsFolderHint() || (applies & (FILTER_APPLIES_FILES | FILTER_APPLIES_FOLDERS | FILTER_APPLIES_OTHER)) == FILTER_APPLIES_FOLDERS;
    return IsIn(test.GetTestString(), isFolder);
}

bool CFilterSet::IsMatchEntireFolder(const std::string& path) const
{
    // A folder that must be descended into for a possible exception answers false here.
    return Evaluate(path, true) == eFilterExclude;
}
