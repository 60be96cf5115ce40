/*
 * Turns one JSON file per subclient into a series of callback calls. A browse loads that file,
 * lets a scripted status in it end the call early, and then passes on the list entries in stored
 * order. No state is kept between calls, so each browse reads the file again.
 */
#include "Platform/Storage/CIndexValidationFailuresHandler.h"

#include <cstdlib>

#include "Base/CAbortOperationCheck.h"
#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"

CIndexValidationFailuresHandler::CIndexValidationFailuresHandler() {}
CIndexValidationFailuresHandler::~CIndexValidationFailuresHandler() {}

std::string CIndexValidationFailuresHandler::FixtureFile(uint64_t ullSubclientId)
{
    return CAgentHome::ServerDirectory() + "/index/" + std::to_string((unsigned long long)ullSubclientId) + ".json";
}

CZuError CIndexValidationFailuresHandler::BrowseIndexForFileExtentFailures(int, uint64_t, uint64_t, int,
                                                                           uint64_t ullSubclientId,
                                                                           CAbortOperationCheck& abortCheck,
                                                                           const LineCallback& onLine)
{
    const std::string path = FixtureFile(ullSubclientId);
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(path, record);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC, "The index cannot be browsed");
    const std::string status = record.get<std::string>("fail.BrowseIndexForFileExtentFailures", "");
    // Base 0 accepts decimal, hex and octal: "5" and "0x5" both give 5, "010" gives 8. Text with
    // no leading number parses as 0, which counts as no failure, so the browse goes on.
    if (!status.empty() && std::strtoul(status.c_str(), nullptr, 0) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, uint32_t(std::strtoul(status.c_str(), nullptr, 0)),
                                       "Index browse for incomplete files failed (scripted)");
    auto files = record.get_child_optional("incompleteFiles");
    if (!files)
        return CZuError::Success();
    for (const auto& entry : *files)
    {
        if (abortCheck.IsAborted())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Index browse stopped: the job is to quit");
        // Paths handed over before an abort or a callback error are not taken back, so a caller
        // that gets an error may already hold part of the list.
        error = onLine(entry.second.get_value<std::string>());
        if (error.IsError())
            return error;
    }
    return CZuError::Success();
}
