/*
 * Puts a hard-link consumer at the head of an output group's consumer chain when the option is on,
 * and reports the total size the hard-link manager holds. The manager is shared by the whole
 * process, while m_listHardLinkConsumers belongs to the job. An empty list therefore means this
 * job has no links yet: the first link resets the manager, and the total is 0 without asking it.
 * m_csOutputResources guards the list.
 */
#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/CLogWriter.h"
#include "Base/auto_lock.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CHardLinkInterfaceV1.h"
#include "Scan/Unix/CHardLinkInterfaceV2.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/HardLinkManagerV2.h"

CZuError CUnixScanJobCallback::CreateAndAddHardLinkConsumer(int nIndex, std::shared_ptr<CItemConsumer>& ptrChain)
{
    const bool bEnabled = SXScannerConfigurationBagId::idHardLinkEnable.ReadOr(m_ptrConfigurationBag, false);
    if (!bEnabled)
    {
        LOG(3, "Hard-link is not enabled");
        return CZuError::Success();
    }
    LOG(3, "Hard-link is enabled");
    std::shared_ptr<CUnixFileNameFactory> ptrFactory = std::dynamic_pointer_cast<CUnixFileNameFactory>(m_ptrFileNameFactory);
    if (!ptrFactory)
    {
        LOG(-1, "Unsupported name factory. Hard Link can't be supported.");
        // Switching the option off in the bag makes later readers of it treat hard links as
        // disabled too, in line with the chain left unchanged here.
        if (m_ptrConfigurationBag)
            SXScannerConfigurationBagId::idHardLinkEnable.Write(*m_ptrConfigurationBag, false);
        return CZuError::Success();
    }
    const bool bIndexV2 = SXScannerConfigurationBagId::idIndexV2.ReadOr(m_ptrConfigurationBag, false);

    // The hard-link files lie beside the collect files of the job.
    const std::string strFolder = m_strResultsPath.empty() ? ptrFactory->GetResultsFolderForSubclient() : m_strResultsPath;

    auto_lock guard(m_csOutputResources);
    // The first link of this job: the hard-link manager of an earlier job of the process (a
    // second run, a later phase) must not receive this job's files.
    if (m_listHardLinkConsumers.empty())
        CHardLinkInterface::ResetHardLinkManager();
    std::shared_ptr<CHardLinkInterface> ptrLink;
    if (bIndexV2)
        ptrLink = std::make_shared<CHardLinkInterfaceV2>(strFolder, ptrFactory, nIndex, ptrChain);
    else
        ptrLink = std::make_shared<CHardLinkInterfaceV1>(strFolder, ptrFactory, nIndex, ptrChain);
    m_listHardLinkConsumers.push_back(ptrLink);
    // The link was given the old chain when it was built, so the caller now feeds the link first.
    ptrChain = ptrLink;
    return CZuError::Success();
}

unsigned long long CUnixScanJobCallback::GetHardLinkTotalSize()
{
    {
        auto_lock guard(m_csOutputResources);
        if (m_listHardLinkConsumers.empty())
            return 0;
    }
    std::shared_ptr<HardLinkManagerV2> ptrManager = CHardLinkInterface::GetHardLinkManager();
    return ptrManager ? ptrManager->GetTotalSize() : 0;
}
