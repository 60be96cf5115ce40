#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CJobInfoMetadataReader.h"

// Finds the earlier job's metadata that holds a value and reads it. The manager has one reader
// per job it was built for: the snapshot job's first (when not 0), then the job's own (when not 0
// and not the same job). The data mover, deployment, application, reference time and flags
// name where the index keeps the metadata; the stand-in keeps every job's metadata in the agent
// home (CJobInfoMetadataFile) and does not need them. Not thread-safe: one job thread uses it.
class CJobInfoMetadataReaderManager
{
public:
    CJobInfoMetadataReaderManager(const std::string& strDataMover, int64_t jobId, int64_t snapJobId,
                                  uint32_t realmsetId, uint32_t applicationNumber, uint32_t referenceTime,
                                  int nFlags);
    virtual ~CJobInfoMetadataReaderManager();

    // Makes the reader that holds the key in the container the active reader; without one, the
    // first reader that has the container (its read then answers "not found"). Neither: no
    // active reader and Win32 1168. A reader whose metadata cannot be loaded: its error, no
    // active reader. The metadata class is that of every value in the stand-in.
    CZuError GetReaderForKey(const std::string& strContainer, const std::string& strKey, uint32_t metadataClass);
    // The files of a container: the first reader whose job stored the container becomes the
    // active reader; its files are copied into strDestFolder and listNames gets their names.
    // Win32 1168 when no job of the manager stored the container (no active reader then).
    CZuError DownloadFiles(const std::string& strContainer, std::list<std::string>& listNames,
                           const std::string& strDestFolder, uint32_t metadataClass);
    // One file of a container, copied to strLocalPath (strDestFolder is created when missing):
    // the first reader whose job stored it becomes the active reader. Win32 1168 when no job of
    // the manager stored that file (no active reader then).
    CZuError DownloadFile(const std::string& strContainer, const std::string& strName, const std::string& strDestFolder,
                          const std::string& strLocalPath, uint32_t metadataClass);
    // The reader that served the last request; empty before one and after a failed one.
    CJobInfoMetadataReaderPtr GetActiveMetadataReader() const { return m_ptrActiveReader; }

    // One value through the reader that holds it: the lookup's error, Win32 14 without an active
    // reader, or the reader's error, each with this location pushed.
    template <typename T>
    CZuError GetValueForKey(const std::string& strContainer, const std::string& strKey, T& value,
                            uint32_t metadataClass)
    {
        CZuError error = GetReaderForKey(strContainer, strKey, metadataClass);
        if (error.IsError())
            return error.Push(FXLOC);
        CJobInfoMetadataReaderPtr ptrReader = GetActiveMetadataReader();
        if (!ptrReader)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        error = ptrReader->getValueForKey(strContainer, strKey, value);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }

private:
    // The files the reader's job stored in the container; bStored false when it stored none.
    static CZuError ListStoredFiles(const CJobInfoMetadataReaderPtr& ptrReader, const std::string& strContainer,
                                    std::list<std::string>& listNames, bool& bStored);

    std::vector<CJobInfoMetadataReaderPtr> m_readers;
    CJobInfoMetadataReaderPtr m_ptrActiveReader;
};

typedef std::shared_ptr<CJobInfoMetadataReaderManager> CJobInfoMetadataReaderManagerPtr;
