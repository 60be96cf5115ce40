#pragma once
#include <memory>

#include "Base/CAbortOperationCheck.h"

namespace KJ
{
// What a comparison of two content containers reports its findings to and asks whether to stop.
// The findings it reports come with the change store that overrides them.
class CCompareContentContainersCallback : public CAbortOperationCheck
{
public:
    CCompareContentContainersCallback() {}
    ~CCompareContentContainersCallback() override;
};

typedef std::shared_ptr<CCompareContentContainersCallback> CCompareContentContainersCallbackPtr;
} // namespace KJ
