#pragma once
#include <boost/any.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "Base/CBag.h"
#include "Base/CZuError.h"

namespace BagKeyKind
{
template <typename T>
constexpr bool IsInteger = std::is_integral<T>::value && !std::is_same<T, bool>::value && !std::is_same<T, char>::value;

// V is the key's kind T: the same type, or an integer type of the same width and sign (int64_t and
// long long).
template <typename T, typename V>
constexpr bool Same = std::is_same<T, V>::value ||
                      (IsInteger<T> && IsInteger<V> && sizeof(T) == sizeof(V) &&
                       std::is_signed<T>::value == std::is_signed<V>::value);

// Every value of kind From is a value of kind To: the same kind, or an integer kind no wider (an
// unsigned kind into a wider signed one).
template <typename To, typename From>
constexpr bool Holds =
    Same<To, From> ||
    (IsInteger<To> && IsInteger<From> &&
     (std::is_signed<To>::value == std::is_signed<From>::value ? sizeof(From) <= sizeof(To)
                                                              : (!std::is_signed<From>::value && sizeof(From) < sizeof(To))));

// A key of kind T is read into a variable of type V that holds every value of T, so that a read
// never fails for the value's kind (the bag converts integers between widths).
template <typename T, typename V>
constexpr bool Readable = Holds<V, T>;

// A value of type V is written under a key of kind T when T holds it, or as text for a text key.
template <typename T, typename V>
constexpr bool Writable =
    Holds<T, V> || (std::is_same<T, std::string>::value && std::is_convertible<const V&, std::string>::value);
} // namespace BagKeyKind

// The name of one configuration-bag key together with the kind of value it holds. A key reads and
// writes a bag only through variables of its kind T, so that reading it as another kind (which
// the bag answers at run time with a silent default) does not compile; the key does not turn into
// its text by itself, so it cannot reach CBag's string-keyed calls either. The text stays what
// stored files and peers know the key by. The kinds are those of CBag: bool, the four integer
// widths, std::string, and boost::any for values of other types.
//
// Read answers CBag's errors, which name the key (1168 when missing, 13 for a value of another
// kind): use it where the key must be present. TryRead and ReadOr are the reads of a key the job
// runs without; both are cheap enough for reads made per scanned item.
template <typename T>
class BagKey
{
public:
    typedef T ValueType;

    constexpr explicit BagKey(const char* text) : m_text(text) {}

    // The key's text, for messages and for code that handles keys it does not know (copies,
    // dumps, per-item bags built from data), which uses CBag's string-keyed calls.
    constexpr const char* Text() const { return m_text; }

    template <typename V>
    CZuError Read(const CBag& bag, V& value) const
    {
        static_assert(BagKeyKind::Readable<T, V>, "a bag key is read into a variable of the key's kind");
        if constexpr (std::is_same<T, boost::any>::value)
            return bag.ReadAny(m_text, value);
        else
            return bag.Read(m_text, value);
    }
    // True (value set) when the bag holds the key with a value of its kind; no bag reads false.
    template <typename V>
    bool TryRead(const CBag& bag, V& value) const
    {
        static_assert(BagKeyKind::Readable<T, V> && !std::is_same<T, boost::any>::value,
                      "a bag key is read into a variable of the key's kind");
        return bag.TryRead(std::string_view(m_text), value);
    }
    template <typename V>
    bool TryRead(const CBagPtr& ptrBag, V& value) const
    {
        return ptrBag && TryRead(*ptrBag, value);
    }
    // The key's value; the fallback when the key is missing, holds a value of another kind, or
    // there is no bag.
    T ReadOr(const CBag& bag, const T& fallback) const
    {
        T value = fallback;
        TryRead(bag, value);
        return value;
    }
    T ReadOr(const CBagPtr& ptrBag, const T& fallback) const { return ptrBag ? ReadOr(*ptrBag, fallback) : fallback; }

    template <typename V>
    void Write(CBag& bag, const V& value) const
    {
        if constexpr (std::is_same<T, boost::any>::value)
            bag.WriteAny(m_text, boost::any(value));
        else
        {
            static_assert(BagKeyKind::Writable<T, V>, "a bag key is written with a value of the key's kind");
            bag.Write(m_text, T(value));
        }
    }
    bool Exists(const CBag& bag) const { return bag.Exists(m_text); }
    CZuError Remove(CBag& bag) const { return bag.Remove(m_text); }

private:
    const char* m_text;
};
