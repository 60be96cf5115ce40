/*
 * Carries plain values between a caller and QDSnapClientAPI without checking them. The caller
 * fills in the ids and the mount host before a call; the client reads them and rebuilds the volume
 * list, so results of an earlier call on the same record are lost.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Storage/SMVolumeInfo.h"

// The snapshot client's record of one live-mount request: what to mount (an archive file of a
// job) and, after a lookup or a mount, the volumes found or mounted.
class SMVolSnapInfo
{
public:
    void setArchFileId(int32_t nId) { m_nArchFileId = nId; }
    void setRealmsetId(int32_t nId) { m_nRealmsetId = nId; }
    void setCopyParam(int32_t nValue) { m_nCopyParam = nValue; }
    void setCopyParamType(int32_t nValue) { m_nCopyParamType = nValue; }
    uint32_t getSnapActionFlags() const { return m_uSnapActionFlags; }
    // Replaces the whole value; to add one flag, combine it with getSnapActionFlags first.
    void setSnapActionFlags(uint32_t uFlags) { m_uSnapActionFlags = uFlags; }
    void setJobId(int32_t nId) { m_nJobId = nId; }
    void setOpSource(int32_t nValue) { m_nOpSource = nValue; }
    void setRetrieveValidFlags(uint32_t uFlags) { m_uRetrieveValidFlags = uFlags; }
    void setMountHostName(const std::string& strHost) { m_strMountHost = strHost; }

    int32_t getArchFileId() const { return m_nArchFileId; }
    int32_t getRealmsetId() const { return m_nRealmsetId; }
    int32_t getJobId() const { return m_nJobId; }
    const std::string& getMountHostName() const { return m_strMountHost; }
    // Gives access to the list itself, so the client can clear and refill it in place.
    std::vector<SMVolumeInfo>& getVolumeList() { return m_volumes; }
    const std::vector<SMVolumeInfo>& getVolumeList() const { return m_volumes; }

private:
    // An id that was not set reads as 0, which is not told apart from a real 0.
    int32_t m_nArchFileId = 0;
    int32_t m_nRealmsetId = 0;
    int32_t m_nCopyParam = 0;
    int32_t m_nCopyParamType = 0;
    uint32_t m_uSnapActionFlags = 0;
    int32_t m_nJobId = 0;
    int32_t m_nOpSource = 0;
    uint32_t m_uRetrieveValidFlags = 0;
    std::string m_strMountHost;
    std::vector<SMVolumeInfo> m_volumes;
};
