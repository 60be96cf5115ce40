/*
 * Answers stream questions about one subclient, calling ReadDatabaseDataStreams anew each time.
 */
#include "Platform/Config/SAPHANABackpack.h"

#include "Base/FXWin32Error.h"
#include "Platform/Config/DatabaseDataStreams.h"

SAPHANABackpack::SAPHANABackpack(const Subclient* pSubclient) : m_pSubclient(pSubclient) {}

bool SAPHANABackpack::IsSetUp() const
{
    int nStreams = 0;
    // Any status but kNotFound counts as set up, other failures included; the count is dropped.
    return ReadDatabaseDataStreams(m_pSubclient, nStreams) != int(FXWin32::kNotFound);
}

int SAPHANABackpack::getDataBackupStreams(int& nStreams, void* /*pContext*/) const
{
    return ReadDatabaseDataStreams(m_pSubclient, nStreams);
}
