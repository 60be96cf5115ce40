#include "Scan/Brindle/CPostProcessCollectFilesBrindle.h"

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CNotBuiltError.h"

CPostProcessCollectFilesBrindle::CPostProcessCollectFilesBrindle(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                                                 std::list<COutputResources>& outputResources)
    : CPostProcessCollectFiles(ptrOptions, outputResources)
{
}

CPostProcessCollectFilesBrindle::~CPostProcessCollectFilesBrindle() {}

CZuError CPostProcessCollectFilesBrindle::Run()
{
    for (const COutputResources& resources : m_outputResources)
    {
        LOG(5, "Output resource [%d] SourceVolumePath=[%s], VolumeID=[%s], ptrCollect=[%p], ptrDirChange=[%p]",
            resources.m_nIndex, resources.m_strSourceVolume.c_str(), resources.m_strVolumeId.c_str(),
            static_cast<void*>(resources.m_ptrCollectConsumer.get()), static_cast<void*>(resources.m_ptrDirChangeConsumer.get()));
        if (!getItemConsumerInstanceOf<CFlatCollectFile>(resources.m_ptrCollectConsumer))
        {
            LOG(3, "collect file %d is not set", resources.m_nIndex);
            continue;
        }
        return CNotBuiltError::Make(FXLOC, "CPostProcessCollectFilesBrindle::Run", 12);
    }
    return CZuError::Success();
}
