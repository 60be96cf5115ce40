/*
 * Adapts the inherited worker run to the single-node index by replacing its two hooks. The
 * inherited RunLocal calls them in turn, first to make the engine, then to hand it the worker's
 * values.
 */
#include "Scan/Solr/DeVaru/CBasicScannerWorkThreadDeVaru.h"

#include "Base/MakeNoThrow.h"
#include "Scan/Solr/DeVaru/CDeVaruScanEngine.h"

CBasicScannerWorkThreadDeVaru::CBasicScannerWorkThreadDeVaru() {}

CBasicScannerWorkThreadDeVaru::~CBasicScannerWorkThreadDeVaru() {}

std::shared_ptr<CSolrCloudScanEngine> CBasicScannerWorkThreadDeVaru::NewEngine()
{
    return MakeNoThrow<CDeVaruScanEngine>();
}

void CBasicScannerWorkThreadDeVaru::SetEngineValues(CSolrCloudScanEngine& engine)
{
    engine.SetMetadataCollection(m_bMetadataCollection);
    engine.SetNodeClientName(m_strNodeClientName);
    engine.SetRoleName(m_strRoleName);
}
