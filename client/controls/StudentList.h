// CStudentList: the room's roster: one row per participant (presenters on
// top), the order in which users became speakers, and the counts of users
// applying for and invited to the microphone.
#pragma once

#include "client/controls/ListExUI.h"
#include "client/core/ParticipantRecord.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CStudentListElement;

class CStudentList : public DuiLib::CListUI
{
public:
    CStudentList();
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

    // Only "CKRStudentListElement" rows are accepted; each is prepared (icon,
    // name label, border, height) first. A refused row stays the caller's.
    bool Add(DuiLib::CControlUI* control) override;
    bool AddAt(DuiLib::CControlUI* control, int index) override;

    // Empties the roster and adds every non-null record; a refused record is
    // skipped and the rest still go in. False when any was refused.
    bool ReplaceAll(const std::vector<ParticipantRecord*>& records);
    // False for a user already listed or a role the roster does not show.
    bool AddParticipant(const ParticipantRecord& record);
    // Removes the row with the record's server id and user id; the counters
    // follow the role the row had.
    bool RemoveParticipant(const ParticipantRecord& record);
    bool SetParticipantRole(uint32_t userId, uint8_t role, uint8_t& oldRole);
    bool UpdateParticipant(const ParticipantRecord& record);
    bool FindParticipant(uint32_t userId, ParticipantRecord& out) const;
    bool FindTeacher(ParticipantRecord& out) const;
    // Display names holding the text, compared in lower case; an empty text
    // leaves `out` as it is.
    void SearchByName(const std::wstring& text, std::vector<ParticipantRecord>& out) const;
    // Everyone applying, invited or speaking, in row order.
    void CollectMicQueue(std::vector<ParticipantRecord>& out) const;
    std::list<uint32_t>& GetSpeakerIds(std::list<uint32_t>& out) const;

    int GetApplyingCount() const { return m_applying; }
    int GetInvitedCount() const { return m_invited; }
    const ItemBorderStyle& GetItemStyle() const { return m_style; }

private:
    CStudentListElement* RowAt(int index) const;
    // Adds a row for the record at the end, unchecked.
    bool AppendRow(const ParticipantRecord& record);
    void PrepareRow(CStudentListElement* row);
    void LeaveRole(uint32_t userId, uint8_t role);
    void EnterRole(uint32_t userId, uint8_t role);

    ItemBorderStyle m_style;
    std::list<uint32_t> m_speakers;
    int m_applying = 0;
    int m_invited = 0;
    std::wstring m_teacherIconAttr;
    std::wstring m_assistantIconAttr;
    std::wstring m_studentIconAttr;
    std::wstring m_nameAttr;
};
