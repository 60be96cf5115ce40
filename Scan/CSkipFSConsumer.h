#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CScanJobCallback;

// Keeps the scan of a work unit on its own volume. A walked folder on another device than the
// source volume's:
//   - of the source volume after all (a bind mount: same volume name): passes; its device is
//     remembered and later folders of it pass without a lookup;
//   - on a skipped file-system type (skipFS) other than the source's: stopped with 20001 "Skip
//     folder [%s] based on FSType", subtree included, and reported to the event sink
//     (SendSkipFSEvent, which applies "SkippedItemEventLevel" and the silent lists);
//   - otherwise a new mount: handed to the callback (OnNewMountPath) as a work unit of its own
//     and stopped with 20001 "Identified new mount path [%s]. ...".
// Files, items not from the walk and raw devices pass untouched.
class CSkipFSConsumer : public CItemConsumerChain
{
public:
    CSkipFSConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                    uint64_t ullSourceDeviceId, const std::string& strSourceVolume, const std::string& strSourceFsType);
    ~CSkipFSConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    bool IsKnownDevice(uint64_t ullDevice);

    CScanJobCallback* m_pCallback;
    uint64_t m_ullSourceDeviceId;
    std::set<uint64_t> m_knownDevices;
    std::string m_strSourceVolume;
    std::string m_strSourceFsType;
    std::mutex m_lock;  // the known devices
};
