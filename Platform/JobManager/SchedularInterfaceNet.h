#pragma once
#include <string>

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
    }
    int getErrorCode() const { return m_nErrorCode; }
    const std::string& getErrorText() const { return m_strErrorText; }

protected:
    void setError(int nErrorCode, const std::string& strErrorText)
    {
        m_nErrorCode = nErrorCode;
        m_strErrorText = strErrorText;
    }

private:
    int m_nErrorCode;
    std::string m_strErrorText;
};
