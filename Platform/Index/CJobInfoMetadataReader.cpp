/*
 * Loads one job's containers into memory and answers questions about values from that copy. The
 * const queries never load by themselves, so before the first Load they answer as for a job
 * without containers. DownloadFile goes to the disk by job id and needs no Load.
 */
#include "Platform/Index/CJobInfoMetadataReader.h"

#include "Platform/Index/CJobInfoMetadataFiles.h"

CJobInfoMetadataReader::CJobInfoMetadataReader(int64_t jobId) : m_jobId(jobId), m_bLoaded(false) {}

CJobInfoMetadataReader::~CJobInfoMetadataReader() {}

CZuError CJobInfoMetadataReader::Load()
{
    if (m_bLoaded)
        return CZuError::Success();
    CZuError error = CJobInfoMetadataFile::Load(m_jobId, m_containers);
    if (error.IsError())
        return error.Push(FXLOC);
    m_bLoaded = true;
    return error;
}

bool CJobInfoMetadataReader::HasContainer(const std::string& strContainer) const
{
    return m_containers.count(strContainer) != 0;
}

bool CJobInfoMetadataReader::HasKey(const std::string& strContainer, const std::string& strKey) const
{
    CJobInfoMetadataFile::Containers::const_iterator found = m_containers.find(strContainer);
    // A container may be present with a null bag: HasContainer is then true, yet no key is found.
    return found != m_containers.end() && found->second && found->second->Exists(strKey);
}

CBagPtr CJobInfoMetadataReader::getContainerBag(const std::string& strContainer, int /*nBagKind*/) const
{
    CJobInfoMetadataFile::Containers::const_iterator found = m_containers.find(strContainer);
    if (found == m_containers.end())
        return CBagPtr();
    // A null bag becomes an empty one, so an empty pointer means only "no such container", which
    // getValueForKey relies on.
    return found->second ? std::make_shared<CBag>(*found->second) : std::make_shared<CBag>();
}

CZuError CJobInfoMetadataReader::DownloadFile(const std::string& strContainer, const std::string& strName,
                                              const std::string& strLocalPath) const
{
    CZuError error = CJobInfoMetadataFiles::Fetch(m_jobId, strContainer, strName, strLocalPath);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
