#pragma once
#include <functional>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"

// Walks two record streams in the index's path order (an earlier image, stream 1, and a later
// one, stream 2) and tells, path by path, which of them holds it. A path both hold with another
// kind is two steps: gone from the earlier stream, then new in the later one.
//
// The streams may be one range of the images (paths from a bound up to the next): a folder only
// the earlier stream holds then still learns whether the later image holds paths below it, from
// the first later path past the range (asked of `beyond` once, and only when needed).
class CPathCacheCompareSteps
{
public:
    // The stream's next record, swapped into the record; bEnd true (record untouched) after the
    // last one.
    typedef std::function<CZuError(CPathCacheRecord&, bool&)> Source;
    // The first path of the later image past the range; bHave false when there is none.
    typedef std::function<CZuError(std::string&, bool&)> Beyond;

    struct SStep
    {
        enum EWhich : unsigned char
        {
            eOnly1,
            eOnly2,
            eBoth
        };
        EWhich which = eBoth;
        // eOnly1 of a folder: the later image holds paths below it.
        bool bLaterBelow = false;
        // The records of the streams that hold the path (the other one is left as it was).
        CPathCacheRecord record1;
        CPathCacheRecord record2;
    };

    CPathCacheCompareSteps(Source earlier, Source later, Beyond beyond = Beyond());

    // The next path's step, its records swapped into step; bEnd true after the last path. A
    // stream that fails is answered once the steps before its failure were handed out.
    CZuError Next(SStep& step, bool& bEnd);

private:
    CZuError Read1();
    CZuError Read2();
    // Whether the later image holds paths below the folder, past what stream 2 still holds.
    CZuError LaterBelow(const std::string& strFolder, bool& bBelow);

    Source m_earlier;
    Source m_later;
    Beyond m_beyond;
    bool m_bStarted = false;
    // Which streams the last step took a record of (they move on at the next call).
    SStep::EWhich m_lastWhich = SStep::eBoth;
    bool m_bHave1 = false;
    bool m_bHave2 = false;
    CPathCacheRecord m_record1;
    CPathCacheRecord m_record2;
    // The first later path past the range, once asked.
    bool m_bBeyondRead = false;
    bool m_bHaveBeyond = false;
    std::string m_strBeyond;
};
