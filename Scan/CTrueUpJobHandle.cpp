/*
 * Supplies default steps that keep no state and answer success, so a derived handle overrides just
 * the steps it needs.
 */
#include "Scan/CTrueUpJobHandle.h"

CTrueUpJobHandle::CTrueUpJobHandle(const _TrueUpConfig_& /*config*/) {}

CTrueUpJobHandle::~CTrueUpJobHandle() {}

CZuError CTrueUpJobHandle::InitializeTrueUpJob() { return CZuError::Success(); }

CZuError CTrueUpJobHandle::TrueUpBrowseIndex() { return CZuError::Success(); }

CZuError CTrueUpJobHandle::MarkTrueUpJobComplete() { return CZuError::Success(); }

CZuError CTrueUpJobHandle::ProcessTrueUpToCollect() { return CZuError::Success(); }
