#pragma once
#include <cstdint>
#include <string>

#include "Platform/Loadable/Interface/SnapDiffEngine.h"
#include "Platform/ScanEngine/CItemInterface.h"

// What the SnapDiff engine says of an item it reports, attached to the item under kInterfaceId:
// 0 changed or new, 2 deleted file, 3 deleted folder (kChanged, kDeletedFile, kDeletedFolder).
class CSnapDiffItemInterface : public CItemInterface
{
public:
    explicit CSnapDiffItemInterface(int32_t nItemType = kChanged) : m_nItemType(nItemType) {}
    ~CSnapDiffItemInterface() override {}

    virtual std::string AsString() const { return "CSnapDiffItemInterface"; }
    int32_t GetItemType() const { return m_nItemType; }
    void SetItemType(int32_t nItemType) { m_nItemType = nItemType; }

    static constexpr int kInterfaceId = 1;
    static constexpr int32_t kChanged = SnapDiffChange::kChanged;
    static constexpr int32_t kDeletedFile = SnapDiffChange::kDeletedFile;
    static constexpr int32_t kDeletedFolder = SnapDiffChange::kDeletedFolder;

private:
    int32_t m_nItemType;
};
