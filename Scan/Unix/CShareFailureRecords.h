#pragma once
#include <functional>
#include <map>
#include <string>

#include "Base/CZuError.h"

// The failures of the auto-mount steps, one record per file server (in server-name order): the
// first failure on a server stores its text, a further one replaces it with a summary phrase.
class CShareFailureRecords
{
public:
    void Record(const std::string& strServer, const std::string& strText, const std::string& strSummary);
    const std::map<std::string, std::string>& Get() const { return m_mapRecords; }
    bool IsEmpty() const { return m_mapRecords.empty(); }

    // Raises one event per record, in server order, made by makeEvent (server, text). With
    // bLastIsCause the last record's event becomes the job's pending cause with an event (9, 0)
    // and is returned; every other event goes out as a major event (6, 0).
    CZuError Raise(const std::function<CZuError(const std::string&, const std::string&)>& makeEvent, bool bLastIsCause) const;
    // Sends one event: as pending cause and event (9, 0), or as major event (6, 0).
    static void Send(const CZuError& event, bool bPendingCause);
    // The event of the content strText of file server strServer that expands into no share (the
    // server's whole path when strText is "/"): content that is no share of a file server.
    static CZuError NotExpanded(const std::string& strServer, const std::string& strText);

private:
    std::map<std::string, std::string> m_mapRecords;
};
