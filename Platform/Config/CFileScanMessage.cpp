/*
 * Maps numbered fields to the named members of a message through a table given at construction.
 * The table is kept by pointer, not copied, so it must outlive the message.
 */
#include "Platform/Config/CFileScanMessage.h"

CFileScanMessage::CFileScanMessage(int type, const std::string& strRoot, uint32_t uMessageId, const SField* pFields,
                                   size_t nFields)
    : CNMessageBase(eFamilyFileScan, type, strRoot), m_uMessageId(uMessageId), m_pFields(pFields), m_nFields(nFields)
{
}

const CFileScanMessage::SField* CFileScanMessage::Find(int nField) const
{
    for (size_t i = 0; i < m_nFields; ++i)
        if (m_pFields[i].number == nField)
            return &m_pFields[i];
    return nullptr;
}

int CFileScanMessage::setstring(int nField, int nTag, const std::string& strText, uint32_t uMessageId, uint32_t uFieldId)
{
    // One mismatch among number, tag and identifiers refuses the write before the message is
    // changed; getstring needs only the number.
    const SField* pField = Find(nField);
    if (!pField || pField->tag != nTag || pField->fieldId != uFieldId || uMessageId != m_uMessageId)
        return eNotFound;
    return CNMessageBase::setstring(pField->member, strText);
}

int CFileScanMessage::getstring(int nField, std::string& strText) const
{
    const SField* pField = Find(nField);
    if (!pField)
        return eNotFound;
    return CNMessageBase::getstring(pField->member, strText);
}
