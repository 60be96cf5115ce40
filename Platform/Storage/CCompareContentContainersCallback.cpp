/*
 * Gives a comparison's callback its neutral answers: whatever folder or file is reported, the
 * handler ignores the strings and returns success. The overloads that take a flag also set it to
 * false, so a derived class that leaves them alone does not ask for a folder's files. A derived
 * class replaces just the events it needs.
 */
#include "Platform/Storage/CCompareContentContainersCallback.h"

namespace KJ
{
CCompareContentContainersCallback::~CCompareContentContainersCallback() {}

// The two overloads are independent: neither calls the other, so overriding this one does not
// change what the flag form answers.
CZuError CCompareContentContainersCallback::OnFolderInIndex1(const std::string&, const std::string&)
{
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFolderInIndex1(const std::string&, const std::string&, bool& bDescend)
{
    // Written even when the caller passed true, so the answer does not depend on what the variable
    // held before.
    bDescend = false;
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFileInIndex1(const std::string&, const std::string&, const std::string&,
                                                           const std::string&)
{
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFolderInIndex2(const std::string&, const std::string&)
{
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFolderInIndex2(const std::string&, const std::string&, bool& bDescend)
{
    bDescend = false;
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFileInIndex2(const std::string&, const std::string&, const std::string&,
                                                           const std::string&)
{
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFolderInBothIndexes(const std::string&, const std::string&,
                                                                  const std::string&)
{
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFolderInBothIndexes(const std::string&, const std::string&,
                                                                  const std::string&, bool& bFlag)
{
    // The same answer as for a folder in one index: it is declined until an override sets the
    // flag.
    bFlag = false;
    return CZuError::Success();
}

CZuError CCompareContentContainersCallback::OnFileInBothIndexes(const std::string&, const std::string&,
                                                                const std::string&, const std::string&,
                                                                const std::string&)
{
    return CZuError::Success();
}
} // namespace KJ
