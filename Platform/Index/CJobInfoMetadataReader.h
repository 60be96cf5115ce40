#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CZuError.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CJobInfoMetadataFile.h"

// The job-information metadata of one earlier job (CJobInfoMetadataFile), container by container.
// Reads only; not thread-safe while Load runs.
class CJobInfoMetadataReader
{
public:
    explicit CJobInfoMetadataReader(int64_t jobId);
    virtual ~CJobInfoMetadataReader();

    int64_t GetJobId() const { return m_jobId; }

    // Reads the job's metadata file once; later calls answer at once. A job that stored nothing
    // has no containers. A file that cannot be read or is malformed is an error (and the reader
    // stays unloaded, so the next call tries again).
    CZuError Load();
    bool HasContainer(const std::string& strContainer) const;
    bool HasKey(const std::string& strContainer, const std::string& strKey) const;

    // A copy of the container's values, or an empty pointer when the job has no such container.
    // Every caller passes 2 as the bag kind; the stand-in has one kind of bag.
    CBagPtr getContainerBag(const std::string& strContainer, int nBagKind) const;

    // One value of a container, read with the bag's typed read: a missing container is Win32
    // 1168 "Error retrieving container."; a container without values is logged (level 3) and
    // then read like any other (so a missing key is the bag's 1168, a value of another kind its
    // 13), with this location pushed.
    template <typename T>
    CZuError getValueForKey(const std::string& strContainer, const std::string& strKey, T& value) const
    {
        CBagPtr ptrBag = getContainerBag(strContainer, 2);
        if (!ptrBag)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Error retrieving container.");
        if (ptrBag->allKeys().empty())
            LOG(3, "Container empty, no values returned.");
        CZuError error = ptrBag->Read(strKey, value);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }

    // One file the job stored in a container (CJobInfoMetadataFiles), copied to strLocalPath;
    // Win32 1168 when it is not there.
    CZuError DownloadFile(const std::string& strContainer, const std::string& strName, const std::string& strLocalPath) const;

private:
    int64_t m_jobId;
    bool m_bLoaded;
    CJobInfoMetadataFile::Containers m_containers;
};

typedef std::shared_ptr<CJobInfoMetadataReader> CJobInfoMetadataReaderPtr;
