#pragma once

// Completion status of a phase or job: 1 completed, 2 failed, 3 completed with errors.
class EJobStatus
{
public:
    enum ENUM
    {
        eCompleted = 1,
        eFailed = 2,
        eCompletedWithErrors = 3
    };

    EJobStatus(ENUM value = eCompleted) : m_value(value) {}
    EJobStatus& operator=(ENUM value)
    {
        m_value = value;
        return *this;
    }
    ENUM AsEnum() const { return m_value; }

private:
    ENUM m_value;
};
