#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// The client of the job scheduler. A new client has a clear error state (code 0, empty text);
// clearErrors returns it there. Its task-option queries come with the jobs that read them, and
// set the error state when they fail.
class SchedularInterfaceNet
{
public:
    SchedularInterfaceNet() { clearErrors(); }
    virtual ~SchedularInterfaceNet();

    void clearErrors()
    {
        m_nErrorCode = 0;
        m_strErrorText.clear();
        m_lastError = CZuError::Success();
    }
    int getErrorCode() const { return m_nErrorCode; }

    // The text of a task option of the job (option 0: the job's directive file), copied into the
    // buffer with its terminator, never more than size bytes (a longer text is cut there).
    // Answers 0 when the job has no such option (or size is 0), otherwise the bytes the whole text
    // needs with its terminator: an answer above size tells the caller the text was cut.
    // Stand-in: the option of the task fixture (EvTask).
    size_t GetTaskOptionString(int64_t llJobId, uint32_t uOption, char* pBuffer, size_t size);
    const std::string& getErrorText() const { return m_strErrorText; }
    // The failure of the last query that failed, whole (success when none has): the error state
    // in the words of its causes.
    const CZuError& getError() const { return m_lastError; }

protected:
    void setError(int nErrorCode, const std::string& strErrorText)
    {
        m_nErrorCode = nErrorCode;
        m_strErrorText = strErrorText;
    }

private:
    int m_nErrorCode;
    std::string m_strErrorText;
    CZuError m_lastError;
};
