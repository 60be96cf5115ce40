#include "Scan/CSyncContent.h"

#include "Scan/CNotBuiltError.h"

CSyncContent::CSyncContent(const std::string& strApplicationId) : m_strApplicationId(strApplicationId) {}

CSyncContent::~CSyncContent() {}

CZuError CSyncContent::Process()
{
    return CNotBuiltError::Make(FXLOC, "CSyncContent", 17);
}

CZuError CSyncContent::ExpandSyncContent(std::shared_ptr<WellKnownFolderImpl>)
{
    return CNotBuiltError::Make(FXLOC, "CSyncContent", 17);
}

CZuError CSyncContent::SaveToFile(uint64_t, const std::string&)
{
    return CNotBuiltError::Make(FXLOC, "CSyncContent", 17);
}
