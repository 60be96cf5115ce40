/*
 * Extends the collect-files record with a second list that stands beside the base class's entries
 * and shares its mutex. Entities are added with their file path, numbered and made relative in the
 * same call as the collect entries, and written under the root message when the base class saves.
 */
#include "Platform/IndexServer/CCollectFilesInfoSolrCloud.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"

CCollectFilesInfoSolrCloud::CCollectFilesInfoSolrCloud() {}

CCollectFilesInfoSolrCloud::~CCollectFilesInfoSolrCloud() {}

CZuError CCollectFilesInfoSolrCloud::CreateCollectFileInfo(std::shared_ptr<CCollectFilesInfo>& ptrInfo)
{
    ptrInfo = MakeNoThrow<CCollectFilesInfoSolrCloud>();
    if (!ptrInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CCollectFilesInfoSolrCloud::AddSolrCloudEntity(const FileScan::SolrCloudEntity& entity)
{
    SEntity added;
    added.number = 0;
    if (entity.getstring(1, added.file) != CNMessageBase::eOk || added.file.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "SolrCloud entity names no collect file");
    // Only the file is required, so the results of these reads are not checked.
    entity.getstring(2, added.client);
    entity.getstring(3, added.role);
    entity.getstring(4, added.collection);
    std::lock_guard<std::mutex> guard(m_lock);
    m_entities.push_back(added);
    return CZuError::Success();
}

CZuError CCollectFilesInfoSolrCloud::NumberCollectFiles(const std::string& strBasePath, int32_t& nStart)
{
    // The base class moves nStart past its highest number, so the lower limit for the entities is
    // kept from before the call.
    const int32_t nFirst = nStart;
    CZuError error = CCollectFilesInfo::NumberCollectFiles(strBasePath, nStart);
    if (error.IsError())
        return error.Push(FXLOC);
    // Taken only after the base call, which locks the same non-recursive mutex itself; holding it
    // earlier would deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    for (SEntity& entity : m_entities)
    {
        std::string strRelative;
        if (!ParseCollectFile(strBasePath, entity.file, entity.number, strRelative) || entity.number < nFirst)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Collect file [%s] is not numbered from [%s]", entity.file.c_str(),
                                           strBasePath.c_str());
        entity.file = strRelative;
    }
    return CZuError::Success();
}

// Must not lock m_lock, as SerializeAndSave already holds it here.
CZuError CCollectFilesInfoSolrCloud::AddKindMembers(CNMessageBase& root)
{
    for (const SEntity& entity : m_entities)
    {
        CNMessageBasePtr ptrEntity = root.addlistobject("solrCloudEntity");
        ptrEntity->setstring("collectFile", entity.file);
        ptrEntity->setint64("number", entity.number);
        ptrEntity->setstring("nodeClientName", entity.client);
        ptrEntity->setstring("roleName", entity.role);
        ptrEntity->setstring("collectionName", entity.collection);
    }
    return CZuError::Success();
}
