#pragma once
#include <memory>
#include <string>

#include "Platform/Storage/CCompareContentContainersCallback.h"

namespace KJ
{
// One comparison of two content-container stores: the current store's name, the previous
// store's name and the callback that hears what only one of them holds. The comparison keeps all
// of it in a private implementation that its destruction releases (the callback included). The
// comparison run comes with the change store.
class CCompareContentContainers
{
public:
    CCompareContentContainers(const std::string& strCurrent, const std::string& strPrevious,
                              const CCompareContentContainersCallbackPtr& ptrCallback);
    ~CCompareContentContainers();
    CCompareContentContainers(const CCompareContentContainers&) = delete;
    CCompareContentContainers& operator=(const CCompareContentContainers&) = delete;

    const std::string& GetCurrentName() const;
    const std::string& GetPreviousName() const;
    const CCompareContentContainersCallbackPtr& GetCallback() const;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
} // namespace KJ
