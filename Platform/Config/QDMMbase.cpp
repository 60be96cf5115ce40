/*
 * Keeps the last error of a media-management client as a code and a text, which are set and
 * cleared together.
 */
#include "Platform/Config/QDMMbase.h"

QDMMbase::QDMMbase(int platformCode) : m_platformCode(platformCode), m_errCode(0) {}
QDMMbase::~QDMMbase() {}

int QDMMbase::getErrCodeAndString(std::string& text) const
{
    text = m_errText;
    return m_errCode;
}

void QDMMbase::SetError(int code, const std::string& text)
{
    m_errCode = code;
    m_errText = text;
}

void QDMMbase::ClearError()
{
    m_errCode = 0;
    m_errText.clear();
}
