#pragma once
#include <string>

#include "Platform/ScanEngine/CStubbingFilterInterface.h"

// The stubbing filter of a Unix volume. Not built yet: Prepare answers Win32 120
// "CStubbingFilterUnix not built yet (subsystem 12)", and IsFiltered keeps every file whole
// (true, with that text as the reason), so nothing is stubbed on its word.
class CStubbingFilterUnix : public CStubbingFilterInterface
{
public:
    explicit CStubbingFilterUnix(const std::string& strVolume);
    ~CStubbingFilterUnix() override;

    CZuError Prepare() override;
    bool IsFiltered(const CItemPtr& ptrItem, std::string& strReason) override;

    // The volume path the filter was made for.
    const std::string& GetVolume() const { return m_strVolume; }

private:
    std::string m_strVolume;
};
