/*
 * Wraps one OpenSSL SHA-256 context that the constructor starts, Add feeds and Hex finishes; if
 * starting fails the context stays null, Add does nothing and Hex returns an empty string.
 */
#include "Platform/HSM/CHsmDigest.h"

#include <openssl/evp.h>

CHsmDigest::CHsmDigest() : m_context(EVP_MD_CTX_new())
{
    if (m_context && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr) != 1)
    {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
        m_context = nullptr;
    }
}

// Freeing a null context is a no-op, so a failed start needs no check.
CHsmDigest::~CHsmDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context)); }

void CHsmDigest::Add(const void* data, size_t size)
{
    if (m_context && size > 0)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, size);
}

void CHsmDigest::AddNumber(unsigned long long value)
{
    unsigned char bytes[8];
    for (unsigned char& byte : bytes)
    {
        // Shifting makes the byte order independent of the host: 258 gives 02 01, then six zeros.
        byte = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
    Add(bytes, sizeof(bytes));
}

std::string CHsmDigest::Hex()
{
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_context || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), sum, &length) != 1)
        return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
    {
        // High nibble first: 0xa7 becomes "a7".
        hex += digits[sum[i] >> 4];
        hex += digits[sum[i] & 0xf];
    }
    return hex;
}

std::string CHsmDigest::Of(const std::string& text)
{
    CHsmDigest digest;
    digest.Add(text);
    return digest.Hex();
}

bool CHsmDigest::IsHex(const std::string& text)
{
    if (text.size() != 64)
        return false;
    // Upper-case digits fail, as Hex never writes them and sums are compared as text.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
