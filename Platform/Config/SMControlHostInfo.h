#pragma once
#include <cstdint>
#include <string>

// The media-management record of a storage array's control host.
class SMControlHostInfo
{
public:
    SMControlHostInfo();
    ~SMControlHostInfo();

    void reset();

    uint32_t getControlHostId() const { return m_controlHostId; }
    const std::string& getSMHostUserName() const { return m_userName; }
    // The encoded password (QDPassword).
    const std::string& getSMHostPassword() const { return m_password; }
    // The array id text: the array's REST address.
    const std::string& getSMArrayId() const { return m_arrayId; }

    void setControlHostId(uint32_t id) { m_controlHostId = id; }
    void setSMHostUserName(const std::string& v) { m_userName = v; }
    void setSMHostPassword(const std::string& v) { m_password = v; }
    void setSMArrayId(const std::string& v) { m_arrayId = v; }

private:
    uint32_t m_controlHostId;
    std::string m_userName;
    std::string m_password;
    std::string m_arrayId;
};
