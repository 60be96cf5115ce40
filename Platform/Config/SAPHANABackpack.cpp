#include "Platform/Config/SAPHANABackpack.h"

#include "Platform/Config/DatabaseDataStreams.h"

SAPHANABackpack::SAPHANABackpack(const Subclient* pSubclient) : m_pSubclient(pSubclient) {}

bool SAPHANABackpack::IsSetUp() const
{
    int nStreams = 0;
    return ReadDatabaseDataStreams(m_pSubclient, nStreams) != 1168;
}

int SAPHANABackpack::getDataBackupStreams(int& nStreams, void* /*pContext*/) const
{
    return ReadDatabaseDataStreams(m_pSubclient, nStreams);
}
