/*
 * Tests a name against the content set, then the filter set, and checks a name found ad hoc
 * against the content list, which can only turn the answer back to false. The log texts come from
 * the caller and do not affect the result.
 */
#include "Scan/CAdHocDecision.h"

#include "Base/CLogWriter.h"
#include "Base/FXPath.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CFilterTermTestString.h"

CAdHocDecision::CAdHocDecision(std::shared_ptr<CFilterSet> ptrContentFilter, std::shared_ptr<CFilterSet> ptrFilter,
                               const std::list<std::string>& listContent)
    : m_ptrContentFilter(ptrContentFilter), m_ptrFilter(ptrFilter), m_listContent(listContent)
{
}

bool CAdHocDecision::IsAdHoc(const std::string& name, bool bTestContentAncestors, const Texts& texts) const
{
    CFilterTermTestString test(name);
    const char* testText = test.GetStringWithLeadingBackslash();
    bool bAdHoc = false;
    // A null set skips its test: without a content filter only the filter set can make a name ad
    // hoc, and without either set nothing is ad hoc.
    if (m_ptrContentFilter && !m_ptrContentFilter->IsIn(FILTER_APPLIES_ALL, test))
    {
        bAdHoc = true;
        LOG(5, "Not part of SC content, Folder=(%s) TestString=(%s)", name.c_str(), testText);
    }
    else if (m_ptrFilter && m_ptrFilter->IsIn(FILTER_APPLIES_ALL, test))
    {
        bAdHoc = true;
        LOG(5, texts.filtered, name.c_str(), testText);
    }
    else
        LOG(5, texts.overlapping, name.c_str(), testText);

    if (bAdHoc && bTestContentAncestors)
    {
        for (const std::string& entry : m_listContent)
        {
            // With the content entry "/home/u", the folder "/home" may lie outside the content,
            // yet it leads there, so one match is enough to answer false.
            if (FXPath::IsAncestorOf(name, entry, true))
            {
                LOG(5, "Content (%s) is ancestor of SC content (%s). Not setting ADHOC flag", name.c_str(),
                    entry.c_str());
                return false;
            }
        }
    }
    return bAdHoc;
}
