#pragma once
#include <cstdint>

// A date of the agent's base library: a time in Unix seconds and its calendar fields in UTC.
// setTime stores the time and recomputes the fields. A time that has no calendar date (its year
// does not fit) leaves every field 0 and IsValid false.
class QDDate
{
public:
    QDDate() { setTime(0); }
    explicit QDDate(int64_t time) { setTime(time); }

    void setTime(int64_t time)
    {
        m_time = time;
        compute();
    }
    int64_t getTime() const { return m_time; }

    bool IsValid() const { return m_bValid; }
    int getYear() const { return m_nYear; }
    int getMonth() const { return m_nMonth; }  // 1 to 12
    int getDay() const { return m_nDay; }      // 1 to 31
    int getHour() const { return m_nHour; }
    int getMinute() const { return m_nMinute; }
    int getSecond() const { return m_nSecond; }

private:
    void compute();

    int64_t m_time;
    bool m_bValid;
    int m_nYear;
    int m_nMonth;
    int m_nDay;
    int m_nHour;
    int m_nMinute;
    int m_nSecond;
};
