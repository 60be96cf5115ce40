#include "Scan/Unix/CStubbingFilterUnix.h"

CStubbingFilterUnix::CStubbingFilterUnix(const std::string& strVolume) : m_filters(strVolume) {}

CStubbingFilterUnix::~CStubbingFilterUnix() {}

CZuError CStubbingFilterUnix::Prepare()
{
    CZuError error = m_filters.Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool CStubbingFilterUnix::IsFiltered(const CItemPtr& ptrItem, std::string& strReason)
{
    return m_filters.IsFiltered(ptrItem, strReason);
}
