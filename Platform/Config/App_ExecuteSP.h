#pragma once
#include <cstdint>
#include <string>

// Runs a stored procedure of the management server: the request and the answer are XML texts.
// Stand-in: the answer is the fixture file "<server folder>/storedprocedures/<procedure id>.xml"
// (decimal id), whatever the request; status 0 on success, 1168 when the fixture is missing,
// the read error's number otherwise. The fixture is read through the one safe read path.
//
// One request is answered from the subclient it names instead: the archiver-retention request
// (App_HonorArchiverRetentionDays, message 30/1958 with the subclient's id). The subclient
// fixture whose id that is answers with its option "archiverRetentionDays" as the message 30/1959;
// its scripted failure "executeStoredProcedure" ("fail" object) makes the procedure answer that
// status. A subclient that is not found, or has no such option, leaves the request to the
// fixture file.
class App_ExecuteSP
{
public:
    static constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;

    static int executeStoredProcedure(uint32_t procedureId, const std::string& inputXml, std::string& outputXml);
    // The fixture path of a procedure.
    static std::string FixturePath(uint32_t procedureId);
};
