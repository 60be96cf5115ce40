/*
 * Ties three scan job types to the functions that make their job and callback objects. Register
 * has to run before the table is asked for one of these types.
 */
#include "Scan/CAnalyticsJobTypes.h"

#include "Scan/CScanJobAnalytics.h"
#include "Scan/CScanJobAnalyticsCallback.h"
#include "Scan/CScanJobHYVAnalytics.h"
#include "Scan/CScanJobHYVAnalyticsCallback.h"
#include "Scan/CScanJobTypeTable.h"

void CAnalyticsJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eFileAnalytics, &CScanJobTypeTable::MakeJob<CScanJobAnalytics>,
                                &CScanJobTypeTable::MakeCallback<CScanJobAnalyticsCallback>);
    // Content indexing and catalog share one job class and one callback class, so a change to
    // either class affects both types.
    CScanJobTypeTable::Register(EScanJobType::eVMContentIndexing, &CScanJobTypeTable::MakeJob<CScanJobHYVAnalytics>,
                                &CScanJobTypeTable::MakeCallback<CScanJobHYVAnalyticsCallback>);
    CScanJobTypeTable::Register(EScanJobType::eVMCatalog, &CScanJobTypeTable::MakeJob<CScanJobHYVAnalytics>,
                                &CScanJobTypeTable::MakeCallback<CScanJobHYVAnalyticsCallback>);
}
