/*
 * Turns passwords into storable text and back, in two forms told apart by their prefix. Encrypt
 * writes the legacy form, a repeating-key XOR in hex; Seal writes AES-256-GCM under the key from
 * CPasswordKey, as hex of nonce, ciphertext and tag. Open picks the reader by prefix, and decrypt
 * wraps Open for callers with a character buffer, keeping the outcome in m_lastError and m_error.
 */
#include "Platform/Config/QDPassword.h"

#include <string.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CPasswordKey.h"

namespace
{
const char kLegacyPrefix[] = "ENC1:";
const unsigned char kLegacyKey[] = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x6b, 0xd4, 0x38};
const char kSealedPrefix[] = "ENC2:";
const size_t kNonceBytes = 12;
const size_t kTagBytes = 16;
// Far above any password (standard input takes at most 4096 bytes); a longer stored text is no
// stored password.
const size_t kMaxSealedBytes = 64 * 1024;

// compare clamps to the text's length, so a text shorter than the prefix just fails to match.
bool HasPrefix(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

void Wipe(std::string& text)
{
    // explicit_bzero is used because a plain memset on memory about to be freed may be optimized
    // away.
    if (!text.empty())
        explicit_bzero(&text[0], text.size());
}

std::string Hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

bool Unhex(const std::string& text, size_t from, std::string& bytes)
{
    // from must not exceed the text's length, or the unsigned subtraction wraps; Open ensures this
    // by matching the prefix first.
    if ((text.size() - from) % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve((text.size() - from) / 2);
    for (size_t i = from; i < text.size(); i += 2)
    {
        const int hi = FXString::HexDigitValue(text[i]), lo = FXString::HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>((hi << 4) | lo);
    }
    return true;
}

CZuError Malformed(const FXCodeLocation& location, const char* why)
{
    return FXErrorUtil::ErrorWin32(location, QDPassword::kMalformed, "The stored password %s", why);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;

CZuError OpenLegacy(const std::string& stored, std::string& plain)
{
    std::string bytes;
    if (!Unhex(stored, sizeof(kLegacyPrefix) - 1, bytes))
        return Malformed(FXLOC, "is not hex digits after its form");
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        // XOR with the same repeating key undoes Encrypt; the index wraps, so byte 8 uses key byte
        // 0 again.
        bytes[n] = static_cast<char>(static_cast<unsigned char>(bytes[n]) ^ kLegacyKey[n % sizeof(kLegacyKey)]);
        if (bytes[n] == '\0')
        {
            Wipe(bytes);
            return Malformed(FXLOC, "holds a zero byte");   // it would cut the password short
        }
    }
    plain.swap(bytes);
    Wipe(bytes);
    return CZuError::Success();
}

CZuError OpenSealed(const std::string& stored, std::string& plain)
{
    std::string bytes;
    // The size is checked before decoding. At least 28 bytes, 12 of nonce and 16 of tag, must come
    // out, which keeps cipherBytes from going negative; exactly 28 is an empty password.
    if (stored.size() > kMaxSealedBytes || !Unhex(stored, sizeof(kSealedPrefix) - 1, bytes) ||
        bytes.size() < kNonceBytes + kTagBytes)
        return Malformed(FXLOC, "is not a sealed password");
    CPasswordKey key;
    CZuError error = key.Load(false);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, QDPassword::kKeyRefused, error,
                                               "The stored password cannot be opened without its key");

    const unsigned char* nonce = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* cipher = nonce + kNonceBytes;
    const int cipherBytes = int(bytes.size() - kNonceBytes - kTagBytes);
    // One spare byte gives the decryption a writable target even for an empty password; the resize
    // below drops it.
    std::string out(size_t(cipherBytes) + 1, '\0');
    unsigned char* target = reinterpret_cast<unsigned char*>(&out[0]);
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0, last = 0;
    // The steps stop at the first failure and their order matters: the nonce length is set before
    // the nonce itself, the prefix goes in as authenticated data with no output, then the
    // ciphertext, and the tag must be in place before the final call checks it. The bytes in out
    // must not be used until that call has returned 1.
    const bool bOpened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.Bytes(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kSealedPrefix),
                          int(sizeof(kSealedPrefix) - 1)) == 1 &&
        EVP_DecryptUpdate(context.get(), target, &length, cipher, cipherBytes) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes),
                            const_cast<unsigned char*>(cipher + cipherBytes)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), target + length, &last) == 1;
    Wipe(bytes);
    if (!bOpened)
    {
        Wipe(out);
        return Malformed(FXLOC, "does not open under the password key: it was sealed under another key or altered");
    }
    out.resize(size_t(length + last));
    if (out.find('\0') != std::string::npos)
    {
        Wipe(out);
        return Malformed(FXLOC, "holds a zero byte");
    }
    plain.swap(out);
    Wipe(out);
    return CZuError::Success();
}
} // namespace

