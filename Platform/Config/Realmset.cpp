/*
 * Hands the record to the CConfigEntity base, adding no further setup.
 */
#include "Platform/Config/Realmset.h"

Realmset::Realmset(CServerFixtures::RecordPtr subclientRecord) : CConfigEntity(subclientRecord, "") {}
Realmset::~Realmset() {}
