// ParticipantRecord defaults.
#include "client/core/ParticipantRecord.h"

#include "platform/Sync.h"

// Stamps a new record's apply time; other fields keep their in-class defaults.
ParticipantRecord::ParticipantRecord() : m_applyTime(GetTickCount()) {}
