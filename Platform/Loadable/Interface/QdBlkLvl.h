#pragma once
#include <list>
#include <string>
#include <vector>

#include "Platform/Loadable/Interface/PluginHost.h"

// One volume handed to the block-level library: its source path and the path of its snapshot.
struct ScanObjects_t
{
    std::string first;   // source path
    std::string second;  // snapshot path
};

// The entries of the block-level library "QdBlkLvl", looked up by name after SkerroPluginInit.
// Each returns an error that becomes the result of the step that called it.
namespace QdBlkLvl
{
constexpr const char* kLibraryName = "QdBlkLvl";
constexpr const char* kCreateCollects = "CreateBlkLevelCollectFiles";
constexpr const char* kMerge = "MergeBitmapForBlockLevelSnap";
constexpr const char* kReset = "ResetBitmapsForFull";

// The extent collect files it writes into the job results folder: "BlkExtentCollect<n>.qdf".
constexpr const char* kExtentCollectPrefix = "BlkExtentCollect";
// Left by the reset: the next collect generation takes every block.
constexpr const char* kResetMarker = "BitmapsResetForFull.qdf";
// Where the merge writes the merged bitmap of the n-th volume: "BlkMerged<n>.bmp".
constexpr const char* kMergedPrefix = "BlkMerged";

typedef SPluginError (*PFN_CreateBlkLevelCollectFiles)(const std::vector<std::string>& args, int nSnapClientId,
                                                       const std::list<ScanObjects_t>& listPairs, int nStreams, int nEngineType,
                                                       const std::string& strJobResults, bool bAllowMultipleReaders,
                                                       int nStarvationFactor, bool bTrueUpJob, unsigned int& uExtentCount);
typedef SPluginError (*PFN_MergeBitmapForBlockLevelSnap)(uint32_t uAppNumber, uint32_t uRealmsetId,
                                                         const std::string& strJobResults,
                                                         const std::list<std::string>& listBitmaps);
typedef SPluginError (*PFN_ResetBitmapsForFull)(const std::string& strJobResults);
}  // namespace QdBlkLvl
