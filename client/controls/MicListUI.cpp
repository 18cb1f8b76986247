// CMicListUI.
#include "client/controls/MicListUI.h"

#include "client/controls/MicElementUI.h"

#include <cwchar>
#include <memory>

// Rebuilds the queue's rows from a vector of records.
LPCTSTR CMicListUI::GetClass() const
{
    return L"MicListUI";
}

void* CMicListUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"MicList") == 0)
        return this;
    return CListUI::GetInterface(name);
}

int CMicListUI::Fill(const std::vector<ParticipantRecord>& records)
{
    RemoveAll();
    int added = 0;
    for (const ParticipantRecord& record : records) {
        // Holds the row until Add accepts it: a refused row is freed here, and release prevents a
        // second delete of one the list now owns.
        auto row = std::make_unique<CMicElementUI>(record);
        if (Add(row.get())) {
            row.release();
            ++added;
        }
    }
    return added;
}
