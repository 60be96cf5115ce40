/*
 * Turns browse responses of the index into a list of FInfoRespItem. processResp passes on only
 * BrowseResponse messages, and ProcessNonCallbackResponse goes down from the result to the NAS
 * metadata of each item and appends an entry for it. The list grows from response to response and
 * is not cleared here.
 */
#include "Scan/SnapDiff/IdxBrowseCallback.h"

#include "Base/CLogWriter.h"
#include "Platform/Config/databrowse.h"

namespace
{
const int kResponseResult = 9;
const int kResultItems = 6;
const int kItemName = 9;
const int kItemAdvancedData = 21;
const int kAdvancedArchiveFileId = 12;

// A member that cannot be read comes back as an empty string, so callers cannot tell it from one
// that is present but empty.
std::string Text(const CNMessageBase& message, const char* member)
{
    std::string value;
    if (message.getstring(member, value) != 0)
        value.clear();
    return value;
}
}  // namespace

bool IdxBrowseCallback::processResp(CNMessageBase& message)
{
    if (message.GetFamily() != databrowse::BrowseResponse::kFamily || message.GetType() != databrowse::BrowseResponse::kType)
    {
        LOG(-1, "Unexpected message type: %s", message.GetElementName().c_str());
        // Also true for a message that is ignored: the return value does not tell whether anything
        // was collected.
        return true;
    }
    return ProcessNonCallbackResponse(message);
}

bool IdxBrowseCallback::ProcessNonCallbackResponse(const CNMessageBase& response)
{
    CNMessageBasePtr ptrResult = response.getobject(kResponseResult);
    std::vector<CNMessageBasePtr> items;
    if (ptrResult)
    {
        items = ptrResult->getlistobject(kResultItems);
        LOG(3, "Received [%d] items", int(items.size()));
    }
    for (const CNMessageBasePtr& ptrData : items)
    {
        CNMessageBasePtr ptrAdvanced = ptrData ? ptrData->getobject(kItemAdvancedData) : CNMessageBasePtr();
        if (!ptrAdvanced)
        {
            LOG(4, "Advanced data not set");
            continue;
        }
        CNMessageBasePtr ptrIndexMeta = ptrAdvanced->getobject("idxMetaData");
        if (!ptrIndexMeta)
        {
            LOG(4, "Index browse metadata not set");
            continue;
        }
        CNMessageBasePtr ptrNasMeta = ptrIndexMeta->getobject("nasMetaData");
        if (!ptrNasMeta)
        {
            LOG(4, "NAS browse metadata not set");
            continue;
        }
        FInfoRespItem item;
        // All three values are added even when their text is empty, so a reader of the list must
        // check m_sData and not just look for the id.
        item.m_lstMetaData.push_back({MetaData::kPrevFullSnap, Text(*ptrNasMeta, "prevFullSnap")});
        item.m_lstMetaData.push_back({MetaData::kPrevIncrSnap, Text(*ptrNasMeta, "prevIncrSnap")});
        item.m_lstMetaData.push_back({MetaData::kVolumePath, Text(*ptrNasMeta, "volumePath")});
        int64_t llValue = 0;
        if (ptrAdvanced->getint64(kAdvancedArchiveFileId, llValue) == 0)
            item.m_nArchiveFileId = uint32_t(llValue);
        // An item without a name is still added, with an empty path.
        if (ptrData->getstring(kItemName, item.m_sPath) != 0)
            item.m_sPath.clear();
        LOG(5, "Adding path [%s] into metadata structure", item.m_sPath.c_str());
        m_lstPathInfo.push_back(item);
    }
    return true;
}
