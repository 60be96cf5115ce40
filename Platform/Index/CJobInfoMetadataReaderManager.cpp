/*
 * Asks a short list of job readers in a fixed order and leaves the one that served the request in
 * m_ptrActiveReader. Each lookup clears that pointer first and sets it only on success, so the
 * reader of an earlier request is not mistaken for the current one. Values are looked up in loaded
 * metadata, files in the folders on disk. A reader that lacks what is asked for passes the turn to
 * the next, while any other error ends the search.
 */
#include "Platform/Index/CJobInfoMetadataReaderManager.h"

#include <algorithm>

#include "Base/CAgentHome.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"

namespace
{
const uint32_t kWin32NotFound = FXWin32::kNotFound;
}

CJobInfoMetadataReaderManager::CJobInfoMetadataReaderManager(const std::string& /*strDataMover*/, int64_t jobId,
                                                             int64_t snapJobId, uint32_t /*realmsetId*/,
                                                             uint32_t /*applicationNumber*/,
                                                             uint32_t /*referenceTime*/, int /*nFlags*/)
{
    if (snapJobId != 0)
        m_readers.push_back(std::make_shared<CJobInfoMetadataReader>(snapJobId));
    // With both ids 12 there is one reader, so the same job is not searched twice; with both 0
    // there is none, and a lookup ends in kWin32NotFound.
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
        // Metadata is loaded only when a reader's turn comes: if the first one has the key, the
        // second is not read. A load error ends the search even when an earlier reader already had
        // the container.
        CZuError error = ptrReader->Load();
        if (error.IsError())
            return error.Push(FXLOC);
        if (ptrReader->HasKey(strContainer, strKey))
        {
            m_ptrActiveReader = ptrReader;
            return CZuError::Success();
        }
        // Only remembered, because a key in a later reader wins over a container in an earlier
        // one. If the snapshot job has the container without the key and the job's own metadata
        // has both, the job's own reader is chosen.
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

CZuError CJobInfoMetadataReaderManager::DownloadFiles(const std::string& strContainer, std::list<std::string>& listNames,
                                                      const std::string& strDestFolder, uint32_t /*metadataClass*/)
{
    m_ptrActiveReader.reset();
    for (const CJobInfoMetadataReaderPtr& ptrReader : m_readers)
    {
        std::list<std::string> listFound;
        bool bStored = false;
        CZuError error = ListStoredFiles(ptrReader, strContainer, listFound, bStored);
        if (error.IsError())
            return error.Push(FXLOC);
        if (!bStored)
            continue;
        // A stored but empty container still ends the search with success: listNames becomes empty
        // and the destination folder is not created.
        if (!listFound.empty())
        {
            error = CAgentHome::EnsureFolder(strDestFolder);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        for (const std::string& strName : listFound)
        {
            // The names come from List and are single path components, so each file lands directly
            // in strDestFolder. If a copy fails, those made before it stay there, but listNames
            // keeps its old content and no reader is active.
            error = ptrReader->DownloadFile(strContainer, strName, strDestFolder + "/" + strName);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        m_ptrActiveReader = ptrReader;
        listNames = listFound;
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorWin32(FXLOC, kWin32NotFound, "No job stored the container [%s]", strContainer.c_str());
}

CZuError CJobInfoMetadataReaderManager::DownloadFile(const std::string& strContainer, const std::string& strName,
                                                     const std::string& strDestFolder, const std::string& strLocalPath,
                                                     uint32_t /*metadataClass*/)
{
    m_ptrActiveReader.reset();
    for (const CJobInfoMetadataReaderPtr& ptrReader : m_readers)
    {
        std::list<std::string> listFound;
        bool bStored = false;
        CZuError error = ListStoredFiles(ptrReader, strContainer, listFound, bStored);
        if (error.IsError())
            return error.Push(FXLOC);
        // Unlike in DownloadFiles, having the container is not enough: the search goes on until a
        // job has this very file. A name that is no single component matches nothing in the list
        // and so ends as not found.
        if (!bStored || std::find(listFound.begin(), listFound.end(), strName) == listFound.end())
            continue;
        // The folder created is strDestFolder, but the file is written to strLocalPath; the caller
        // has to keep the two in agreement.
        error = CAgentHome::EnsureFolder(strDestFolder);
        if (error.IsError())
            return error.Push(FXLOC);
        error = ptrReader->DownloadFile(strContainer, strName, strLocalPath);
        if (error.IsError())
            return error.Push(FXLOC);
        m_ptrActiveReader = ptrReader;
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorWin32(FXLOC, kWin32NotFound, "No job stored [%s] in the container [%s]", strName.c_str(),
                                   strContainer.c_str());
}

CZuError CJobInfoMetadataReaderManager::ListStoredFiles(const CJobInfoMetadataReaderPtr& ptrReader, const std::string& strContainer,
                                                        std::list<std::string>& listNames, bool& bStored)
{
    bStored = false;
    CZuError error = CJobInfoMetadataFiles::List(ptrReader->GetJobId(), strContainer, listNames);
    // Turns "no such container" into success with bStored false, so the loops above can tell it
    // from a real failure, which must stop them.
    if (FXErrorUtil::IsWin32(error, kWin32NotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    bStored = true;
    return CZuError::Success();
}
