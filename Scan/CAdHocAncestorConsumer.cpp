/*
 * Writes the ancestor lines of an ad-hoc backup by putting each folder to the ad-hoc decision and
 * choosing between the marked line and the base class's line.
 */
#include "Scan/CAdHocAncestorConsumer.h"

#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const CAdHocDecision::Texts kTexts = {
    "Filtered by SC content filter, Folder=(%s) TestString=(%s)",
    "Content is overlapping with SC. Not setting ADHOC flag, Folder=(%s) TestString=(%s)"};
}

const char CAdHocAncestorConsumer::kAdHocAncestorMarker[] = "??OD";

CAdHocAncestorConsumer::CAdHocAncestorConsumer(std::shared_ptr<CFilterSet> ptrContentFilter,
                                               std::shared_ptr<CFilterSet> ptrFilter,
                                               const std::list<std::string>& listContent)
    : m_decision(ptrContentFilter, ptrFilter, listContent)
{
}

CAdHocAncestorConsumer::~CAdHocAncestorConsumer() {}

std::string CAdHocAncestorConsumer::FormatAncestorName(const std::string& strEncodedPath) const
{
    // The decision needs the real path, so the name is decoded for the test, while the written
    // line keeps the encoded form. An ancestor is a folder, hence the fixed true.
    if (m_decision.IsAdHoc(decodeFileName(strEncodedPath), true, kTexts))
        return kAdHocAncestorMarker + strEncodedPath;
    return CFlatCollectFileWithAncestors::FormatAncestorName(strEncodedPath);
}
