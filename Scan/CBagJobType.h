#pragma once
#include <cstdint>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Scan/EScanJobType.h"

// The job type kept in the configuration bag under "jobType": an any-typed value holding an
// EScanJobType. Readers that find no key, or a value of another kind, see type 0 (none); a plain
// integer value is accepted too.
class CBagJobType
{
public:
    static EScanJobType Read(const CBag& bag);
    static uint32_t ReadNumber(const CBag& bag) { return uint32_t(EScanJobType::ENUM(Read(bag))); }
    static void Write(CBag& bag, EScanJobType jobType);
};
