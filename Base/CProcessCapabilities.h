#pragma once
#include <cstdint>

#include "Base/CZuError.h"

// The capabilities the agent keeps once a job hands its scan to a user. The job goes on as root
// after the scan (job files, mounts and snapshots given back, programs it runs as root), but it
// needs no more than kAgentSet for that; everything else is dropped from the permitted, effective,
// inheritable and bounding sets before the switch, for good. While the effective id is the
// user's the kernel empties the effective set; a thread in a root file-access scope gets the file
// capabilities of the permitted set back.
class CProcessCapabilities
{
public:
    // CHOWN, DAC_OVERRIDE, DAC_READ_SEARCH, FOWNER, FSETID, KILL, SETGID, SETUID and SYS_ADMIN
    // (mounts of shares and snapshots, "trusted." attributes). One bit per capability number.
    static const uint64_t kAgentSet;

    // Keeps only `kept` in the process's sets (root only). The bounding set is narrowed first,
    // then the permitted set; a failure leaves the process with the sets it had where it can.
    static CZuError KeepOnly(uint64_t kept);
    // The process's permitted (or effective) set now.
    static CZuError Read(uint64_t& permitted, uint64_t& effective);
};
