/*
 * Records a file with several links in addition to its normal passage down the chain, using
 * registerWithHLTable of the base class. An error from the chain ends the work on the item, so
 * nothing is recorded for it.
 */
#include "Scan/Unix/CHardLinkInterfaceV1.h"

#include "Base/CLogWriter.h"
#include "Base/FXCodeLocation.h"

CHardLinkInterfaceV1::CHardLinkInterfaceV1(const std::string& strResultsFolder,
                                           const std::shared_ptr<CUnixFileNameFactory>& ptrFactory, int nCollectNumber,
                                           const CItemConsumerPtr& ptrNext)
    : CHardLinkInterface(strResultsFolder, ptrFactory, nCollectNumber, ptrNext, false)
{
    LOG(3, "Hard-link V1 is enabled");
}

CHardLinkInterfaceV1::~CHardLinkInterfaceV1() {}

CZuError CHardLinkInterfaceV1::Process(const CItemPtr& ptrItem)
{
    // Has to come before the test below, which reads the selection as the chain left it; a
    // selected file with 2 links is recorded, one with 1 link is not.
    CZuError error = CItemConsumerChain::Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    // Only files with several links: folders and single-link files are complete on the ordinary road.
    if (ptrItem->isSelected() && !ptrItem->IsFolder() && ptrItem->GetHardLinkCount() >= 2)
        return registerWithHLTable(ptrItem);
    return CZuError::Success();
}

CZuError CHardLinkInterfaceV1::CloseHardLinkTable(std::list<COutputResources>& /*listResources*/)
{
    return CZuError::Success();
}
