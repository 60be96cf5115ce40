#include "Platform/ScanEngine/CPathCacheCompareSteps.h"

#include <utility>

#include "Base/FXErrorUtil.h"

CPathCacheCompareSteps::CPathCacheCompareSteps(Source earlier, Source later, Beyond beyond)
    : m_earlier(std::move(earlier)), m_later(std::move(later)), m_beyond(std::move(beyond))
{
}

CZuError CPathCacheCompareSteps::Read1()
{
    bool bEnd = false;
    CZuError error = m_earlier(m_record1, bEnd);
    m_bHave1 = !error.IsError() && !bEnd;
    return error;
}

CZuError CPathCacheCompareSteps::Read2()
{
    bool bEnd = false;
    CZuError error = m_later(m_record2, bEnd);
    m_bHave2 = !error.IsError() && !bEnd;
    return error;
}

CZuError CPathCacheCompareSteps::LaterBelow(const std::string& strFolder, bool& bBelow)
{
    // The later stream's next path is the first one after the folder (or the folder itself with
    // another kind): the folder's subtree follows it without a gap, so the later image holds paths
    // below it exactly when that next path lies below it.
    bBelow = false;
    if (m_bHave2)
    {
        bBelow = CPathCacheRecord::IsBelow(m_record2.path, strFolder);
        return CZuError::Success();
    }
    if (!m_beyond)
        return CZuError::Success();
    if (!m_bBeyondRead)
    {
        CZuError error = m_beyond(m_strBeyond, m_bHaveBeyond);
        if (error.IsError())
            return error.Push(FXLOC);
        m_bBeyondRead = true;
    }
    bBelow = m_bHaveBeyond && CPathCacheRecord::IsBelow(m_strBeyond, strFolder);
    return CZuError::Success();
}

CZuError CPathCacheCompareSteps::Next(SStep& step, bool& bEnd)
{
    bEnd = false;
    // The streams move on only now: a record that cannot be read comes after the step before it.
    if (!m_bStarted)
    {
        m_bStarted = true;
        CZuError error = Read1();
        if (!error.IsError())
            error = Read2();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    else
    {
        CZuError error;
        if (m_lastWhich != SStep::eOnly2)
            error = Read1();
        if (!error.IsError() && m_lastWhich != SStep::eOnly1)
            error = Read2();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (!m_bHave1 && !m_bHave2)
    {
        bEnd = true;
        return CZuError::Success();
    }
    int cmp = !m_bHave1 ? 1 : (!m_bHave2 ? -1 : CPathCacheRecord::ComparePaths(m_record1.path, m_record2.path));
    // A path whose kind changed: the earlier entry is gone, the later one is new.
    if (cmp == 0 && m_record1.kind != m_record2.kind)
        cmp = -1;
    step.bLaterBelow = false;
    step.which = cmp < 0 ? SStep::eOnly1 : (cmp > 0 ? SStep::eOnly2 : SStep::eBoth);
    m_lastWhich = step.which;
    if (cmp < 0)
    {
        std::swap(step.record1, m_record1);
        if (step.record1.IsFolder())
        {
            CZuError error = LaterBelow(step.record1.path, step.bLaterBelow);
            if (error.IsError())
                return error.Push(FXLOC);
        }
    }
    else if (cmp > 0)
    {
        std::swap(step.record2, m_record2);
    }
    else
    {
        std::swap(step.record1, m_record1);
        std::swap(step.record2, m_record2);
    }
    return CZuError::Success();
}
