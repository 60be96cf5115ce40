#pragma once
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"

class CSolrTransmitterCallback;
class QDJobCtrlClient;
class QDBkpJobClient;

// Sets up an indexing back end from the job's configuration bag: it makes the transmitter that
// carries the job's documents (not yet started) and tells why when it cannot.
class CIdxTransmitterInit
{
public:
    virtual ~CIdxTransmitterInit() {}
    virtual CZuError Initialize(std::shared_ptr<CBag> ptrJobBag, QDJobCtrlClient* pJobControl,
                                QDBkpJobClient* pJobClient, std::shared_ptr<CSolrTransmitterCallback> ptrCallback) = 0;
    virtual CSolrTransmitterPtr GetSolrTransmitter() const = 0;
    virtual std::string GetFailureText() const = 0;
};
