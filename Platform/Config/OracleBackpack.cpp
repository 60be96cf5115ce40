/*
 * Answers stream questions about a subclient by delegating to ReadDatabaseDataStreams.
 */
#include "Platform/Config/OracleBackpack.h"

#include "Base/FXWin32Error.h"
#include "Platform/Config/DatabaseDataStreams.h"

OracleBackpack::OracleBackpack(const Subclient* pSubclient) : m_pSubclient(pSubclient) {}

bool OracleBackpack::IsSetUp() const
{
    int nStreams = 0;
    // Only kNotFound means not set up; any other failure still counts as set up.
    return ReadDatabaseDataStreams(m_pSubclient, nStreams) != int(FXWin32::kNotFound);
}

int OracleBackpack::getDataBackupStreams(int& nStreams, void* /*pContext*/) const
{
    return ReadDatabaseDataStreams(m_pSubclient, nStreams);
}
