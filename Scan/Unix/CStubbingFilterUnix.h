#pragma once
#include <mutex>
#include <string>

#include "Platform/ScanEngine/CStubbingFilterInterface.h"
#include "Scan/Brindle/CBrindleStubbingFilters.h"

// The stubbing filter of a Unix volume: the stand-alone stubbing filters (CBrindleStubbingFilters)
// of the volume, with the small-file rule by the volume's own block size and without the
// migration-assistant check. Prepare reads the block size and builds the filter set once: the
// callback shares one filter between its volumes, whose scan threads test items while another
// volume's chain is prepared, so later calls give the first call's answer and change nothing. An
// item is then filtered with the reason those filters give.
class CStubbingFilterUnix : public CStubbingFilterInterface
{
public:
    explicit CStubbingFilterUnix(const std::string& strVolume);
    ~CStubbingFilterUnix() override;

    CZuError Prepare() override;
    bool IsFiltered(const CItemPtr& ptrItem, std::string& strReason) override;

    // The volume path the filter was made for.
    const std::string& GetVolume() const { return m_filters.GetVolume(); }

private:
    CBrindleStubbingFilters m_filters;
    std::mutex m_lock;
    bool m_bPrepared = false;
    CZuError m_prepared;
};
