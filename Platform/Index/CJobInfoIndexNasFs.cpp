/*
 * Answers whether the next scan must be full by looking up the subclient's fixture record. The
 * backup level and both job ids are written to the log and do not influence the answer.
 */
#include "Platform/Index/CJobInfoIndexNasFs.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"

CZuError CJobInfoIndexNasFs::ShouldForceFullScan(uint32_t uRealmsetId, uint32_t uApplicationNumber, uint64_t ullBackupLevel,
                                                 int64_t llJobId, uint64_t ullPrevJobId, bool& bForceFull)
{
    // Set before the first check so that a caller sees false on each error return.
    bForceFull = false;
    CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(uRealmsetId, uApplicationNumber);
    if (!record)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Subclient %u:%u is not known", uRealmsetId, uApplicationNumber);
    if (auto fail = record->get_optional<std::string>("fail.ShouldForceFullScan"))
    {
        const unsigned long number = strtoul(fail->c_str(), nullptr, 10);
        // Text without a leading number, or "0", becomes error 1, because Win32 code 0 means
        // success; "50" gives error 50.
        return FXErrorUtil::ErrorWin32(FXLOC, uint32_t(number ? number : 1), "Scripted failure of ShouldForceFullScan");
    }
    const std::string text = record->get<std::string>("options.forceFullScan", "false");
    // Other spellings such as "True" or "1" are errors, so a mistyped option is not silently taken
    // as "no".
    if (text != "true" && text != "false")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Subclient option \"forceFullScan\" must be \"true\" or \"false\", not [%s]",
                                       text.c_str());
    bForceFull = text == "true";
    LOG(3, "Force full scan for level %llu, job %lld, previous job %llu: %s", (unsigned long long)ullBackupLevel,
        (long long)llJobId, (unsigned long long)ullPrevJobId, bForceFull ? "yes" : "no");
    return CZuError::Success();
}
