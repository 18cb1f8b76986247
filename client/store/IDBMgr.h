// The local record store's interface: one database per user holding chat
// lines, rooms, settings, the chat font, the pen, quiz questions and the
// documents with their upload/download state. CSqliteMgr implements it.
#pragma once

#include "client/core/AvSettingsRecord.h"
#include "client/core/ChatFontRecord.h"
#include "client/core/DocRecords.h"
#include "client/core/DrawRecords.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/RoomInfoRecord.h"
#include "client/protocol/ProtocolRecords.h" // QuestionRecord
#include "client/store/ChatLineRecord.h"
#include "client/store/MsgInfoRecord.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

// Every operation reports failure as false (or 0 / -1 for counts), logs the
// reason and never throws. Before a successful InitDB every operation fails.
class IDBMgr
{
public:
    virtual ~IDBMgr() = default;

    // Opens (creating when needed) the user's database and its tables.
    virtual bool InitDB(uint32_t userId) = 0;
    virtual bool DeletePPTStatusByRoomId(uint32_t roomId) = 0;
    // Rows first..last (both included, from 0) of the room in stored order.
    virtual bool QueryMsgInfo(uint32_t roomId, int first, int last, std::vector<MsgInfoRecord>& records) = 0;
    virtual bool QueryRoomInfo(uint32_t roomId, RoomInfoRecord& room) = 0;
    // All lines or none (one transaction).
    virtual bool InsertMsgInfoBatch(std::list<ChatLineRecord> lines) = 0;
    virtual bool InsertMsgInfo(const ParticipantRecord& sender, const ChatFontRecord& font, const std::wstring& text,
                               uint32_t roomId, std::wstring time) = 0;
    // Keeps the first record of a room: false when the room is already stored.
    virtual bool InsertRoomInfo(const RoomInfoRecord& room) = 0;
    virtual bool GetAllRoomNames(std::map<uint32_t, std::wstring>& names) = 0;
    virtual bool SearchByUserName(const std::wstring& userName, std::vector<MsgInfoRecord>& records) = 0;
    // Lines whose text contains the key; roomId 0 searches every room.
    virtual bool SearchByKey(const std::wstring& key, std::vector<MsgInfoRecord>& records, uint32_t roomId) = 0;
    virtual bool DeleteMsgInfo(uint32_t msgId) = 0;
    virtual bool DeleteRoomInfo(uint32_t roomId) = 0;
    // A negative limit means no limit.
    virtual bool DeleteMsgInfoByRoom(uint32_t roomId, int offset, int limit) = 0;
    virtual int GetMsgInfoCount(uint32_t roomId) = 0;
    virtual bool SaveOptionInfo(const AvSettingsRecord& settings) = 0;
    virtual bool GetOptionInfo(AvSettingsRecord& settings) = 0;
    virtual bool QueryQuestionInfo(uint32_t roomId, uint32_t userId, std::vector<QuestionRecord>& questions) = 0;
    virtual void QueryQuestionInfoByServerId(uint32_t serverQuestionId, QuestionRecord& question) = 0;
    virtual bool InsertQuestionInfo(const QuestionRecord& question) = 0;
    virtual bool UpdateQuestionServerId(uint32_t serverQuestionId, uint32_t questionId) = 0;
    virtual int GetQuestionTableLastRowId() = 0;
    virtual int GetSqlite_db_column_count(const std::wstring& statement) = 0;
    virtual bool SaveFontInfo(const ChatFontRecord& font) = 0;
    virtual bool GetFontInfo(ChatFontRecord& font) = 0;
    virtual bool InsertPPTInfo(const DocPageList& pages, uint64_t fileId, uint32_t roomId, const std::wstring& fileName) = 0;
    virtual bool GetPPTInfo(DocPageList& pages, uint64_t fileId) = 0;
    // Status 0 pages stored, 1 picked for upload, 2 uploading, 3 downloading.
    virtual bool SetPPTStatus(int status, const std::wstring& md5, uint32_t roomId, uint64_t fileId) = 0;
    virtual bool GetPPTStatus(int& status, const std::wstring& md5, uint32_t roomId, uint64_t* fileId = nullptr) = 0;
    virtual bool UpdatePPTStatusByFileId(int status, uint64_t fileId) = 0;
    virtual bool UpdatePPTStatusByMd5(int status, const std::wstring& md5, uint32_t roomId) = 0;
    virtual bool UpdatePPTFileIdByMd5(uint64_t fileId, const std::wstring& md5, uint32_t roomId) = 0;
    virtual bool DeletePPTStatusByFileId(uint64_t fileId) = 0;
    virtual bool DeletePPTStatusByMd5(const std::wstring& md5, uint32_t roomId) = 0;
    virtual bool SavePenInfo(const PenRecord& pen) = 0;
    // Fills colour, width and style; the sequence number stays.
    virtual bool GetPenInfo(PenRecord& pen) = 0;
    // True the first time a presenter (or an attendee) role is shown.
    virtual bool CheckFirstShow(uint8_t role) = 0;
};
