#pragma once

// What a completion is for: 1 the scan phase, 2 the whole job.
class EJobStatusFor
{
public:
    enum ENUM
    {
        ePhase = 1,
        eJob = 2
    };

    EJobStatusFor(ENUM value = ePhase) : m_value(value) {}
    EJobStatusFor& operator=(ENUM value)
    {
        m_value = value;
        return *this;
    }
    ENUM AsEnum() const { return m_value; }

private:
    ENUM m_value;
};
