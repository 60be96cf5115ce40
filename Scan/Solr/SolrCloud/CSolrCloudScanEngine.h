#pragma once
#include <memory>
#include <string>

#include "Platform/IndexServer/IDBBackup.h"
#include "Platform/ScanEngine/CScanEngine.h"
#include "Scan/Solr/SolrCloud/CSolrCloudTarget.h"

// The scan engine of one index worker: opens the worker's output handler at the index scan
// callback, builds an index-server API object for the collection, has it list the collection's
// index files (each one an item down the handler's chain) and closes the handler whatever
// happened. Used on the worker's thread only.
class CSolrCloudScanEngine : public CScanEngine, public CSolrCloudTarget
{
public:
    CSolrCloudScanEngine();
    ~CSolrCloudScanEngine() override;

    CZuError Process() override;
    std::string getDescription() const override { return "SolrCloud"; }
    CZuError ScanQueryCallback(const CItemPtr& ptrItem) override;

    using CScanEngine::OpenOutputHandler;
    // Obtains and initialises the handler of the role, collection and node client. A callback
    // that hands out none fails the worker: its files would go nowhere.
    virtual CZuError OpenOutputHandler(const std::string& strRole, const std::string& strCollection,
                                       const std::string& strClient);
    // Completes and releases the handler (nothing to do when none is open).
    CZuError CloseSolrOutputHandler();
    virtual CZuError GetSolrAPIObject(std::shared_ptr<IDBBackup>& ptrApi);

    // The error of a collection of the role whose index files could not be listed (`error`).
    static CZuError FilesNotGot(CZuError error, const std::string& strRole, const std::string& strCollection);

protected:
    // The scanner callback as the index callback, or empty.
    template <typename T>
    std::shared_ptr<T> GetCallbackAs() const
    {
        return std::dynamic_pointer_cast<T>(GetScannerCallback());
    }
};

typedef std::shared_ptr<CSolrCloudScanEngine> CSolrCloudScanEnginePtr;
