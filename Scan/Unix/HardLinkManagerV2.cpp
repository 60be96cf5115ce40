#include "Scan/Unix/HardLinkManagerV2.h"

#include "Scan/CNotBuiltError.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"

HardLinkManagerV2::HardLinkManagerV2() {}

HardLinkManagerV2::~HardLinkManagerV2() {}

bool HardLinkManagerV2::SplitHCollectFile(unsigned int /*a_uiResourceCount*/, bool /*a_bSplit*/, unsigned int /*a_uiSplitCount*/)
{
    throw HardLinkManagerCriticalException(CNotBuiltError::Text("HardLinkManagerV2::SplitHCollectFile", 10));
}

bool HardLinkManagerV2::MergeSplitFiles(unsigned int& /*a_uiLastCollectFileNumber*/, int& /*iSkipCollectCount*/,
                                        std::list<COutputResources>& /*listOutputResources*/)
{
    throw HardLinkManagerCriticalException(CNotBuiltError::Text("HardLinkManagerV2::MergeSplitFiles", 10));
}
