#pragma once

class Subclient;

// The database backup settings of an SAP HANA subclient. Stand-in: the subclient fixture's option
// "databaseDataStreams" (a decimal count). Without a subclient, or without the option, there are
// no settings: getDataBackupStreams answers 1168; a value that is no number answers 13.
class SAPHANABackpack
{
public:
    explicit SAPHANABackpack(const Subclient* pSubclient);

    // Whether the subclient has database backup settings at all.
    bool IsSetUp() const;
    // 0 with the data-backup stream count, or the status of the failure (count untouched).
    int getDataBackupStreams(int& nStreams, void* pContext) const;

private:
    const Subclient* m_pSubclient;
};
