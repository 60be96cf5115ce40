/*
 * Forwards each call to a heap-allocated recursive lock; the constructor throws if that allocation
 * fails, so the methods use the pointer unchecked.
 */
#include "Base/QdCriticalSection.h"

#include <new>

QdCriticalSection::QdCriticalSection() : m_impl(new (std::nothrow) QdCriticalSectionH())
{
    if (!m_impl)
        throw "Not enough memory to initialize QdCriticalSection";
}

QdCriticalSection::~QdCriticalSection() {}

void QdCriticalSection::Lock()
{
    m_impl->Lock();
}

bool QdCriticalSection::TryLock()
{
    return m_impl->TryLock();
}

void QdCriticalSection::Unlock()
{
    m_impl->Unlock();
}
