#pragma once
#include <string>

#include "Base/CTimeStamp.h"
#include "Scan/CSubclientContent.h"

// The content of an ordinary proxy-client subclient. It loads like any subclient, except that an
// IBM i subclient with predefined content ("/%ALLUSER%", "/%Link%", ...) takes as exceptions only
// those paths of the "default" subclient's overlap list (the other subclients' content) that lie
// under its own system path, never a predefined entry.
class CSubClientContentProxyClient : public CSubclientContent
{
public:
    CSubClientContentProxyClient(const std::string& strAppId, const std::string& strClientName,
                                 const CTimeStamp& referenceTime);
    ~CSubClientContentProxyClient() override;

    CZuError LoadScanContentExceptions() override;

    // True when the content holds a predefined entry; the first one decides the base path.
    bool isIBMPredefinedSubclient(std::string& strBasePath);
    // The system path of a predefined content entry (compared whole and case-sensitively), with
    // its log name; false for any other entry.
    static bool PredefinedBasePath(const std::string& strEntry, std::string& strBasePath, const char** ppLogName = nullptr);
};
