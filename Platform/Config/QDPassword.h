#pragma once
#include <cstdint>
#include <string>

// Password encoding of the stand-in services. NOT a protection: the encoded form only keeps
// passwords from being read at a glance in fixture files. Form: "ENC1:" followed by the hex
// digits of the password's bytes, each XOR-ed with a fixed rotating key.
class QDPassword
{
public:
    QDPassword();
    ~QDPassword();

    // Decodes into out (capacity len bytes, terminating zero included). Non-zero on success, with
    // len set to the decoded length; 0 with getLastError set on malformed input (13) or a too
    // small buffer (122). Nothing past the capacity is ever written.
    int decrypt(const char* encoded, char* out, int& len);
    unsigned long getLastError() const { return m_lastError; }

    static std::string Encrypt(const std::string& plain);
    // Decodes into a string; false on malformed input.
    static bool Decrypt(const std::string& encoded, std::string& plain);

private:
    unsigned long m_lastError;
};
