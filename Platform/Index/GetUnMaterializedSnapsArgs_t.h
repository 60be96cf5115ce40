#pragma once
#include <cstdint>
#include <string>

// The question "which earlier snapshot jobs of this subclient were never copied".
struct GetUnMaterializedSnapsArgs_t
{
    uint64_t appNumber = 0;   // the subclient's application number
    uint64_t snapJobId = 0;   // the snapshot job being copied
    uint64_t realmsetId = 0;
    uint64_t reserved4 = 0;
    uint64_t reserved5 = 0;
    std::string reserved6;
    std::string reserved7;
};
