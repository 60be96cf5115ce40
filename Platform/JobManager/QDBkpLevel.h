#pragma once
#include <cstdint>

// Backup level of a job as the job manager numbers it (1 full, 2 incremental, 4 differential,
// ...); 0 when not known.
typedef uint32_t QDBkpLevel;
