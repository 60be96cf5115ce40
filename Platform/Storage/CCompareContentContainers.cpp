#include "Platform/Storage/CCompareContentContainers.h"

namespace KJ
{
class CCompareContentContainers::CImpl
{
public:
    CImpl(const std::string& strCurrent, const std::string& strPrevious,
          const CCompareContentContainersCallbackPtr& ptrCallback)
        : m_strCurrent(strCurrent), m_strPrevious(strPrevious), m_ptrCallback(ptrCallback)
    {
    }

    std::string m_strCurrent;
    std::string m_strPrevious;
    CCompareContentContainersCallbackPtr m_ptrCallback;
};

CCompareContentContainers::CCompareContentContainers(const std::string& strCurrent, const std::string& strPrevious,
                                                     const CCompareContentContainersCallbackPtr& ptrCallback)
    : m_pImpl(new CImpl(strCurrent, strPrevious, ptrCallback))
{
}

CCompareContentContainers::~CCompareContentContainers() {}

const std::string& CCompareContentContainers::GetCurrentName() const { return m_pImpl->m_strCurrent; }

const std::string& CCompareContentContainers::GetPreviousName() const { return m_pImpl->m_strPrevious; }

const CCompareContentContainersCallbackPtr& CCompareContentContainers::GetCallback() const
{
    return m_pImpl->m_ptrCallback;
}
} // namespace KJ
