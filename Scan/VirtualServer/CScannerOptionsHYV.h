#pragma once
#include <memory>
#include <string>

#include "Scan/Unix/CUnixScannerOptions.h"

// Options of the virtual-server file scan: one fixed set of bag values whatever the job (no
// subclient, client or agent setting is read): no true-up, no data classification, one stream,
// modification and change times, no hard-link optimisation, index version 2 with incremental
// images, symbolic links not followed, long paths, folder-level multithreading, job type 3.
class CScannerOptionsHYV : public CUnixScannerOptions
{
public:
    CScannerOptionsHYV();
    ~CScannerOptionsHYV() override;

    // Writes the fixed values; the application id is not consulted. Always success.
    CZuError LoadConfiguration(const std::string& appIdText) override;
    // Looks up the application's client and writes its numeric id as "ClientID".
    virtual CZuError GetClientID(const std::string& appIdText);
};

typedef std::shared_ptr<CScannerOptionsHYV> CScannerOptionsHYVPtr;
