#pragma once
#include <cstddef>

// Holds a raw pointer without owning it; base of the array holder.
template <class T>
class __ptr_base_xx
{
public:
    __ptr_base_xx() : m_ptr(nullptr) {}
    explicit __ptr_base_xx(T* ptr) : m_ptr(ptr) {}
    ~__ptr_base_xx() {}

    T* get() const { return m_ptr; }
    bool is_valid() const { return m_ptr != nullptr; }
    // Stores a pointer without freeing the held one.
    void __set(T* ptr) { m_ptr = ptr; }

protected:
    T* m_ptr;
};

// Owns an array allocated with new[] and frees it with delete[]. Not copyable.
template <class T>
class auto_ptr_array : public __ptr_base_xx<T>
{
public:
    auto_ptr_array() {}
    explicit auto_ptr_array(T* array) : __ptr_base_xx<T>(array) {}
    ~auto_ptr_array() { reset(nullptr); }

    // Frees the held array unless it is the new one, then holds the new one.
    void reset(T* array = nullptr)
    {
        if (this->m_ptr && this->m_ptr != array)
            delete[] this->m_ptr;
        this->m_ptr = array;
    }
    T* release()
    {
        T* array = this->m_ptr;
        this->m_ptr = nullptr;
        return array;
    }
    T& operator[](size_t index) const { return this->m_ptr[index]; }

private:
    auto_ptr_array(const auto_ptr_array&) = delete;
    auto_ptr_array& operator=(const auto_ptr_array&) = delete;
};
