#pragma once
#include <memory>

#include "Base/CBag.h"
#include "Platform/ScanEngine/FVBase.h"

// The context of one scan path when it needs values of its own (a long path and its source
// volume): a private copy of the pass's default context, carried with the path.
class CWorkUnitContext : public FVBase
{
public:
    explicit CWorkUnitContext(const CBag& defaults) : m_ptrBag(std::make_shared<CBag>(defaults)) {}
    ~CWorkUnitContext() override {}

    CBagPtr GetBag() const { return m_ptrBag; }

private:
    CBagPtr m_ptrBag;
};
