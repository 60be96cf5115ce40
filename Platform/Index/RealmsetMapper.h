#pragma once
#include <cstdint>

// Maps a realmset number (as stubs carry it) to the realmset id the archive manager knows, from
// the archive manager's catalog (ArMgrClientAPI, table "realmsets"). Every lookup is a journaled
// query of the catalog.
class RealmsetMapper
{
public:
    RealmsetMapper() {}
    virtual ~RealmsetMapper();

    // The realmset id; 0 for a number the catalog does not list, or when it cannot be read.
    virtual uint64_t numberToId(uint64_t realmsetNumber);
};
