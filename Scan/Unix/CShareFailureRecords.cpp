/*
 * Keeps failure texts by file server and later turns them into events for the event sink. Record
 * fills the map; Raise walks it, lets the caller's makeEvent build each event and hands it to
 * Send. Raising does not empty the map, so a second Raise sends the events again.
 */
#include "Scan/Unix/CShareFailureRecords.h"

#include <strings.h>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Platform/JobManager/ISendEventInterface.h"

void CShareFailureRecords::Record(const std::string& strServer, const std::string& strText, const std::string& strSummary)
{
    auto it = m_mapRecords.find(strServer);
    if (it == m_mapRecords.end())
        m_mapRecords[strServer] = strText;
    else
        it->second = strSummary;
}

CZuError CShareFailureRecords::Raise(const std::function<CZuError(const std::string&, const std::string&)>& makeEvent,
                                     bool bLastIsCause) const
{
    size_t nLeft = m_mapRecords.size();
    for (const auto& record : m_mapRecords)
    {
        const CZuError event = makeEvent(record.first, record.second);
        // The countdown runs only when bLastIsCause is set. With three records nLeft goes 2, 1, 0,
        // so the third event is the cause; an empty map yields success.
        const bool bCause = bLastIsCause && --nLeft == 0;
        Send(event, bCause);
        if (bCause)
            return event;
    }
    return CZuError::Success();
}

void CShareFailureRecords::Send(const CZuError& event, bool bPendingCause)
{
    std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
    if (!ptrEvents)
    {
        // Without a sink the event survives only in the log, yet Raise still returns the cause.
        LOG(-1, "No event sink: %s", event.AsString().c_str());
        return;
    }
    if (bPendingCause)
        ptrEvents->SetPendingCauseAndEvent(event, 9, 0);
    else
        ptrEvents->SendMajorEvent(event, 6, 0);
}

CZuError CShareFailureRecords::NotExpanded(const std::string& strServer, const std::string& strText)
{
    if (strcasecmp(strText.c_str(), "/") == 0)
    {
        CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kServerNotExpanded);
        event << strServer.c_str();
        return event.Advise(EAdvice::eContentNotOnShare);
    }
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kContentNotExpanded);
    event << strText.c_str() << strServer.c_str();
    return event.Advise(EAdvice::eContentNotOnShare);
}
