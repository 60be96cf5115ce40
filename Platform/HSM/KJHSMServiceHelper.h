#pragma once

// The archiver service's helpers. Stand-in: no file-system filter driver exists on this machine,
// so IsFSFDriverLoaded answers false, unless the agent setting "nFSFDriverLoaded" of the section
// "HSM" is 1 (tests of the stub detection through the driver).
class KJHSMServiceHelper
{
public:
    static bool IsFSFDriverLoaded();
};
