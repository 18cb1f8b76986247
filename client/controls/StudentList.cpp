// CStudentList: rows, counters and speaker order.
#include "client/controls/StudentList.h"

#include "client/controls/StudentListElement.h"
#include "client/core/LogFile.h"
#include "client/core/Roles.h"
#include "platform/ui/UILabel.h"

#include <cwctype>
#include <memory>
#include <unordered_set>

namespace {

// Keeps the roster as list rows that each carry a participant record, along with counts of
// applying and invited users and an ordered list of speakers. The participant methods adjust these
// through EnterRole and LeaveRole instead of counting rows, so a role written straight into a row
// would put them out of step. Lookups walk the rows from the top, where newly added teachers are
// placed.
bool IsShownRole(uint8_t role)
{
    return IsTeacherRole(role) || IsAttendeeRole(role) || role == kRoleAssistant;
}

std::wstring Lower(std::wstring text)
{
    // Folds case one wchar_t at a time by the C locale's rules, on the function's own copy of the
    // text.
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

} // namespace

CStudentList::CStudentList()
{
    // Rows never change the roster's size: a join or a leave lays out and
    // repaints the roster alone.
    SetLayoutWithin(true);
}

LPCTSTR CStudentList::GetClass() const
{
    return L"CKRStudentList";
}

void* CStudentList::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"KRStudentList") == 0)
        return this;
    return CListUI::GetInterface(name);
}

void CStudentList::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // PrepareRow reads the stored icon and name attributes when a row is added, so setting them
    // later does not restyle rows already listed. Names not matched here are offered to m_style
    // first and to the list last.
    if (wcscmp(name, L"teacheridbtnattr") == 0)
        m_teacherIconAttr = value;
    else if (wcscmp(name, L"assistantidbtnattr") == 0)
        m_assistantIconAttr = value;
    else if (wcscmp(name, L"studentidbtnattr") == 0)
        m_studentIconAttr = value;
    else if (wcscmp(name, L"namebtnattr") == 0)
        m_nameAttr = value;
    else if (!m_style.SetAttribute(name, value))
        CListUI::SetAttribute(name, value);
}

bool CStudentList::Add(DuiLib::CControlUI* control)
{
    // Goes through AddAt, so an appended row gets the same check and styling as an inserted one.
    return AddAt(control, GetCount());
}

bool CStudentList::AddAt(DuiLib::CControlUI* control, int index)
{
    // Only roster rows are let in. On false the control was not taken, and AppendRow and
    // AddParticipant then still free it.
    if (!control || !DuiLib::EqualsNoCase(control->GetClass(), L"CKRStudentListElement"))
        return false;
    auto* row = static_cast<CStudentListElement*>(control->GetInterface(L"KRStudentListElement"));
    if (!row)
        return false;
    // Done before the row joins the list, so it enters with its icon, name style and height
    // already set.
    PrepareRow(row);
    return CListUI::AddAt(control, index);
}

void CStudentList::PrepareRow(CStudentListElement* row)
{
    if (DuiLib::CControlUI* icon = row->GetIcon()) {
        uint8_t role = row->GetParticipant() ? row->GetParticipant()->m_role : 0;
        if (IsTeacherRole(role))
            icon->ApplyAttributeList(m_teacherIconAttr.c_str());
        else if (role == kRoleAssistant)
            icon->ApplyAttributeList(m_assistantIconAttr.c_str());
        else
            icon->ApplyAttributeList(m_studentIconAttr.c_str());
        if (row->GetNameLabel())
            row->GetNameLabel()->ApplyAttributeList(m_nameAttr.c_str());
    }
    row->SetItemStyle(m_style);
    if (row->GetFixedHeight() != m_style.m_itemHeight)
        row->SetFixedHeight(m_style.m_itemHeight);
}

// The result may be null, when there is no item or the item is not a roster row, so callers test
// it.
CStudentListElement* CStudentList::RowAt(int index) const
{
    DuiLib::CControlUI* control = GetItemAt(index);
    return control ? static_cast<CStudentListElement*>(control->GetInterface(L"KRStudentListElement")) : nullptr;
}

// Needs the role under which the user was counted; with the new role the wrong counter would go
// down. Roles outside these three groups are not tracked.
void CStudentList::LeaveRole(uint32_t userId, uint8_t role)
{
    if (role == kRoleApplied)
        --m_applying;
    else if (role == kRoleInvited)
        --m_invited;
    else if (IsSpeakingRole(role))
        m_speakers.remove(userId);
}

// Speakers go to the back, so m_speakers keeps the order of entry, and a leave followed by an
// enter moves a user to the end.
void CStudentList::EnterRole(uint32_t userId, uint8_t role)
{
    if (role == kRoleApplied)
        ++m_applying;
    else if (role == kRoleInvited)
        ++m_invited;
    else if (IsSpeakingRole(role))
        m_speakers.push_back(userId);
}

