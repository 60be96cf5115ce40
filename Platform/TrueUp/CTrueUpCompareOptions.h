#pragma once

// The switches of a true-up comparison: which checks decide that an item present in both the
// index image and the scan's image differs. The first two flags are never set by the scan; the
// constructor clears all five.
class CTrueUpCompareOptions
{
public:
    CTrueUpCompareOptions()
        : m_bReserved1(false),
          m_bReserved2(false),
          m_bSkipChangeTimeCheck(false),
          m_bSkipModifiedTimeCheck(false),
          m_bSkipAllCheckForStub(false)
    {
    }
    virtual ~CTrueUpCompareOptions() {}

    void SetSkipChangeTimeCheck(bool bSkip) { m_bSkipChangeTimeCheck = bSkip; }
    void SetSkipModifiedTimeCheck(bool bSkip) { m_bSkipModifiedTimeCheck = bSkip; }
    void SetSkipAllCheckForStub(bool bSkip) { m_bSkipAllCheckForStub = bSkip; }
    bool IsSkipChangeTimeCheck() const { return m_bSkipChangeTimeCheck; }
    bool IsSkipModifiedTimeCheck() const { return m_bSkipModifiedTimeCheck; }
    bool IsSkipAllCheckForStub() const { return m_bSkipAllCheckForStub; }

private:
    bool m_bReserved1;
    bool m_bReserved2;
    bool m_bSkipChangeTimeCheck;
    bool m_bSkipModifiedTimeCheck;
    bool m_bSkipAllCheckForStub;
};
