/*
 * Implements the item-information accessors once, as a mixin: the template derives from whichever
 * record interface it is given and overrides its accessors over private fields.
 */
#pragma once
#include "Scan/CDirChangeItemInfo.h"

// The fields of a dir-change record's item information and their plain accessors, over either
// record form's interface.
template <class TBase>
class TDirChangeItemFields : public TBase
{
public:
    // The flags are set here because bit-fields take no default member initializers before C++20.
    TDirChangeItemFields()
        : m_nCollectFileId(0), m_eFrequency(eDirChangeItemBackupFrequencyNormal), m_bDeleted(false), m_bSelected(false),
          m_bACLOnly(false)
    {
    }

    bool GetIsDeleted() const override { return m_bDeleted; }
    void SetIsDeleted(bool bDeleted) override { m_bDeleted = bDeleted; }
    bool isSelected() const override { return m_bSelected; }
    void SetIsSelected(bool bSelected) override { m_bSelected = bSelected; }
    int GetCollectFileId() const override { return m_nCollectFileId; }
    void SetCollectFileId(int nCollectFileId) override { m_nCollectFileId = nCollectFileId; }
    eDirChangeItemBackupFrequency GetBackupFrequency() const override { return m_eFrequency; }
    void SetBackupFrequency(eDirChangeItemBackupFrequency eFrequency) override { m_eFrequency = eFrequency; }
    bool IsACLOnly() const override { return m_bACLOnly; }
    void SetACLOnly(bool bACLOnly) override { m_bACLOnly = bACLOnly; }

private:
    int m_nCollectFileId;
    eDirChangeItemBackupFrequency m_eFrequency;
    // Adjacent bit-fields are one memory location in C++, so threads that set different flags of
    // the same record still need a common lock.
    bool m_bDeleted : 1;
    bool m_bSelected : 1;
    bool m_bACLOnly : 1;
};
