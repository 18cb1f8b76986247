// CMicListUI: the microphone queue: participants applying, invited or
// speaking, one CMicElementUI row each.
#pragma once

#include "client/core/ParticipantRecord.h"
#include "platform/ui/UIList.h"

#include <vector>

class CMicListUI : public DuiLib::CListUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;

    // Replaces every row by one row per record, in order; answers the count added.
    int Fill(const std::vector<ParticipantRecord>& records);
};
