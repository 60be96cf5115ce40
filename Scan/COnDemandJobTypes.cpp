/*
 * Enters three job types in the job-type table, pairing each job factory with a callback factory
 * where the type has one.
 */
#include "Scan/COnDemandJobTypes.h"

#include "Scan/CScanJobCallbackProxyClient.h"
#include "Scan/CScanJobClientOnDemand.h"
#include "Scan/CScanJobOnDemand.h"
#include "Scan/CScanJobProxyClient.h"
#include "Scan/CScanJobTypeTable.h"
#include "Scan/CUnixScanJobOnDemandCallback.h"

void COnDemandJobTypes::Register()
{
    // The null stands for the callback factory: this type registers a job alone, so the table
    // holds no callback maker for it.
    CScanJobTypeTable::Register(EScanJobType::eClientOnDemand, &CScanJobTypeTable::MakeJob<CScanJobClientOnDemand>,
                                nullptr);
    CScanJobTypeTable::Register(EScanJobType::eOnDemand, &CScanJobTypeTable::MakeJob<CScanJobOnDemand>,
                                &CScanJobTypeTable::MakeCallback<CUnixScanJobOnDemandCallback>);
    CScanJobTypeTable::Register(EScanJobType::eProxyClient, &CScanJobTypeTable::MakeJob<CScanJobProxyClient>,
                                &CScanJobTypeTable::MakeCallback<CScanJobCallbackProxyClient>);
}
