#include "Scan/Dirchange/isNestedMount.h"

#include "Base/CLogWriter.h"
#include "Base/FXPath.h"

isNestedMount::isNestedMount(const std::string& strMountPath) : m_strMountPath(strMountPath) {}

bool isNestedMount::operator()(const std::string& strCandidate) const
{
    const bool bAnswer = FXPath::IsAncestorOf(strCandidate, m_strMountPath, false);
    LOG(4, "%s vs %s = %d", strCandidate.c_str(), m_strMountPath.c_str(), int(bAnswer));
    return bAnswer;
}
