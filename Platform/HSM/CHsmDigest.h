#pragma once
#include <cstddef>
#include <string>

// SHA-256 of a stream of bytes, for the HSM stand-in's records (the checksum of an archive copy,
// of a stub's stub data and of a stub's stored content). Fed in pieces; Hex ends it.
class CHsmDigest
{
public:
    CHsmDigest();
    ~CHsmDigest();
    CHsmDigest(const CHsmDigest&) = delete;
    CHsmDigest& operator=(const CHsmDigest&) = delete;

    void Add(const void* data, size_t size);
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    // A number as 8 bytes, least significant first.
    void AddNumber(unsigned long long value);
    // The checksum of everything added, 64 lower-case hex digits; the digest is used up. Empty
    // when the library could not make one (no memory): an empty checksum matches none.
    std::string Hex();

    // The checksum of one text.
    static std::string Of(const std::string& text);
    // Whether a text reads as a checksum (64 lower-case hex digits).
    static bool IsHex(const std::string& text);

private:
    void* m_context;
};
