#pragma once
#include <list>
#include <memory>
#include <string>

class CFilterSet;

// The one rule that decides whether a name (an item's source path or an ancestor folder) is ad hoc
// for an ad-hoc backup: outside the subclient's own content, or inside its filters (and not
// excepted). A name that is ad hoc by that rule is not ad hoc after all when it is an ancestor of
// (or equal to) an entry of the subclient content list, and the caller asks for that test.
//
// The sets are only read (they are complete before the scan starts), so one decision serves all
// scan threads at once.
class CAdHocDecision
{
public:
    // The log texts of the caller for the "filtered" and the "overlapping" outcomes (two
    // placeholders: the name and the test string).
    struct Texts
    {
        const char* filtered;
        const char* overlapping;
    };

    CAdHocDecision(std::shared_ptr<CFilterSet> ptrContentFilter, std::shared_ptr<CFilterSet> ptrFilter,
                   const std::list<std::string>& listContent);

    bool IsAdHoc(const std::string& name, bool bTestContentAncestors, const Texts& texts) const;

    const std::shared_ptr<CFilterSet>& GetContentFilter() const { return m_ptrContentFilter; }
    const std::shared_ptr<CFilterSet>& GetFilter() const { return m_ptrFilter; }
    const std::list<std::string>& GetContent() const { return m_listContent; }

private:
    std::shared_ptr<CFilterSet> m_ptrContentFilter;
    std::shared_ptr<CFilterSet> m_ptrFilter;
    std::list<std::string> m_listContent;
};
