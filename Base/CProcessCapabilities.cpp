/*
 * Reads and narrows Linux capability sets through prctl and the raw capget and capset calls, with
 * each set held as a 64-bit mask. KeepOnly clears the bounding set first, then masks the other
 * sets in one capset call.
 */
#include "Base/CProcessCapabilities.h"

#include <errno.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Base/FXErrorUtil.h"

namespace
{
uint64_t Bit(int capability) { return uint64_t(1) << capability; }

// The highest capability number this kernel knows.
int LastCapability()
{
    // Starts from the headers' highest number and probes upwards, since a newer kernel may know
    // more; the limit of 63 keeps Bit's shift within 64 bits.
    int last = CAP_LAST_CAP;
    while (last < 63 && prctl(PR_CAPBSET_READ, last + 1, 0, 0, 0) >= 0)
        ++last;
    return last;
}

int GetSets(__user_cap_data_struct (&data)[2])
{
    // Version 3 of the interface splits each set over two 32-bit structures, hence the array of
    // two.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return int(syscall(SYS_capget, &header, data));
}
}  // namespace

const uint64_t CProcessCapabilities::kAgentSet = Bit(CAP_CHOWN) | Bit(CAP_DAC_OVERRIDE) | Bit(CAP_DAC_READ_SEARCH) |
                                                 Bit(CAP_FOWNER) | Bit(CAP_FSETID) | Bit(CAP_KILL) | Bit(CAP_SETGID) |
                                                 Bit(CAP_SETUID) | Bit(CAP_SYS_ADMIN);

CZuError CProcessCapabilities::Read(uint64_t& permitted, uint64_t& effective)
{
    __user_cap_data_struct data[2] = {};
    if (GetSets(data) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read the process's capabilities");
    permitted = uint64_t(data[0].permitted) | (uint64_t(data[1].permitted) << 32);
    effective = uint64_t(data[0].effective) | (uint64_t(data[1].effective) << 32);
    return CZuError::Success();
}

CZuError CProcessCapabilities::KeepOnly(uint64_t kept)
{
    // Dropping from the bounding set needs CAP_SETPCAP in the effective set, so this loop must run
    // before capset takes it away. Numbers the kernel does not know read as an error, not 1, and
    // are passed over.
    const int last = LastCapability();
    for (int capability = 0; capability <= last; ++capability)
    {
        if ((kept & Bit(capability)) != 0 || prctl(PR_CAPBSET_READ, capability, 0, 0, 0) != 1)
            continue;
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot drop capability %d from the bounding set", capability);
    }
    __user_cap_data_struct data[2] = {};
    if (GetSets(data) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read the process's capabilities");
    for (int i = 0; i < 2; ++i)
    {
        // Capability 33, for example, is bit 1 of data[1].
        const uint32_t keep = uint32_t(kept >> (32 * i));
        data[i].permitted &= keep;
        data[i].effective &= keep;
        data[i].inheritable = 0;
    }
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capset, &header, data) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot narrow the process's capabilities");
    return CZuError::Success();
}
