#pragma once
#include <string>

// Base of the media-management clients: the platform code and the last error.
class QDMMbase
{
public:
    explicit QDMMbase(int platformCode);
    virtual ~QDMMbase();

    int getPlatformCode() const { return m_platformCode; }
    // The last error code, and its text in text.
    int getErrCodeAndString(std::string& text) const;

protected:
    void SetError(int code, const std::string& text);
    void ClearError();

private:
    int m_platformCode;
    int m_errCode;
    std::string m_errText;
};
