#pragma once
#include <cstdint>

// What a job kind needs that is not set up yet in the agent home: each has a number of its own,
// carried as a Win32 error with the application bit (29) set, so that it is told from any answer
// of the system and the advice for the failure can key on it. Each number is named here once; a
// value here never changes.
namespace FXSetupError
{
constexpr uint32_t kIndexServerNotSet = 0x20000101;       // no index server is set (skerro-admin index-server set)
constexpr uint32_t kIndexServerRoleUnknown = 0x20000102;  // the index server does not know the subclient's role
constexpr uint32_t kObjectServerNotInstalled = 0x20000103;  // no object-server query library (skerro-admin objsrv install)
}  // namespace FXSetupError
