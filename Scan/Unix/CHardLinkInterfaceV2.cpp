/*
 * Sends each item down one of two roads: the ordinary chain, or the handling here with evaluators
 * and writers borrowed from the chain's end link. On the second road the dir-change verdict comes
 * first and ends the work on a rejected file. The backup-type verdict then decides only about the
 * recording, not about the dir-change writer. Once a file finds no end link, the shared flag sends
 * later items of all these links down the chain.
 */
#include "Scan/Unix/CHardLinkInterfaceV2.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXCodeLocation.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/HardLinkManager.h"

CHardLinkInterfaceV2::CHardLinkInterfaceV2(const std::string& strResultsFolder,
                                           const std::shared_ptr<CUnixFileNameFactory>& ptrFactory, int nCollectNumber,
                                           const CItemConsumerPtr& ptrNext)
    : CHardLinkInterface(strResultsFolder, ptrFactory, nCollectNumber, ptrNext, true)
{
    LOG(3, "Hard-link V2 is enabled");
    // Switched on before any item arrives: while the switch is off the manager records nothing,
    // and registerWithHLTable returns an error for this class.
    FXErrorUtil::Ignore(HardLinkManager::EnableHardLinkFeature(), FXLOC, "setting the process-wide switch has no failure");
    // The first hard-link file opens the table again when it is not open, and fails with the cause.
    FXErrorUtil::Ignore(OpenHardLinkTable(), FXLOC, "opened again, with the failure returned, by the first hard-link file");
}

CHardLinkInterfaceV2::~CHardLinkInterfaceV2() {}

CZuError CHardLinkInterfaceV2::CloseHardLinkTable(std::list<COutputResources>& /*listResources*/)
{
    return CZuError::Success();
}

std::shared_ptr<CDirChangeCollectItemConsumer> CHardLinkInterfaceV2::FindDirChangeCollectConsumer()
{
    std::lock_guard<std::mutex> lock(m_lookupLock);
    // An empty result is not remembered here, so another call would search again; Process avoids
    // that by clearing s_bReportOnce after a miss.
    if (!m_ptrDirChangeCollect)
        m_ptrDirChangeCollect = getItemConsumerInstanceOf<CDirChangeCollectItemConsumer>(m_ptrNextConsumer);
    return m_ptrDirChangeCollect;
}

CZuError CHardLinkInterfaceV2::Process(const CItemPtr& ptrItem)
{
    const bool bFolder = ptrItem->IsFolder();
    const uint32_t nLinks = ptrItem->GetHardLinkCount();
    // Read once, so the log line and the decision below agree even when another thread clears the
    // flag in between.
    const bool bReportOnce = s_bReportOnce.load();
    LOG(3, "hlink=%d for %s '%s' (%d)", int(nLinks), bFolder ? "folder" : "file",
        ptrItem->GetSourceFullyQualifiedItemName().c_str(), bReportOnce ? 1 : 0);

    // A file with 2 links and a local path of 1023 bytes passes this test and takes the hard-link
    // road; with 1024 bytes it goes down the chain.
    if (bFolder || nLinks < 2 || !bReportOnce || ptrItem->GetLocalFullyQualifiedItemName().size() > kMaxHardLinkPath)
    {
        bool bQualified = false;
        SXScannerConfigurationBagId::idItemPostProcessQualified.TryRead(*ptrItem->GetItemBag(), bQualified);
        if (bQualified)
            return CZuError::Success();
        return CItemConsumerChain::Process(ptrItem);
    }

    std::shared_ptr<CDirChangeCollectItemConsumer> ptrEnd = FindDirChangeCollectConsumer();
    if (!ptrEnd)
    {
        // The exchange returns the earlier value, so of several threads that get here together
        // just one writes the error line.
        if (s_bReportOnce.exchange(false))
            LOG(-1, "Unable find instance of CDirChangeCollectItemConsumer");
        return CItemConsumerChain::Process(ptrItem);
    }

    // A missing evaluator counts as acceptance, here and for the backup type below. A file
    // rejected here is neither recorded nor handed to a writer.
    const CItemEvaluatorPtr& ptrDirChangeEvaluator = ptrEnd->GetDirChangeEvaluator();
    if (ptrDirChangeEvaluator && !ptrDirChangeEvaluator->IsSelected(ptrItem))
        return CZuError::Success();

    const CItemEvaluatorPtr& ptrBackupTypeEvaluator = ptrEnd->GetBackupTypeEvaluator();
    if (!ptrBackupTypeEvaluator || ptrBackupTypeEvaluator->IsSelected(ptrItem))
    {
        ptrItem->setSelected();
        CZuError error = registerWithHLTable(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
        // The file is counted once, as a record of its hard-link part after the merge, not here in
        // the volume's collect file that never receives its line.
        const CItemConsumerPtr& ptrAncestors = ptrEnd->GetAncestorConsumer();
        if (ptrAncestors)
        {
            error = ptrAncestors->Process(ptrItem);
            if (error.IsError())
                return error.Push(FXLOC);
        }
    }

    // Files the backup-type evaluator turned down get here too, without a record. A file whose
    // recording failed does not, since the error returned above.
    const CItemConsumerPtr& ptrDirChange = ptrEnd->GetDirChangeConsumer();
    if (ptrDirChange)
    {
        CZuError error = ptrDirChange->Process(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}
