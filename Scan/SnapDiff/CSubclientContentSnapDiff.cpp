/*
 * Runs the base class's content loading for a SnapDiff candidate through ProcessSteps and logs its
 * start and any failure. A failure is logged here but also returned, so the caller still has to
 * handle it.
 */
#include "Scan/SnapDiff/CSubclientContentSnapDiff.h"

#include "Base/CLogWriter.h"

CSubclientContentSnapDiff::CSubclientContentSnapDiff(const std::string& strApplicationId, const std::string& strClientName,
                                                     const CTimeStamp& referenceTime)
    : CSubclientContent(strApplicationId, strClientName, referenceTime)
{
}

CSubclientContentSnapDiff::~CSubclientContentSnapDiff()
{
}

CZuError CSubclientContentSnapDiff::Process()
{
    LOG(2, "Loading the content of SnapDiff candidate [%s]", m_strAppId.c_str());
    CZuError error = ProcessSteps(true);
    if (error.IsError())
    {
        LOG(1, "The content of SnapDiff candidate [%s] cannot be loaded: %s", m_strAppId.c_str(), error.AsString().c_str());
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}
