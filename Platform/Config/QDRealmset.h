#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Config/Realmset.h"

// The deployment (realmset) record of a deployment id, as the management server's records hold
// it: the server fixture's "realmsetGUID.<id>" (default: "<id as 8 hex digits>-0000-0000-0000-
// 000000000000"). Scripted failures: the server fixture's "fail" object, keys "QDRealmset::init"
// and "getRealmsetGUID".
class QDRealmset
{
public:
    explicit QDRealmset(uint32_t uRealmsetId);
    ~QDRealmset();

    // 0 on success, the scripted status otherwise.
    int init();
    // 0 on success; before a successful init 1.
    int getRealmsetGUID(std::string& strGUID) const;

private:
    uint32_t m_uRealmsetId;
    std::unique_ptr<Realmset> m_ptrRecord;
};
