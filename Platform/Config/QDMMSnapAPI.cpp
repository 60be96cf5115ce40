/*
 * Looks up a control host record by id and copies it into the caller's info. The outcome is the
 * bool plus the error kept by QDMMbase, which is cleared at the start so that a success does not
 * show an older error. info is reset only after the last failing check, so a failed call leaves it
 * as it was.
 */
#include "Platform/Config/QDMMSnapAPI.h"

#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"

QDMMSnapAPI::QDMMSnapAPI(int platformCode) : QDMMbase(platformCode), m_reserved(0) {}
QDMMSnapAPI::~QDMMSnapAPI() {}

bool QDMMSnapAPI::getControlHostByControlHostId(uint32_t controlHostId, SMControlHostInfo& info)
{
    ClearError();
    CZuError problem;
    CServerFixtures::RecordPtr record = CServerFixtures::LoadShared(CServerFixtures::ControlHostFile(controlHostId), problem);
    if (!record && problem.IsError())
    {
        // A definition that is there but refused or unreadable is not "not found": its cause is said.
        LOG(-1, "%s", problem.AsString().c_str());
        const std::vector<std::string> texts = problem.GetTexts();
        SetError(FXWin32::kInvalidData,
                 "Control host " + std::to_string(controlHostId) + " cannot be read" + (texts.empty() ? "" : ": " + texts.front()));
        return false;
    }
    // No record and no problem means the definition is simply absent.
    if (!record)
    {
        SetError(FXWin32::kNotFound, "Control host " + std::to_string(controlHostId) + " not found");
        return false;
    }
    if (auto fail = record->get_optional<std::string>("fail.getControlHostByControlHostId"))
    {
        // A scripted value without a number must still be an error, so "x", which atoi reads as 0,
        // is set as 1.
        int code = atoi(fail->c_str());
        SetError(code ? code : 1, "Scripted failure of getControlHostByControlHostId");
        return false;
    }
    info.reset();
    unsigned long id = strtoul(record->get<std::string>("id", "0").c_str(), nullptr, 10);
    info.setControlHostId(uint32_t(id));
    info.setSMHostUserName(record->get<std::string>("user", ""));
    info.setSMHostPassword(record->get<std::string>("password", ""));
    info.setSMArrayId(record->get<std::string>("arrayId", ""));
    return true;
}
