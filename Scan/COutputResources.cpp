#include "Scan/COutputResources.h"

const char COutputResources::kDeletedItemsVolume[] = "DeletedItems";

COutputResources::COutputResources() : m_nIndex(0) {}

COutputResources::COutputResources(const COutputResources& other)
    : m_nIndex(other.m_nIndex),
      m_strSourceVolume(other.m_strSourceVolume),
      m_strVolumeId(other.m_strVolumeId),
      m_ptrDirChangeConsumer(other.m_ptrDirChangeConsumer),
      m_ptrCollectConsumer(other.m_ptrCollectConsumer),
      m_ptrSpareConsumer(other.m_ptrSpareConsumer),
      m_ptrAncestorConsumer(other.m_ptrAncestorConsumer)
{
}

// Members go in reverse order of declaration: ancestor, spare, collect and dir-change consumers,
// then the volume id and the source volume.
COutputResources::~COutputResources() {}
