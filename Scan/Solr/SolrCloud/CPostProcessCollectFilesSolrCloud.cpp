/*
 * Closes the collect files of the recorded output groups, going on after a failure so that the
 * remaining files are closed too.
 */
#include "Scan/Solr/SolrCloud/CPostProcessCollectFilesSolrCloud.h"

#include "Base/CLogWriter.h"
#include "Scan/CBasicCollectConsumer.h"

CZuError CPostProcessCollectFilesSolrCloud::Run()
{
    CZuError first;
    for (const COutputResources& record : m_outputResources)
    {
        CBasicCollectConsumer* pCollect = dynamic_cast<CBasicCollectConsumer*>(record.m_ptrCollectConsumer.get());
        // Groups with another kind of consumer have no collect file to close here.
        if (!pCollect)
            continue;
        const std::string strFile = pCollect->GetCollectFileName();
        CZuError error = pCollect->CloseCollectFile();
        if (error.IsError())
        {
            LOG(-1, "Closing collect file %d (%s) failed, error=%s", record.m_nIndex, strFile.c_str(),
                error.AsString().c_str());
            // If files 2 and 5 fail, both are logged and the error of file 2 is returned.
            if (!first.IsError())
                first = error.Push(FXLOC, "Collect file %d [%s] could not be written", record.m_nIndex, strFile.c_str());
        }
    }
    return first;
}
