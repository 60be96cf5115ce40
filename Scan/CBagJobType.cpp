#include "Scan/CBagJobType.h"

#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

EScanJobType CBagJobType::Read(const CBag& bag)
{
    boost::any value;
    if (!bag.ReadAny(idJobType, value).IsError())
    {
        if (const EScanJobType* held = boost::any_cast<EScanJobType>(&value))
            return *held;
        if (const EScanJobType::ENUM* held = boost::any_cast<EScanJobType::ENUM>(&value))
            return EScanJobType(*held);
    }
    uint32_t number = 0;
    if (!bag.Read(idJobType, number).IsError())
        return EScanJobType::FromNumber(number);
    return EScanJobType();
}

void CBagJobType::Write(CBag& bag, EScanJobType jobType)
{
    bag.WriteAny(idJobType, boost::any(jobType));
}
