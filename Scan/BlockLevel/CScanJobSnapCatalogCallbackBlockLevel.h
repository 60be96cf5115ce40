#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapCatalogCallback.h"

// The callback of the block-level snapshot catalog (job type 36). The next phase is told that the
// job is block level, whether file-level metadata is created (" -MetaDataEnabled ") and the job's
// extended attributes (" -attrEx <value>"). With metadata on every volume gets the snapshot
// catalog's full chain; with it off a volume gets one collect file and one dir-change consumer
// behind a single end link (the catalog hands it only the volume's root item).
class CScanJobSnapCatalogCallbackBlockLevel : public CScanJobSnapCatalogCallback
{
public:
    CScanJobSnapCatalogCallbackBlockLevel();
    ~CScanJobSnapCatalogCallbackBlockLevel() override;

    std::string AsString() const override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;

    void setAttrExtended(std::string strAttrEx) { m_strAttrEx = std::move(strAttrEx); }
    const std::string& GetAttrExtended() const { return m_strAttrEx; }

private:
    bool IsMetadataEnabled() const;

    std::string m_strAttrEx;
};

typedef std::shared_ptr<CScanJobSnapCatalogCallbackBlockLevel> CScanJobSnapCatalogCallbackBlockLevelPtr;
