#pragma once
#include <cstdint>
#include <string>

#include "Base/BagKey.h"

// The configuration-bag keys the walker engine reads and writes, each with its one value kind
// (BagKey<T>). They are defined here, once: the scan's own list of keys
// (Scan/SXScannerConfigurationBagId.h) names these same constants for the keys it shares with the
// engine. The keys are constexpr so that a read made per scanned item costs what a read by a
// literal text costs.
namespace SXScanEngineBagId
{
// Job bag: several walker threads per work unit, and how many (a unit's own bag first).
inline constexpr BagKey<bool> idEnableFolderLevelMultithread{"EnableFolderLevelMultithread"};
inline constexpr BagKey<int32_t> idMaxWorkers{"MaxWorkers"};
// Job bag: the job walks long paths in the same pass (no later pass of its own).
inline constexpr BagKey<bool> idProcessLongPaths{"ProcessLongPaths"};
// Default context of the work units: wildcard filters match without regard to case.
inline constexpr BagKey<bool> idWildCardISC{"SC::WildCardISC"};
// Work-unit bag: the unit's path is a mount path found by an earlier pass.
inline constexpr BagKey<bool> idIsMountPath{"IsMountPath"};
// Work-unit bag: the followed symbolic link the unit's root was reached through, the user it holds
// the walk to and the entry judged (CLinkChain; missing for content).
inline constexpr BagKey<std::string> idLinkChain{"LinkChain"};
// Work-unit and expansion parameters: mounts below a content path.
inline constexpr BagKey<bool> idExpandIsClusterFSFilter{"isClusterFSFilter"};
inline constexpr BagKey<bool> idExpandIsSkipFSCheck{"isSkipFSCheck"};
inline constexpr BagKey<std::string> idExpandClusteredFSTypes{"sClusteredFSTypes"};
inline constexpr BagKey<bool> idExpandIsFollowMountPoint{"isFollowMountPoint"};
inline constexpr BagKey<bool> idExpandIsGpfsScan{"isGpfsScan"};
// Item bag: what a failure item failed with (the code is stored as a signed 32-bit value).
inline constexpr BagKey<int64_t> idItemErrorCode{"errorCode"};
inline constexpr BagKey<std::string> idItemErrorText{"errorText"};
// Item bag: the marks the scan's links leave for the collect writer.
inline constexpr BagKey<bool> idContentPush{"ContentPush"};
inline constexpr BagKey<bool> idItemMigrationAssistant{"MigrationAssistant"};
inline constexpr BagKey<bool> idItemExtentQualifiedFile{"ExtentQualifiedFile"};
inline constexpr BagKey<uint64_t> idItemExtentSize{"ExtentBackupFileExtentSize"};
} // namespace SXScanEngineBagId
