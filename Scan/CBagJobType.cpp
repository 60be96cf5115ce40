/*
 * Reads and writes the job type in a configuration bag, accepting several stored forms on reading.
 */
#include "Scan/CBagJobType.h"

#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

EScanJobType CBagJobType::Read(const CBag& bag)
{
    boost::any value;
    if (idJobType.Read(bag, value).IsError())
        return EScanJobType();
    // The pointer form of any_cast matches the exact type and yields null otherwise, so each
    // accepted form needs its own test.
    if (const EScanJobType* held = boost::any_cast<EScanJobType>(&value))
        return *held;
    if (const EScanJobType::ENUM* held = boost::any_cast<EScanJobType::ENUM>(&value))
        return EScanJobType(*held);
    if (const uint32_t* number = boost::any_cast<uint32_t>(&value))
        return EScanJobType::FromNumber(*number);
    // Cast directly, -1 would become 4294967295, so negatives give the default type instead.
    if (const int32_t* number = boost::any_cast<int32_t>(&value))
        return *number < 0 ? EScanJobType() : EScanJobType::FromNumber(uint32_t(*number));
    return EScanJobType();
}

void CBagJobType::Write(CBag& bag, EScanJobType jobType)
{
    idJobType.Write(bag, jobType);
}
