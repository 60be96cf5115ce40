#include "Platform/Index/CJobInfoMetadataReaderManager.h"

namespace
{
const uint32_t kWin32NotFound = 1168;
}

CJobInfoMetadataReaderManager::CJobInfoMetadataReaderManager(const std::string& /*strDataMover*/, uint32_t jobId,
                                                             uint32_t snapJobId, uint32_t /*realmsetId*/,
                                                             uint32_t /*applicationNumber*/,
                                                             uint32_t /*referenceTime*/, int /*nFlags*/)
{
    if (snapJobId != 0)
        m_readers.push_back(std::make_shared<CJobInfoMetadataReader>(snapJobId));
    if (jobId != 0 && jobId != snapJobId)
        m_readers.push_back(std::make_shared<CJobInfoMetadataReader>(jobId));
}

CJobInfoMetadataReaderManager::~CJobInfoMetadataReaderManager() {}

CZuError CJobInfoMetadataReaderManager::GetReaderForKey(const std::string& strContainer, const std::string& strKey,
                                                        uint32_t /*metadataClass*/)
{
    m_ptrActiveReader.reset();
    CJobInfoMetadataReaderPtr ptrWithContainer;
    for (const CJobInfoMetadataReaderPtr& ptrReader : m_readers)
    {
        CZuError error = ptrReader->Load();
        if (error.IsError())
            return error.Push(FXLOC);
        if (ptrReader->HasKey(strContainer, strKey))
        {
            m_ptrActiveReader = ptrReader;
            return CZuError::Success();
        }
        if (!ptrWithContainer && ptrReader->HasContainer(strContainer))
            ptrWithContainer = ptrReader;
    }
    if (ptrWithContainer)
    {
        m_ptrActiveReader = ptrWithContainer;
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorWin32(FXLOC, kWin32NotFound, "No job metadata holds [%s] in container [%s]",
                                   strKey.c_str(), strContainer.c_str());
}
