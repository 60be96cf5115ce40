#pragma once
#include <cstdint>
#include <string>

// What the snapshot backup manager reports about the secondary (replica) copy of a path of
// snapshot engine 3. m_sSecondaryMetadata is the replica snapshot's metadata text in the form of
// the path's own metadata (empty: the path has no secondary copy); m_sInfo2 to m_sInfo8 are
// filled for the SnapDiff engine and not read here; m_nControlHostId names the replica's control
// host (0: none).
struct NetAppSecondarySnapInfo
{
    std::string m_sSecondaryMetadata;
    std::string m_sInfo2;
    std::string m_sInfo3;
    std::string m_sInfo4;
    std::string m_sInfo5;
    std::string m_sInfo6;
    std::string m_sInfo7;
    std::string m_sInfo8;
    int32_t m_nControlHostId = 0;
};
