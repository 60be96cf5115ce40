#pragma once
#include <memory>

#include "Scan/Brindle/CStubEvaluator.h"

class KJHSMLowLevelCtx;

// The Unix stub identification: the HSM library reads the stub data of the item's source path
// and parses it. A file that is no stub fails ("Failed to backupStub() failed"); nothing is
// tested first. Scan threads call it concurrently (the HSM context serves them).
class CStubEvaluator_UNIX : public CStubEvaluator
{
public:
    explicit CStubEvaluator_UNIX(const std::shared_ptr<KJHSMLowLevelCtx>& ptrCtx);
    ~CStubEvaluator_UNIX() override;
    CZuError Identify(const CItemPtr& ptrItem, CStubObjectPtr& ptrStub) override;

private:
    std::shared_ptr<KJHSMLowLevelCtx> m_ptrCtx;
};
