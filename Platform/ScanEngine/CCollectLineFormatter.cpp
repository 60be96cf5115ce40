/*
 * Turns an item's bag marks into the option fields of a collect line. ReadItemMarks answers two
 * flags from the bag, and AppendMarkFields writes a field for each flag that is true;
 * AppendOptionFields sends the formatter's own two flags down the same path, so both ways give the
 * same text.
 */
#include "Platform/ScanEngine/CCollectLineFormatter.h"

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/ScanEngine/SXScanEngineBagId.h"

CCollectLineFormatter::~CCollectLineFormatter() {}

void CCollectLineFormatter::AppendOptionFields(std::string& strFields) const
{
    AppendMarkFields(m_bContentPush, m_bMigrationAssistantPath, strFields);
}

void CCollectLineFormatter::ReadItemMarks(const CItem& item, bool& bContentPush, bool& bMigrationAssistant)
{
    // Cleared before the bag is looked at, so an item without a bag answers false for both.
    bContentPush = false;
    bMigrationAssistant = false;
    // The item-bag keys the scan's links write ("ContentPush" by the analytics link,
    // "MigrationAssistant" by the migration-assistant and commit-file steps).
    const CBagPtr ptrBag = item.PeekItemBag();
    if (!ptrBag)
        return;
    bool bValue = false;
    bContentPush = SXScanEngineBagId::idContentPush.TryRead(*ptrBag, bValue) && bValue && !item.IsSelectedForAccess();
    bValue = false;
    bMigrationAssistant = SXScanEngineBagId::idItemMigrationAssistant.TryRead(*ptrBag, bValue) && bValue;
}

void CCollectLineFormatter::AppendMarkFields(bool bContentPush, bool bMigrationAssistant, std::string& strFields)
{
    if (bContentPush)
        CCollectLineCodec::AppendOptionField(strFields, CCollectLineCodec::kContentPushTag, "1");
    if (bMigrationAssistant)
        CCollectLineCodec::AppendOptionField(strFields, CCollectLineCodec::kMigrationAssistantTag, "1");
}
