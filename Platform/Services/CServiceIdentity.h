#pragma once
#include "Base/CRootFileAccess.h"

// The agent's services (settings store, management server, job manager) answer whatever identity
// the scan runs under; their stand-ins keep their state in root-only files of the agent home and
// reach them in a root file-access scope.
using CServiceIdentity = CRootFileAccess;
