#pragma once

class Subclient;

// The subclient fixture's "databaseDataStreams" option, shared by the database settings
// (OracleBackpack, SAPHANABackpack): 0 with the count; 1168 without a subclient or the option;
// 13 when the value is not a decimal count from 0 to 2147483647.
int ReadDatabaseDataStreams(const Subclient* pSubclient, int& nStreams);
