#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// The process-wide channel through which every part of the scan raises job events and pending
// causes. The file-system job installs the job's implementation during its configuration.
class ISendEventInterface
{
public:
    virtual ~ISendEventInterface();

    // The installed instance, or empty.
    static std::shared_ptr<ISendEventInterface> GetInstance();
    static void SetInstance(std::shared_ptr<ISendEventInterface> instance);

    virtual void SendEvent(const CZuError& error, int first, int64_t jobId, int last) = 0;
    virtual void SendInfoEvent(const CZuError& error, int64_t jobId, int option) = 0;
    virtual void SendMinorEvent(const CZuError& error, int64_t jobId, int option) = 0;
    virtual void SendMajorEvent(const CZuError& error, int64_t jobId, int option) = 0;
    virtual void SendCriticalEvent(const CZuError& error, int64_t jobId, int option) = 0;
    virtual void SetPendingCause(const CZuError& error, int64_t jobId) = 0;
    virtual void SetPendingCauseAndEvent(const CZuError& error, int first, int second) = 0;
    virtual void SetPendingCauseAndCriticalEvent(const CZuError& error, int first) = 0;
    // A folder skipped because it lies on an excluded file system.
    virtual CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) = 0;
};

typedef std::shared_ptr<ISendEventInterface> ISendEventInterfacePtr;
