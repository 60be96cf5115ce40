#pragma once
#include <cstdint>

// Whether the application indexes with index version 2 (subclient option "indexingV2", default
// false). Status 0 on success; 1168 when the server does not know the application.
int shouldUseIndexingV2(uint64_t realmsetId, int32_t appNumber, bool& useV2);
