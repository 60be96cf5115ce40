#include "Scan/CNotBuiltError.h"
#include "Scan/Unix/HardLinkManager.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"

bool HardLinkManager::SplitHCollectFile(unsigned int /*a_uiResourceCount*/, bool /*a_bSplit*/, unsigned int /*a_uiSplitCount*/)
{
    throw HardLinkManagerCriticalException(CNotBuiltError::Text("HardLinkManager::SplitHCollectFile", 10));
}

bool HardLinkManager::MergeSplitFiles(unsigned int& /*a_uiLastCollectFileNumber*/, int& /*iSkipCollectCount*/)
{
    throw HardLinkManagerCriticalException(CNotBuiltError::Text("HardLinkManager::MergeSplitFiles", 10));
}
