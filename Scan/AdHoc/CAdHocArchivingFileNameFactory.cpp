#include "Scan/AdHoc/CAdHocArchivingFileNameFactory.h"

#include "Scan/CNotBuiltError.h"

namespace
{
const int kSubsystem = 17;

std::string NotBuiltName(const char* operation)
{
    CNotBuiltError::Log((std::string("CAdHocArchivingFileNameFactory::") + operation).c_str(), kSubsystem);
    return std::string();
}
}  // namespace

CAdHocArchivingFileNameFactory::CAdHocArchivingFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
    : CUnixFileNameFactoryBrindle(uBackupType, strResultsFolder)
{
}

CAdHocArchivingFileNameFactory::~CAdHocArchivingFileNameFactory() {}

std::string CAdHocArchivingFileNameFactory::ConsolidatedDirChange(uint32_t) const
{
    return NotBuiltName("ConsolidatedDirChange");
}
std::string CAdHocArchivingFileNameFactory::ConsolidatedDirChangeTemp() const
{
    return NotBuiltName("ConsolidatedDirChangeTemp");
}
std::string CAdHocArchivingFileNameFactory::DiagnosticData() const { return NotBuiltName("DiagnosticData"); }
std::string CAdHocArchivingFileNameFactory::WorkUnitCollect(int) const { return NotBuiltName("WorkUnitCollect"); }
std::string CAdHocArchivingFileNameFactory::WorkUnitCollectNamePattern() const
{
    return NotBuiltName("WorkUnitCollectNamePattern");
}
std::string CAdHocArchivingFileNameFactory::WorkUnitCollectNamePattern(uint32_t) const
{
    return NotBuiltName("WorkUnitCollectNamePattern");
}
std::string CAdHocArchivingFileNameFactory::CollectFileBaseName() const { return NotBuiltName("CollectFileBaseName"); }
std::string CAdHocArchivingFileNameFactory::FailedItemsCollect() const { return NotBuiltName("FailedItemsCollect"); }

CZuError CAdHocArchivingFileNameFactory::DeleteSubclientFiles()
{
    return CNotBuiltError::Make(FXLOC, "CAdHocArchivingFileNameFactory::DeleteSubclientFiles", kSubsystem);
}
