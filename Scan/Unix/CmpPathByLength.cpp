#include "Scan/Unix/CmpPathByLength.h"

CmpPathByLength::CmpPathByLength(SORT_PARAM eDirection) : m_eDirection(eDirection) {}

bool CmpPathByLength::operator()(const std::pair<std::string, std::shared_ptr<CFlatCollectFile>>& a,
                                 const std::pair<std::string, std::shared_ptr<CFlatCollectFile>>& b) const
{
    if (m_eDirection == SORT_DESCENDING)
        return a.first.size() > b.first.size();
    return a.first.size() < b.first.size();
}
