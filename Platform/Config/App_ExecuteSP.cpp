/*
 * Answers a stored-procedure request from a subclient's settings or from a file named after the
 * procedure id. The subclient route is tried first, for a single procedure id; when its helper
 * returns false, the answer text is still untouched and the file decides. Once the helper returns
 * true, its status is final, even if it is an error.
 */
#include "Platform/Config/App_ExecuteSP.h"

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Services/CServiceIdentity.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/App_HonorArchiverRetentionDays.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/SubclientConf.h"

namespace
{
// Answers the archiver-retention request from its subclient: true with the status when it is
// answered here, false when the fixture file answers.
bool AnswerHonorArchiverRetention(const std::string& inputXml, std::string& outputXml, int& status)
{
    typedef App_HonorArchiverRetentionDays Retention;
    CNMessageBase request(CNMessageBase::eFamilyApp, CNMessageBase::eTypeGetHonorArchiverRetentionDaysReq);
    if (request.unserialize(inputXml) != CNMessageBase::eOk)
        return false;
    CNMessageBasePtr subclient = request.getobject(Retention::kSubclientMember);
    int64_t id = 0;
    if (!subclient || subclient->getint64(Retention::kSubclientIdMember, id) != CNMessageBase::eOk)
        return false;
    // The id is signed here but unsigned in SubclientConf: -1 would turn into a huge id, so zero
    // and negatives go to the file.
    if (id <= 0)
        return false;
    SubclientConf conf{uint64_t(id)};
    if (!conf.IsLoaded())
        return false;
    // Checked before the option is read, so a scripted failure also works for a subclient without
    // that option.
    status = conf.FailStatus(Retention::kFailQuery);
    if (status != 0)
    {
        LOG(1, "Stored procedure %u: scripted failure %d for subclient %lld", Retention::kProcedureId, status,
            (long long)id);
        return true;
    }
    std::string text;
    int64_t days = 0;
    if (conf.getProperty(Retention::kSubclientOption, text) != 0)
        return false;
    // A value that is present but malformed ends the request with an error; falling back to the
    // file would hide the bad setting.
    if (!CNMessageBase::ParseInt64(text, days))
    {
        LOG(-1, "Subclient %lld: %s [%s] is no number", (long long)id, Retention::kSubclientOption, text.c_str());
        status = FXWin32::kInvalidData;
        return true;
    }
    CNMessageBase response(CNMessageBase::eFamilyApp, CNMessageBase::eTypeGetHonorArchiverRetentionDaysResp);
    response.setint64(Retention::kRetentionDaysMember, days);
    status = response.serialize(outputXml);
    return true;
}
}  // namespace

std::string App_ExecuteSP::FixturePath(uint32_t procedureId)
{
    std::string path = CAgentHome::ServerDirectory();
    FXPath::Append(path, "storedprocedures", 0);
    // Procedure 7 gives "storedprocedures/7.xml".
    FXPath::Append(path, std::to_string(procedureId) + ".xml", 0);
    return path;
}

int App_ExecuteSP::executeStoredProcedure(uint32_t procedureId, const std::string& inputXml, std::string& outputXml)
{
    // The fixtures are the agent's own files, read as the service whatever identity the job took.
    CServiceIdentity serviceIdentity;
    int status = 0;
    if (procedureId == App_HonorArchiverRetentionDays::kProcedureId &&
        AnswerHonorArchiverRetention(inputXml, outputXml, status))
        return status;

    const std::string path = FixturePath(procedureId);
    std::string text;
    // Reads into a local string, so a failed read leaves the caller's outputXml as it was.
    CZuError error = FXFile::ReadWholeFile(path, text, kMaxAnswerBytes);
    if (error.IsError())
    {
        LOG(1, "Stored procedure %u (request %zu bytes) has no answer: %s", procedureId, inputXml.size(),
            error.AsString().c_str());
        if (FXErrorUtil::IsFileNotFound(error))
            return FXWin32::kNotFound;
        const int64_t number = FXErrorUtil::GetNumber(error);
        // An error without a number would return 0 and pass for success, hence 1.
        return number != 0 ? int(number) : 1;
    }
    outputXml = text;
    return 0;
}
