#pragma once

// Registers the process with the agent's service layer under a name ("skerro_<job id>"),
// journaled for the current job (CJobJournal) as "uxsvc_checkin "<name>"". Returns 0.
int uxsvc_checkin(const char* processName);
