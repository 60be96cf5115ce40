#include "Platform/Content/CacheDBMgr.h"

const char* const CacheDBMgr::kMoniker = "%CacheDatabase%";

bool CacheDBMgr::IsCacheDBMoniker(const std::string& path)
{
    return path == kMoniker;
}

namespace
{
// The instance-list message: family 39, type 14.
const int kInstancesFamily = 39;
const int kInstancesType = 14;
}  // namespace

CacheDBMgr::CacheDBMgr() : m_ptrInstances(new CNMessageBase(kInstancesFamily, kInstancesType)) {}

CacheDBMgr::~CacheDBMgr() {}
