#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXWin32Error.h"

// Stored passwords, in two forms:
//
//   "ENC2:" + hex(nonce[12] | ciphertext | tag[16])   AES-256-GCM under the agent's password key
//                                                     (CPasswordKey, a root-only file of the agent
//                                                     home); what the agent writes (Seal).
//   "ENC1:" + hex(bytes XOR-ed with a fixed rotating key)
//                                                     the form of the management server's
//                                                     fixtures and of passwords stored before;
//                                                     still read, never written by the agent. NOT
//                                                     a protection: anyone can decode it.
class QDPassword
{
public:
    // getLastError after a failed decrypt.
    static constexpr unsigned long kMalformed = FXWin32::kInvalidData;  // not a stored form, or altered
    static constexpr unsigned long kBufferTooSmall = FXWin32::kInsufficientBuffer;
    static constexpr unsigned long kKeyRefused = FXWin32::kAccessDenied;  // the password key is missing or refused

    QDPassword();
    ~QDPassword();

    // Decodes into out (capacity len bytes, terminating zero included). Non-zero on success, with
    // len set to the decoded length; 0 with getLastError set (above) and GetError holding the
    // cause otherwise. Nothing past the capacity is ever written.
    int decrypt(const char* encoded, char* out, int& len);
    unsigned long getLastError() const { return m_lastError; }
    // The cause of the last failed decrypt (it never holds password text).
    const CZuError& GetError() const { return m_error; }

    // Seals a password for storing ("ENC2:"), making the password key on first use. A password
    // holding a zero byte is refused (Win32 87).
    static CZuError Seal(const std::string& plain, std::string& sealed);
    // Opens either stored form; plain is untouched on error.
    static CZuError Open(const std::string& stored, std::string& plain);

    // The "ENC1:" form, for the management server's fixtures (never for what the agent stores).
    static std::string Encrypt(const std::string& plain);

private:
    unsigned long m_lastError;
    CZuError m_error;
};
