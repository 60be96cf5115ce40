// Nutanix Files connection settings of CScannerOptions.
#include "Scan/CScannerOptions.h"

#include <cstring>
#include <memory>
#include <new>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDMMSnapAPI.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/SMControlHostInfo.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Services/QDPI_Base.h"
#include "Platform/Services/QDPI_EventManager.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";

// Decryption buffer: the routine gets one byte less than the buffer, so the text always ends.
const int kPasswordBufferSize = 2048;
// Shown in place of any password text, encrypted or not.
const char* const kHiddenText = "<hidden>";

// Platform code of the media-management client from the platform-type bit set.
int PlatformCode(unsigned platformType)
{
    if (platformType & 1)
        return 1;
    if (platformType & 2)
        return 2;
    if (platformType & 4)
        return 4;
    return 2;
}

// Clears a buffer that held a password; the volatile writes are not optimised away.
void Wipe(char* buffer, size_t size)
{
    volatile char* p = buffer;
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// Frees the decryption buffer, cleared first, on every way out.
void WipeAndFree(char* buffer)
{
    Wipe(buffer, kPasswordBufferSize);
    delete[] buffer;
}
} // namespace

CZuError CScannerOptions::LoadNutanixConfiguration(ApplicationIdPtr appId)
{
    bool nutanix = false;
    idNutanixAFS.TryRead(*m_bag, nutanix);
    if (!nutanix)
    {
        QDPlatformInfo settings;
        uint32_t nutanixScan = 0;
        settings.getNumber(kSection, "nNutanixScan", nutanixScan);
        if (nutanixScan != 0)
        {
            idNutanixAFS.Write(*m_bag, true);
            nutanix = true;
        }
    }
    if (!nutanix)
        return CZuError::Success();

    QDClient* client = appId ? appId->getClient() : nullptr;
    if (client == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getClient failed");
    ClientProperties* properties = client->getClientProperties();
    if (properties == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getClientProperties failed");

    LOG(0, "This is Nutanix scan job");

    uint32_t arrayId = properties->getNutanixArrayId();
    if (arrayId == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Unable to get the Nutanix Array Id");

    CZuError error = LoadNutanixRestSettings(arrayId);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScannerOptions::LoadNutanixRestSettings(uint32_t arrayId)
{
    QDPI_EventManager::setFocus(QDPI_Focus::getFocus());
    QDMMSnapAPI snapApi(PlatformCode(QDPI_Base::getPlatformType()));

    SMControlHostInfo hostInfo;
    if (!snapApi.getControlHostByControlHostId(arrayId, hostInfo) || hostInfo.getControlHostId() == 0)
    {
        std::string errorText;
        int errorCode = snapApi.getErrCodeAndString(errorText);
        CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kControlHostNotFound);
        ISendEventInterfacePtr events = ISendEventInterface::GetInstance();
        if (events)
            events->SetPendingCauseAndCriticalEvent(event, 0);
        else
            LOG(-1, "No event interface installed; the job event 0x%08X is not raised", FXEventId::kControlHostNotFound);
        return FXErrorUtil::ErrorWin32(
            FXLOC, FXWin32::kFunctionFailed, "Unable to get host info (login, password). Tallyhold returned error [%d:%s].", errorCode,
            errorText.c_str());
    }

    idNutanixRestAPIUser.Write(*m_bag, hostInfo.getSMHostUserName());

    // The routine may use at most kPasswordBufferSize - 1 bytes, so the last byte always ends the
    // text; the returned length ends it too. Neither the encrypted nor the plain text is ever
    // put into an error or a log line.
    std::unique_ptr<char[], void (*)(char*)> buffer(new (std::nothrow) char[kPasswordBufferSize], &WipeAndFree);
    if (!buffer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for the password");
    char* plain = buffer.get();
    std::memset(plain, 0, kPasswordBufferSize);
    int length = kPasswordBufferSize - 1;
    QDPassword password;
    int decrypted = password.decrypt(hostInfo.getSMHostPassword().c_str(), plain, length);
    unsigned long decryptError = decrypted ? 0 : password.getLastError();
    if (decrypted && (length < 0 || length >= kPasswordBufferSize - 1))
    {
        decrypted = 0;
        decryptError = FXWin32::kInsufficientBuffer;
    }
    // The cause (a missing or refused password key, an altered stored form) never holds password text.
    if (!decrypted)
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, password.GetError(),
                                               "Unable to decrypt encrypted password [%s], due to error [%lu].",
                                               kHiddenText, decryptError);
    plain[length] = '\0';
    idNutanixRestAPIPassword.Write(*m_bag, std::string(plain, std::strlen(plain)));
    buffer.reset();

    const std::string& url = hostInfo.getSMArrayId();
    if (url.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, " Rest API URL is empty.");
    idNutanixRestAPIURL.Write(*m_bag, url);
    LOG(0, " RestAPIUser : [%s] , RestAPIURL : [%s]", hostInfo.getSMHostUserName().c_str(), url.c_str());
    return CZuError::Success();
}
