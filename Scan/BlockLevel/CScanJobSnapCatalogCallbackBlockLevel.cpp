/*
 * Chooses how the items of a block-level catalog are written and tells the next phase about it.
 * With metadata on, the base class supplies the output handler; with it off, each volume gets its
 * own small chain of a collect file and a directory-change consumer. Each such chain is recorded
 * in the shared list of output resources, which is guarded by m_csOutputResources together with
 * the counter that numbers the files.
 */
#include "Scan/BlockLevel/CScanJobSnapCatalogCallbackBlockLevel.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobSnapCatalogCallbackBlockLevel::CScanJobSnapCatalogCallbackBlockLevel() {}

CScanJobSnapCatalogCallbackBlockLevel::~CScanJobSnapCatalogCallbackBlockLevel() {}

std::string CScanJobSnapCatalogCallbackBlockLevel::AsString() const
{
    return CScanJobSnapCatalogCallback::AsString() + "/BlockLevelCatalogCallback";
}

bool CScanJobSnapCatalogCallbackBlockLevel::IsMetadataEnabled() const
{
    // The starting value is the default: if the bag holds no such entry, metadata counts as off.
    bool bMetadata = false;
    idMetaDataEnabled.TryRead(GetOptionsBag(), bMetadata);
    return bMetadata;
}

CZuError CScanJobSnapCatalogCallbackBlockLevel::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CScanJobSnapCatalogCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    strText += " -BlockLevel ";
    if (IsMetadataEnabled())
        strText += " -MetaDataEnabled ";
    // Empty when the command line carried no attrEx; the switch is then left out, since it would
    // stand there without a value.
    if (!m_strAttrEx.empty())
        strText += " -attrEx " + m_strAttrEx;
    return CZuError::Success();
}

CZuError CScanJobSnapCatalogCallbackBlockLevel::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    if (IsMetadataEnabled())
    {
        CZuError error = CScanJobSnapCatalogCallback::GetOutputHandler(strVolume, ptrHandler);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    LOG(0, "SourceVolumeName=%s referenceTime=%lld", strVolume.c_str(), static_cast<long long>(GetReferenceTime()));
    int32_t nIndex = 0;
    {
        // The lock covers only the counter. Each call keeps its own copy of the number, so two
        // volumes handled at once get, say, 1 and 2 and never share a file, while the files are
        // opened outside the lock.
        auto_lock guard(m_csOutputResources);
        nIndex = ++m_nOutputResourcesCount;
    }
    std::shared_ptr<CItemConsumer> ptrCollect;
    CZuError error = GetFlatCollectFile(ptrCollect, eCollectTypeWorkUnit, nIndex, "w");
    if (error.IsError())
        return error.Push(FXLOC);
    bool bIncrImageMode = false;
    idIncrImageMode.TryRead(GetOptionsBag(), bIncrImageMode);
    std::shared_ptr<CItemConsumer> ptrDirChange = CreateDirChangeConsumer(nIndex, bIncrImageMode, false);
    if (!ptrDirChange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "No dir-change consumer for volume [%s]", strVolume.c_str());
    // One evaluator fills both evaluator places of the chain, so both are judged by the same
    // object.
    std::shared_ptr<CItemEvaluator> ptrEvaluator = std::make_shared<CItemEvaluator>();
    std::shared_ptr<CItemConsumer> ptrChain =
        std::make_shared<CDirChangeCollectItemConsumer>(0, ptrEvaluator, ptrDirChange, ptrEvaluator, ptrCollect);
    std::shared_ptr<CConsumerOutputHandler> ptrNew = std::make_shared<CConsumerOutputHandler>();
    ptrNew->SetItemConsumer(ptrChain);

    // Holds the same consumers as the chain, so they stay alive and reachable through the list
    // even after the handler is released.
    COutputResources record;
    record.m_nIndex = nIndex;
    record.m_strSourceVolume = strVolume;
    FXErrorUtil::Ignore(FXPath::QDGetVolumeUniqueId(strVolume, record.m_strVolumeId), FXLOC,
                        "a volume without an id keeps its group by number");
    record.m_ptrDirChangeConsumer = ptrDirChange;
    record.m_ptrCollectConsumer = ptrCollect;
    {
        // Recorded only after every step has succeeded. A failure above uses up a number but
        // leaves no half-built record, and the caller's handler stays unchanged.
        auto_lock guard(m_csOutputResources);
        m_listOutputResources.push_back(record);
    }
    ptrHandler = ptrNew;
    return CZuError::Success();
}
