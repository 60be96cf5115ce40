/*
 * Refuses stubbing throughout: Prepare returns an error, and IsFiltered answers true without
 * looking at the item or the volume, so files stay whole even when Prepare's error is ignored.
 */
#include "Platform/ScanEngine/CStubbingFilterUnix.h"

#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"

namespace
{
const char* const kNotBuilt = "CStubbingFilterUnix not built yet (subsystem 12)";
}

CStubbingFilterUnix::CStubbingFilterUnix(const std::string& strVolume) : m_strVolume(strVolume) {}

CStubbingFilterUnix::~CStubbingFilterUnix() {}

CZuError CStubbingFilterUnix::Prepare()
{
    return FXErrorUtil::ErrorWin32(FXLOC, 120, "%s", kNotBuilt);
}

bool CStubbingFilterUnix::IsFiltered(const CItemPtr& /*ptrItem*/, std::string& strReason)
{
    strReason = kNotBuilt;
    return true;
}
