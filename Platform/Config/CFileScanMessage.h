#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/CNMessageBase.h"

// A message of the file-scan family (39) whose fields are addressed by number: each field has a
// member name, a tag and a field identifier, and a write names all of them together with the
// message identifier, so a write meant for another message or field is refused.
class CFileScanMessage : public CNMessageBase
{
public:
    enum
    {
        eFamilyFileScan = 39
    };
    struct SField
    {
        int number;
        int tag;
        uint32_t fieldId;
        const char* member;
    };

    CFileScanMessage(int type, const std::string& strRoot, uint32_t uMessageId, const SField* pFields, size_t nFields);

    using CNMessageBase::getstring;
    using CNMessageBase::setstring;
    // eOk, or eNotFound when the numbers and identifiers name no field of this message.
    int setstring(int nField, int nTag, const std::string& strText, uint32_t uMessageId, uint32_t uFieldId);
    int getstring(int nField, std::string& strText) const;
    uint32_t GetMessageId() const { return m_uMessageId; }

private:
    const SField* Find(int nField) const;

    uint32_t m_uMessageId;
    const SField* m_pFields;
    size_t m_nFields;
};
