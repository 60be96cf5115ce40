#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

// Seeded random values for tests that push records through a writer and read them back: numbers
// that take their extremes now and then, and names and texts made mostly of the bytes that break
// lines and fields. The same seed gives the same sequence on every run.
class CRandomRecords
{
public:
    explicit CRandomRecords(unsigned seed) : m_rng(seed) {}

    uint64_t Below(uint64_t n) { return n == 0 ? 0 : m_rng() % n; }
    bool OneIn(uint64_t n) { return Below(n) == 0; }

    // Any 64-bit value; one time in three one of the edges (of the signed and unsigned 8, 32 and
    // 64 bit ranges).
    uint64_t Number64()
    {
        static const uint64_t kEdges[] = {0,
                                          1,
                                          127,
                                          128,
                                          2147483648u,
                                          4294967295u,
                                          4294967296u,
                                          uint64_t(std::numeric_limits<int64_t>::max()),
                                          uint64_t(std::numeric_limits<int64_t>::min()),
                                          ~uint64_t(0) - 1,
                                          ~uint64_t(0)};
        if (OneIn(3))
            return kEdges[Below(sizeof(kEdges) / sizeof(kEdges[0]))];
        return (uint64_t(m_rng()) << 32) ^ m_rng();
    }

    // One name: mostly the bytes that break lines and fields, now and then any byte; sometimes
    // empty, sometimes a few thousand bytes.
    std::string Name()
    {
        static const char kBytes[] = {'a', 'Z', '0', '.', '.', '|', '\n', '\r', '\0', '%', ' ', '?', '*', '#', ':',
                                      '\t', '\x7f', '\xff', '\xc3', '\xa9', '-', '_', 'F', 'D'};
        size_t n = Below(12);
        if (OneIn(40))
            n = 1000 + Below(4000);
        return Bytes(n, kBytes, sizeof(kBytes));
    }

    // A short text (up to 13 bytes) for fields of their own: "/" and "||" among the bytes that
    // break lines and fields, now and then any byte; sometimes empty.
    std::string Text()
    {
        static const char kBytes[] = {'a', '/', '*', '.', '|', '|', '\n', '\r', '\0', ' ', '\t', '%', '?',
                                      '#', '\x7f', '\xff', '\xc3', '\xa9', 'F', 'E'};
        return Bytes(Below(14), kBytes, sizeof(kBytes));
    }

    // A path: components joined by "/" (one now and then empty, "." or ".."), at times with a
    // "/" at the end, at times not starting with "/"; mostly canonical.
    std::string Path()
    {
        if (OneIn(50))
            return Name();
        std::string path;
        const size_t components = 1 + Below(6);
        for (size_t i = 0; i < components; ++i)
        {
            if (i > 0 || !OneIn(30))
                path += "/";
            if (OneIn(25))
                path += (OneIn(3) ? "" : OneIn(2) ? "." : "..");
            else
            {
                std::string name = Name();
                // Slashes inside a name make components of their own.
                path += name.empty() ? "n" : name;
            }
        }
        if (OneIn(25))
            path += "/";
        return path;
    }

    // A path; three times in four made one the walker could give (no zero byte, no doubled or
    // trailing "/"), so that most records are checked on their way back.
    std::string CanonicalOrNot()
    {
        std::string path = Path();
        if (!OneIn(4))
        {
            std::string clean;
            for (char c : path)
                clean.push_back(c == '\0' ? '0' : c);
            path.clear();
            for (size_t i = 0; i < clean.size(); ++i)
                if (!(clean[i] == '/' && (path.empty() ? false : path.back() == '/')))
                    path.push_back(clean[i]);
            if (path.size() > 1 && path.back() == '/')
                path.pop_back();
        }
        return path;
    }

private:
    // `n` bytes, each one time in eight any byte, else one of `bytes`.
    std::string Bytes(size_t n, const char* bytes, size_t count)
    {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text.push_back(OneIn(8) ? char(Below(256)) : bytes[Below(count)]);
        return text;
    }

    std::mt19937 m_rng;
};
