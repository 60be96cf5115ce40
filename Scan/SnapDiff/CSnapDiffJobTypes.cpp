/*
 * Hooks SnapDiff catalogs into the scanner's job-type table. Register enters the factories for the
 * job and its callback, then a set of function pointers that lets the table's users test for a
 * FlexGroup volume and create the subclient content without naming the SnapDiff classes.
 */
#include "Scan/SnapDiff/CSnapDiffJobTypes.h"

#include <new>
#include <string>

#include "Base/CTimeStamp.h"
#include "Scan/CScanJobTypeTable.h"
#include "Scan/CSubclientContentDeferredCatalog.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"
#include "Scan/SnapDiff/CSubclientContentSnapDiff.h"
#include "Scan/SnapDiff/IsFlexGroupVolume.h"

namespace
{
// The subclient's own content, or that of the reference snapshot job when there is one.
std::unique_ptr<CSubclientContent> NewContent(const std::string& strAppId, int64_t llRefJobId)
{
    // Ids below 1 mean that there is no reference job. Both branches allocate with nothrow, so the
    // result is null when memory runs out and the caller has to test it.
    if (llRefJobId < 1)
        return std::unique_ptr<CSubclientContent>(new (std::nothrow)
                                                      CSubclientContentSnapDiff(strAppId, std::string(), CTimeStamp()));
    return std::unique_ptr<CSubclientContent>(new (std::nothrow) CSubclientContentDeferredCatalog(strAppId, llRefJobId, false));
}
}  // namespace

void CSnapDiffJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eSnapDiffCatalog, &CScanJobTypeTable::MakeJob<CScanJobSnapCatalogSnapDiff>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapCatalogSnapDiffCallback>);
    CScanJobTypeTable::SSnapDiffChecks checks;
    checks.isFlexGroupVolume = &IsFlexGroupVolume;
    checks.newContent = &NewContent;
    CScanJobTypeTable::RegisterSnapDiffChecks(checks);
}
