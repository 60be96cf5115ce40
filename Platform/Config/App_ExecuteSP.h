#pragma once
#include <cstdint>
#include <string>

// Runs a stored procedure of the management server: the request and the answer are XML texts.
// Stand-in: the answer is the fixture file "<server folder>/storedprocedures/<procedure id>.xml"
// (decimal id), whatever the request; status 0 on success, 1168 when the fixture is missing,
// the read error's number otherwise. The fixture is read through the one safe read path.
class App_ExecuteSP
{
public:
    static const size_t kMaxAnswerBytes = 4 * 1024 * 1024;

    static int executeStoredProcedure(uint32_t procedureId, const std::string& inputXml, std::string& outputXml);
    // The fixture path of a procedure.
    static std::string FixturePath(uint32_t procedureId);
};
