/*
 * Answers change-time requests without any store behind them: both database calls fail with
 * ENOTSUP, while the selection test accepts each item without looking at it, so a null item
 * pointer is accepted too.
 */
#include "Platform/ScanEngine/CATimePreserver.h"

#include <cerrno>

#include "Base/FXErrorUtil.h"

CATimePreserver::~CATimePreserver() {}

CZuError CATimePreserver::OpenSourceVolumeCTimeDB(const std::string& strVolume)
{
    return FXErrorUtil::ErrorErrNo(FXLOC, ENOTSUP, "change-time database for [%s] is not supported",
                                   strVolume.c_str());
}

bool CATimePreserver::IsSelected(const CItemPtr& /*ptrItem*/)
{
    return true;
}

CZuError CATimePreserver::FindAndApplyCTimeMetaFiles()
{
    return FXErrorUtil::ErrorErrNo(FXLOC, ENOTSUP, "change-time metadata files are not supported");
}
