#pragma once
#include <cstdint>
#include <list>
#include <string>

// One metadata value of a browsed item: the previous full snapshot (kPrevFullSnap), the previous
// incremental snapshot (kPrevIncrSnap) or the volume path (kVolumePath).
struct MetaData
{
    static constexpr uint32_t kPrevFullSnap = 0x74330A2F;
    static constexpr uint32_t kPrevIncrSnap = 0x4A2ECC74;
    static constexpr uint32_t kVolumePath = 0x677E8D5B;

    uint32_t m_nId = 0;
    std::string m_sData;
};

// One browsed item that carries NAS metadata; only the path and the metadata are read here.
struct FInfoRespItem
{
    std::string m_sPath;
    bool m_bFlag = false;
    uint32_t m_nRealmsetId = 0;
    uint32_t m_nAdvValue = 0;
    uint32_t m_nArchiveFileId = 0;
    uint64_t m_nAdvValue64A = 0;
    uint64_t m_nBrowseValue64 = 0;
    uint64_t m_nAdvValue64B = 0;
    uint32_t m_nBrowseValue = 0;
    std::list<MetaData> m_lstMetaData;
};
