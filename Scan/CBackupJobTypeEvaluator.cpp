#include "Scan/CBackupJobTypeEvaluator.h"

#include "Scan/CNotBuiltError.h"

CBackupJobTypeEvaluator::CBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus)
    : m_ptrStatus(ptrStatus), m_bNotBuiltLogged(false)
{
}

CBackupJobTypeEvaluator::~CBackupJobTypeEvaluator() {}

bool CBackupJobTypeEvaluator::IsSelected(const CItemPtr& /*ptrItem*/)
{
    if (!m_bNotBuiltLogged.exchange(true))
        CNotBuiltError::Log("CBackupJobTypeEvaluator", 6);
    return false;
}
