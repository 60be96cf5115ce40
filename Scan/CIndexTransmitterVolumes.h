#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/ScanEngine/CItemConsumer.h"

class CIdxTransmitterInit;
class COutputHandler;
class CScannerCallback;
class QDJobCtrlClient;

// The index transmitters of a catalog that sends every source volume's items straight to the
// search index: one started transmitter per volume, made on the volume's first output request.
//
// Threads: Acquire is entered by the scan threads at once; it holds the object's lock from the
// lookup to the record, so a volume gets exactly one transmitter. StopAll runs after the scan.
class CIndexTransmitterVolumes
{
public:
    enum EMatch
    {
        eSamePath,   // volume texts that FXPath::IsSamePathAs joins share a transmitter
        eExactName   // one transmitter per exact volume text
    };
    // Makes (does not start) a volume's transmitter; the text is the initialiser's failure text.
    typedef std::function<CZuError(CSolrTransmitterPtr& ptrTransmitter, std::string& strFailureText)> Factory;

    // bRecordEveryRequest: every successful request adds a record (the volume's transmitter is
    // stopped once per record), else only the first one of a volume.
    CIndexTransmitterVolumes(EMatch eMatch, bool bRecordEveryRequest);

    // The volume's transmitter; made with the factory and started when the volume has none.
    // A failure to make or start it is remembered (IsInitFailed, the failure's text) and
    // returned; the next request for the volume tries again.
    CZuError Acquire(const std::string& strVolume, const Factory& factory, CSolrTransmitterPtr& ptrTransmitter);

    // Stops the transmitter of every record (in record order; with eExactName in ascending order
    // of volume name), also after a failure, logging each failure. The first stop failure, else
    // the remembered failure to make or start a transmitter (a volume was left unindexed), else
    // success.
    CZuError StopAll();

    bool IsInitFailed() const;
    void SetInitFailed(bool bFailed);
    std::string GetInitFailureText() const;
    size_t GetRecordCount() const;

    // Sets up a transmitter with the initialiser (a new transmitter callback, the job's
    // backup-job client): the transmitter, or the failure with the initialiser's text.
    static CZuError InitializeTransmitter(const std::shared_ptr<CIdxTransmitterInit>& ptrInit, const CBagPtr& ptrBag,
                                          QDJobCtrlClient* pJobControl, CSolrTransmitterPtr& ptrTransmitter,
                                          std::string& strFailureText);

    // Puts the index links in front of a volume's regular chain: the analytics consumer (which
    // passes each item on and queues the selected ones on the transmitter, with "SC:AppIdGUID"
    // from the bag), and, when given, further links made by front (given the analytics link).
    // The regular handler must be a consumer output handler with an item consumer (Win32 774).
    static CZuError WrapOutputHandler(CScannerCallback* pCallback, int64_t llChainId, const CBagPtr& ptrBag,
                                      const CSolrTransmitterPtr& ptrTransmitter,
                                      const std::function<CItemConsumerPtr(const CItemConsumerPtr&)>& front,
                                      std::shared_ptr<COutputHandler>& ptrHandler);

private:
    struct SRecord
    {
        std::string strVolume;
        CSolrTransmitterPtr ptrTransmitter;
    };

    EMatch m_eMatch;
    bool m_bRecordEveryRequest;
    mutable std::mutex m_lock;
    std::list<SRecord> m_records;
    bool m_bInitFailed;
    std::string m_strInitFailure;
    CZuError m_initError;
};
