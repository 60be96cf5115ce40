#include "Platform/Config/App_ExecuteSP.h"

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Services/CServiceIdentity.h"
#include "Base/FXPath.h"

std::string App_ExecuteSP::FixturePath(uint32_t procedureId)
{
    std::string path = CAgentHome::ServerDirectory();
    FXPath::Append(path, "storedprocedures", 0);
    FXPath::Append(path, std::to_string(procedureId) + ".xml", 0);
    return path;
}

int App_ExecuteSP::executeStoredProcedure(uint32_t procedureId, const std::string& inputXml, std::string& outputXml)
{
    const std::string path = FixturePath(procedureId);
    std::string text;
    CServiceIdentity serviceIdentity;
    CZuError error = FXFile::ReadWholeFile(path, text, kMaxAnswerBytes);
    if (error.IsError())
    {
        LOG(1, "Stored procedure %u (request %zu bytes) has no answer: %s", procedureId, inputXml.size(),
            error.AsString().c_str());
        if (FXErrorUtil::IsWin32(error, 2) || FXErrorUtil::IsErrNo(error, 2))
            return 1168;
        const int64_t number = FXErrorUtil::GetNumber(error);
        return number != 0 ? int(number) : 1;
    }
    outputXml = text;
    return 0;
}
