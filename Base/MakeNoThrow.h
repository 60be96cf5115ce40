#pragma once
#include <memory>
#include <new>
#include <utility>

// Makes an object without letting an allocation failure escape; empty when memory is exhausted.
template <typename T, typename... Args>
std::shared_ptr<T> MakeNoThrow(Args&&... args)
{
    try
    {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    catch (const std::bad_alloc&)
    {
        return std::shared_ptr<T>();
    }
}