bool CStudentList::ReplaceAll(const std::vector<ParticipantRecord*>& records)
{
    // Rows and counts are emptied together, because AppendRow counts every new row from zero.
    RemoveAll();
    m_speakers.clear();
    m_applying = 0;
    m_invited = 0;
    // A whole room at once: repeats are found in a set, not by a walk over
    // the rows, and every row is appended, never inserted.
    std::unordered_set<uint32_t> listed;
    listed.reserve(records.size());
    // Teachers A and B and attendees C and D, recorded as A, C, B, D, become the rows B, A, C, D.
    std::vector<const ParticipantRecord*> presenters;
    std::vector<const ParticipantRecord*> others;
    others.reserve(records.size());
    bool all = true;
    for (const ParticipantRecord* record : records) {
        // A null entry is passed over without turning the result to false.
        if (!record)
            continue;
        // The role is tested before the insert, so a record refused for its role does not block a
        // later one of the same user with a shown role.
        if (!IsShownRole(record->m_role) || !listed.insert(record->m_userId).second) {
            // One bad or repeated record must not hide everyone after it.
            CLogFile::GetInstance().Write(L"Error : roster skipped user %u with role %d", record->m_userId,
                                          static_cast<int>(record->m_role));
            all = false;
            continue;
        }
        (IsTeacherRole(record->m_role) ? presenters : others).push_back(record);
    }
    // As AddParticipant would have them: each presenter on top of the ones
    // before, the others below in their order.
    for (auto it = presenters.rbegin(); it != presenters.rend(); ++it)
        all = AppendRow(**it) && all;
    // AppendRow stands to the left of &&, so the remaining rows are still added after one has
    // failed.
    for (const ParticipantRecord* record : others)
        all = AppendRow(*record) && all;
    return all;
}

bool CStudentList::AppendRow(const ParticipantRecord& record)
{
    auto row = std::make_unique<CStudentListElement>(record);
    if (!Add(row.get()))
        return false;
    // The list owns the row from here; had Add failed, the unique_ptr would have freed it.
    row.release();
    // Counted only once the row is in the list, so a failed add leaves the counts alone.
    EnterRole(record.m_userId, record.m_role);
    return true;
}

bool CStudentList::AddParticipant(const ParticipantRecord& record)
{
    // A user id may be listed only once; a repeat is refused before anything changes.
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        if (row && row->GetParticipant() && row->GetParticipant()->m_userId == record.m_userId)
            return false;
    }
    if (!IsShownRole(record.m_role))
        return false;
    auto row = std::make_unique<CStudentListElement>(record);
    bool added = IsTeacherRole(record.m_role) ? AddAt(row.get(), 0) : Add(row.get());
    if (!added)
        return false;
    row.release();
    EnterRole(record.m_userId, record.m_role);
    return true;
}

bool CStudentList::RemoveParticipant(const ParticipantRecord& record)
{
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        const ParticipantRecord* held = row ? row->GetParticipant() : nullptr;
        // Server id and user id must both match here, while the other lookups go by user id alone.
        if (!held || held->m_serverId != record.m_serverId || held->m_userId != record.m_userId)
            continue;
        // The row's own role, not the caller's copy, says what it counted for.
        uint8_t role = held->m_role;
        // Copied out before RemoveAt, after which `held` may no longer point to a live record.
        uint32_t userId = held->m_userId;
        if (!RemoveAt(i))
            return false;
        LeaveRole(userId, role);
        return true;
    }
    return false;
}

bool CStudentList::SetParticipantRole(uint32_t userId, uint8_t role, uint8_t& oldRole)
{
    oldRole = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        ParticipantRecord* held = row ? row->GetParticipant() : nullptr;
        // A user who already has this role is treated like one not found: the result is false,
        // oldRole stays 0 and the counts do not move.
        if (!held || held->m_userId != userId || held->m_role == role)
            continue;
        oldRole = held->m_role;
        // The row keeps its place; a user who becomes a teacher is not moved to the top.
        held->m_role = role;
        LeaveRole(userId, oldRole);
        EnterRole(userId, role);
        return true;
    }
    return false;
}

bool CStudentList::UpdateParticipant(const ParticipantRecord& record)
{
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        ParticipantRecord* held = row ? row->GetParticipant() : nullptr;
        if (!held || held->m_userId != record.m_userId)
            continue;
        // Must come before the record is overwritten, since the old role is read from the row.
        LeaveRole(held->m_userId, held->m_role);
        EnterRole(record.m_userId, record.m_role);
        *held = record;
        Invalidate();
        return true;
    }
    return false;
}

bool CStudentList::FindParticipant(uint32_t userId, ParticipantRecord& out) const
{
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        if (row && row->GetParticipant() && row->GetParticipant()->m_userId == userId) {
            out = *row->GetParticipant();
            return true;
        }
    }
    return false;
}

bool CStudentList::FindTeacher(ParticipantRecord& out) const
{
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        if (!row || !row->GetParticipant())
            return false;
        // With several teachers the topmost row wins.
        if (IsTeacherRole(row->GetParticipant()->m_role)) {
            out = *row->GetParticipant();
            return true;
        }
    }
    return false;
}

void CStudentList::SearchByName(const std::wstring& text, std::vector<ParticipantRecord>& out) const
{
    // Returns before the clear, so an empty text leaves the earlier results in `out`.
    if (text.empty())
        return;
    out.clear();
    // Lowered once for the whole walk. "AB" becomes "ab" and is found in "xAbc", as a match may
    // start anywhere in the nickname.
    const std::wstring needle = Lower(text);
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        if (row && row->GetParticipant() && Lower(row->GetParticipant()->m_nickName).find(needle) != std::wstring::npos)
            out.push_back(*row->GetParticipant());
    }
}

// The result follows the order of the rows, not the order in which users applied.
void CStudentList::CollectMicQueue(std::vector<ParticipantRecord>& out) const
{
    out.clear();
    for (int i = 0; i < GetCount(); ++i) {
        CStudentListElement* row = RowAt(i);
        if (!row || !row->GetParticipant())
            continue;
        uint8_t role = row->GetParticipant()->m_role;
        // The range test relies on the numeric order of the role constants: a new one placed
        // between applied and video speaker would join the queue.
        if (role == kRoleVoiceSpeaker || (role >= kRoleApplied && role <= kRoleVideoSpeaker))
            out.push_back(*row->GetParticipant());
    }
}

std::list<uint32_t>& CStudentList::GetSpeakerIds(std::list<uint32_t>& out) const
{
    // Hands out a copy, so the caller's list is not touched by later role changes.
    out = m_speakers;
    return out;
}
