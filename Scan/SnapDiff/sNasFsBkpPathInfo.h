#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Scan/SnapDiff/QtreeMap.h"

// The SnapDiff record of one content path: the snapshot being catalogued and the previous one,
// the array and file system that hold them, and the volume path on both sides. Filled once by the
// SnapDiff catalog job's Prepare (one record per content path for which the snapshot manager
// gave both metadata and a mount path) and handed on by copy through the bag
// ("idSnapDiffScanMetadata"). The engine values are carried for the SnapDiff engine only.
struct sNasFsBkpPathInfo
{
    std::string m_sPrevFullSnap;
    std::string m_sPrevIncrSnap;   // fourth part of the volume unique id
    std::string m_sPrevVolume;
    std::string m_sArrayName;      // first part of the volume unique id
    std::string m_sFileSystem;     // second part
    std::string m_sSnapshot;       // third part: the snapshot being catalogued
    std::string m_sVolume;         // current volume path, no trailing "/"
    std::string m_sScanPath;       // the content path; key of the map
    std::string m_sLocalScanPath;  // the content path as this proxy sees it
    std::string m_sMountPath;      // where the snapshot is mounted on this proxy
    bool m_bEngineFlag1 = false;
    bool m_bEngineFlag2 = false;
    int32_t m_nEngineValue1 = 0;
    int32_t m_nEngineValue2 = 0;
    int32_t m_nEngineValue3 = 0;
    bool m_bEngineFlag3 = false;
    bool m_bEngineFlag4 = false;
    std::vector<QtreeMap> m_vQtrees;
    std::string m_sPrimaryArrayName;
    std::string m_sPrimaryFileSystem;
    std::string m_sPrimarySnapshot;
    std::string m_sPrimaryVolume;  // compared with m_sPrevVolume
    std::string m_sPrevSnap;       // the previous snapshot handed to the engine
    std::string m_sEngineText;
    bool m_bSnapDiffDisabled = false;
    int32_t m_nEngineId = 0;
    uint64_t m_nSnapMetaValue = 0;
};

// Scan path (exact, case-sensitive order) -> its SnapDiff record.
typedef std::map<std::string, sNasFsBkpPathInfo> SnapDiffMetadataMap;
