#pragma once
#include <list>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Scan/CAdHocDecision.h"

class CFilterSet;

// The ancestor writer of an ad-hoc backup: an ancestor folder that is ad hoc (see CAdHocDecision;
// ancestors of subclient content never are) is written as "??OD" followed by its encoded source
// path; every other ancestor keeps the plain ancestor line.
class CAdHocAncestorConsumer : public CFlatCollectFileWithAncestors
{
public:
    static const char kAdHocAncestorMarker[];

    CAdHocAncestorConsumer(std::shared_ptr<CFilterSet> ptrContentFilter, std::shared_ptr<CFilterSet> ptrFilter,
                           const std::list<std::string>& listContent);
    ~CAdHocAncestorConsumer() override;

    std::string FormatAncestorName(const std::string& strEncodedPath) const override;

private:
    CAdHocDecision m_decision;
};