QDPassword::QDPassword() : m_lastError(0) {}
QDPassword::~QDPassword() {}

std::string QDPassword::Encrypt(const std::string& plain)
{
    std::string bytes(plain);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ kLegacyKey[i % sizeof(kLegacyKey)]);
    std::string out = kLegacyPrefix + Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    Wipe(bytes);
    return out;
}

CZuError QDPassword::Seal(const std::string& plain, std::string& sealed)
{
    // OpenSealed rejects zero bytes, so such a password is refused here rather than stored and
    // found unreadable later.
    if (plain.find('\0') != std::string::npos)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A password cannot hold a zero byte");
    // The 64 covers the 5-character prefix and 56 hex digits of nonce and tag, 61 in all. The
    // longest accepted password, 32736 bytes, becomes 65533 characters, within the 65536 that
    // OpenSealed takes.
    if (plain.size() * 2 + 64 > kMaxSealedBytes)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A password of %zu bytes is too long to store", plain.size());
    CPasswordKey key;
    CZuError error = key.Load(true);
    if (error.IsError())
        return error.Push(FXLOC);

    std::string bytes(kNonceBytes + plain.size() + kTagBytes, '\0');
    unsigned char* nonce = reinterpret_cast<unsigned char*>(&bytes[0]);
    unsigned char* cipher = nonce + kNonceBytes;
    // A GCM nonce must not repeat under one key, so each sealing draws a new one.
    if (RAND_bytes(nonce, int(kNonceBytes)) != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No random bytes to seal the password");
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0, last = 0;
    // The prefix is bound in as authenticated data, just as OpenSealed expects, so both must
    // change together. The tag exists only after the final call and is written right behind the
    // ciphertext.
    const bool bSealed =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.Bytes(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kSealedPrefix),
                          int(sizeof(kSealedPrefix) - 1)) == 1 &&
        EVP_EncryptUpdate(context.get(), cipher, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), cipher + length, &last) == 1 && size_t(length + last) == plain.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), cipher + plain.size()) == 1;
    if (!bSealed)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The password could not be sealed");
    sealed = kSealedPrefix + Hex(nonce, bytes.size());
    return CZuError::Success();
}

CZuError QDPassword::Open(const std::string& stored, std::string& plain)
{
    if (HasPrefix(stored, kSealedPrefix))
        return OpenSealed(stored, plain);
    if (HasPrefix(stored, kLegacyPrefix))
        return OpenLegacy(stored, plain);
    return Malformed(FXLOC, "is in no known form");
}

// Returns 1 on success and 0 on failure. len carries the buffer size in and the password length,
// without the terminator, out; a failure leaves out and len unchanged.
int QDPassword::decrypt(const char* encoded, char* out, int& len)
{
    m_lastError = 0;
    m_error = CZuError::Success();
    std::string plain;
    if (!encoded || !out || len <= 0)
        m_error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No stored password or no room for it");
    else
        m_error = Open(encoded, plain);
    if (m_error.IsError())
    {
        // The numeric code separates a key problem from the other failures of this step; m_error
        // keeps the full cause.
        m_lastError = FXErrorUtil::IsWin32(m_error, kKeyRefused) ? kKeyRefused : kMalformed;
        return 0;
    }
    // The terminator needs room too: a buffer of 8 holds at most 7 characters.
    if (plain.size() + 1 > size_t(len))
    {
        Wipe(plain);
        m_lastError = kBufferTooSmall;
        m_error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInsufficientBuffer, "The password does not fit the %d bytes given", len);
        return 0;
    }
    memcpy(out, plain.c_str(), plain.size() + 1);
    len = int(plain.size());
    Wipe(plain);
    return 1;
}
