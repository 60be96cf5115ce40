#pragma once
#include <list>

#include "Platform/Index/IdxBrowseClientResp.h"
#include "Scan/SnapDiff/FInfoRespItem.h"

// Collects the browsed items that carry NAS metadata (the previous snapshots and the volume path
// the index keeps for a folder): advanced data "advancedData" -> index metadata "idxMetaData" ->
// NAS metadata "nasMetaData" with "prevFullSnap", "prevIncrSnap" and "volumePath". Items without
// one of the three levels are skipped.
class IdxBrowseCallback : public IdxBrowseClientResp
{
public:
    IdxBrowseCallback() {}
    ~IdxBrowseCallback() override {}

    bool processResp(CNMessageBase& message) override;
    // One databrowse::BrowseResponse: its items with NAS metadata are added to the list.
    bool ProcessNonCallbackResponse(const CNMessageBase& response);
    std::list<FInfoRespItem>& GetBkpPathPathInfo() { return m_lstPathInfo; }

private:
    std::list<FInfoRespItem> m_lstPathInfo;
};
