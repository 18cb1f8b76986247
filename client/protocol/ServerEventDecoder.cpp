// Decoders of every server event, each reading through one ByteReader.
#include "client/protocol/ServerEventDecoder.h"

#include "client/core/TextHelpers.h"
#include "client/protocol/ByteReader.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "platform/MessagePost.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads the payload of one server command according to the type in its header and fills a
// ServerEvent with a window message, a wParam and either a plain value or a heap record.
// DecodeServerEvent clears the event, sets up a Decoder around one reader and branches on the
// type; short layouts are read in the switch, longer ones in Decoder's methods. Records are held
// type-erased in the event until their pointer travels as lParam. FreeProtocolMessageRecord later
// picks the type to delete from the message number, so the two switches must agree on the record
// type of a message.
std::wstring Utf8ToWide(const uint8_t* at, size_t n)
{
    return Utf8ToWideString(std::string(reinterpret_cast<const char*>(at), n));
}

// The deleter remembers T, so an event that is dropped before posting still destroys its record as
// the right type. Once the bare pointer has been posted, that knowledge is gone and
// FreeProtocolMessageRecord has to name the same T for the message.
template <class T>
void Own(ServerEvent& ev, std::unique_ptr<T> record)
{
    ev.m_record = std::unique_ptr<void, void (*)(void*)>(record.release(), [](void* p) { delete static_cast<T*>(p); });
}

// Working state for one call of DecodeServerEvent. It holds references to the caller's header and
// event, so it must not outlive that call. The methods read in wire order through r and mostly
// check r.Ok() once after the last read, before the values are used.
struct Decoder
{
    const CmdFrameHeader& h;
    ByteReader r;
    // Size of the whole payload, not of what is left; the point count of a single stroke and the
    // text about dropped bytes are worked out from it.
    size_t length;
    ServerEvent& ev;
    std::wstring* error;

    // Drops a record already stored in the event, so a malformed result carries none. Records
    // still held by a local unique_ptr in the calling method are freed when that method returns.
    DecodeResult Bad(const wchar_t* what)
    {
        if (error)
            *error = what;
        ev.m_record.reset();
        return DecodeResult::kMalformed;
    }
    // Leaves m_record alone, because PostRecord stores the record first and then comes here. When
    // a record is present, LParam() returns its address and the value is not used.
    DecodeResult Post(UINT msg, WPARAM w = 0, LPARAM value = 0)
    {
        ev.m_msg = msg;
        ev.m_wParam = w;
        ev.m_value = value;
        return DecodeResult::kPost;
    }
    template <class T>
    DecodeResult PostRecord(UINT msg, WPARAM w, std::unique_ptr<T> record)
    {
        Own(ev, std::move(record));
        return Post(msg, w);
    }
    // A fixed record copied byte for byte from the payload's start.
    template <class T>
    DecodeResult PostCopy(UINT msg)
    {
        // The bytes go straight into the object, so T must be a packed, trivially copyable struct
        // laid out like the wire. Payload bytes beyond sizeof(T) are ignored.
        auto record = std::make_unique<T>();
        if (!r.Bytes(record.get(), sizeof(T)))
            return Bad(L"fixed record too short");
        return PostRecord(msg, 0, std::move(record));
    }

    // 805: the join record.
    DecodeResult Presence(bool online)
    {
        auto rec = std::make_unique<PresenceRecord>();
        rec->m_online = online ? 1 : 0;
        // Leaving is described by the header alone: the payload is not read, and role, names and
        // room id keep their defaults.
        if (!online) {
            rec->m_user.m_userId = h.m_senderId;
            rec->m_user.m_serverId = h.m_senderNode;
            return PostRecord(WM_USER_PRESENCE, eType_UserOffline_Notify, std::move(rec));
        }
        rec->m_roomId = r.U32();
        // The record starts with the 23-byte room state block. Its first four bytes gave the room
        // id; the seek passes over the rest to the user's fields.
        r.Seek(23);
        rec->m_user.m_userId = r.U32();
        rec->m_user.m_serverId = r.U16();
        rec->m_user.m_role = r.U8();
        rec->m_user.m_sex = r.U8();
        r.U8();
        r.WireString(rec->m_user.m_nickName);
        r.WireString(rec->m_user.m_userName);
        if (!r.Ok())
            return Bad(L"join record too short");
        return PostRecord(WM_USER_PRESENCE, eType_UserOnline_Notify, std::move(rec));
    }

    // A list reply whose record at `at` could not be read: the records before
    // it are posted, the rest is noted for the log.
    void NoteDroppedRest(size_t at, size_t kept)
    {
        // With two records kept and the third failing at byte 40 of 50, the text says record 3 at
        // byte 40 of 50 is unreadable and 10 bytes were dropped after 2 records. The caller still
        // posts the list, so this text is the one sign that it is incomplete.
        if (error)
            *error = L"record " + std::to_wstring(kept + 1) + L" at byte " + std::to_wstring(at) + L" of " +
                     std::to_wstring(length) + L" unreadable, " + std::to_wstring(length - at) +
                     L" bytes dropped after " + std::to_wstring(kept) + L" records";
    }

    // 804 entries: u32 id, u16 server, u8 role, u8 sex, u8 unused, two wire strings.
    DecodeResult RoomUsers()
    {
        // On failure lParam is the signed result code and wParam is 0. On success wParam is 1 and
        // lParam is a list. FreeProtocolMessageRecord relies on this wParam to tell a number from
        // a pointer.
        if (h.m_result != 1)
            return Post(WM_CLASSROOM_ROOM_USERS, 0, h.SignedResult());
        auto list = std::make_unique<ParticipantList>();
        // Nine bytes is the fixed part of an entry (4 + 2 + 1 + 1 + 1). A tail shorter than that
        // ends the loop without a note, and an empty payload posts an empty list.
        while (r.Remaining() >= 9) {
            const size_t at = r.Position();
            auto p = std::make_unique<ParticipantRecord>();
            p->m_userId = r.U32();
            p->m_serverId = r.U16();
            p->m_role = r.U8();
            p->m_sex = r.U8();
            r.U8();
            r.WireString(p->m_nickName);
            r.WireString(p->m_userName);
            // The strings have variable length, so after a failed entry there is no known start
            // for the next one and reading has to stop here.
            if (!r.Ok()) {
                NoteDroppedRest(at, list->size());
                break;
            }
            list->push_back(std::move(p));
        }
        return PostRecord(WM_CLASSROOM_ROOM_USERS, 1, std::move(list));
    }

    DecodeResult Chat(bool shown)
    {
        auto rec = std::make_unique<ChatMessageRecord>();
        rec->m_shown = shown ? 1 : 0;
        // The style bytes are treated as signed numbers greater than zero: 1 and 127 switch the
        // style on, 0 and 128 to 255 leave it off.
        auto flag = [](uint8_t b) -> uint8_t { return b >= 1 && b <= 127 ? 1 : 0; };
        rec->m_font.m_bold = flag(r.U8());
        rec->m_font.m_underline = flag(r.U8());
        rec->m_font.m_italic = flag(r.U8());
        rec->m_font.m_size = r.U8();
        rec->m_font.m_colour = r.U32();
        r.WireString(rec->m_font.m_face);
        r.WireString(rec->m_text);
        if (!r.Ok())
            return Bad(L"chat record too short");
        // The sender and the destination come from the frame header; the payload carries just the
        // font and the text.
        rec->m_senderId = h.m_senderId;
        rec->m_senderServerId = h.m_senderNode;
        rec->m_destination = h.m_destination;
        return PostRecord(WM_CLASSROOM_CHAT_MESSAGE, 0, std::move(rec));
    }

    // 813: fixed 17 bytes, then a question block read as far as it goes.
    DecodeResult Question()
    {
        auto rec = std::make_unique<QuestionRecord>();
        rec->m_userId = r.U32();
        rec->m_roomId = r.U32();
        rec->m_serverQuestionId = r.U32();
        rec->m_questionId = r.U32();
        // The cast extends the sign, so a type byte of 255 is stored as -1 and not as 255.
        rec->m_questionType = static_cast<int8_t>(r.U8());
        if (!r.Ok())
            return Bad(L"question record too short");
        // Reads a u16 byte count and that many bytes of UTF-8. A count of zero is a success and
        // leaves the text empty; the return value is false once the reader has run past the end.
        auto text = [&](std::wstring& out) {
            uint16_t n = r.U16();
            const uint8_t* at = r.Take(n);
            if (at && n)
                out = Utf8ToWide(at, n);
            return r.Ok();
        };
        // From here on a short payload is not an error. The record is posted with whatever was
        // read, so a question may arrive without text or with fewer answers than announced.
        if (text(rec->m_question)) {
            uint16_t answers = r.U16();
            for (uint16_t i = 0; i < answers && r.Ok(); ++i) {
                r.U8(); // answer id, not kept
                std::wstring answer;
                if (!text(answer))
                    break;
                rec->m_answers.push_back(std::move(answer));
            }
            // Counts the answers really stored, not the announced number, so the count and the
            // vector agree. If 4 are announced and the third is cut off, it becomes 2.
            rec->m_answerCount = static_cast<uint32_t>(rec->m_answers.size());
            uint8_t defaults = r.U8();
            r.Skip(defaults); // default-answer ids, not kept
        }
        return PostRecord(WM_CLASSROOM_QUESTION, 0, std::move(rec));
    }

    // 815: four u32, a byte, then twenty u16 (missing bytes read as 0).
    DecodeResult AnswerStat()
    {
        // 17 bytes are the four u32 and the single byte; the counters after them may be partly or
        // wholly absent.
        if (length < 17)
            return Bad(L"answer statistics too short");
        auto rec = std::make_unique<AnswerStatRecord>();
        // Each declarator is evaluated before the next one, so the reads happen in wire order. The
        // values are then stored in the order 4, 0, 12, 8.
        uint32_t v0 = r.U32(), v4 = r.U32(), v8 = r.U32(), v12 = r.U32();
        rec->m_values[0] = v4;
        rec->m_values[1] = v0;
        rec->m_values[2] = v12;
        rec->m_values[3] = v8;
        r.U8();
        uint8_t raw[40] = {};
        // The copy is limited to the 40 bytes of raw. With 5 bytes left, the first two counters
        // are complete, the third gets one real byte and one zero, and the other 17 are 0.
        size_t n = std::min<size_t>(r.Remaining(), sizeof(raw));
        r.Bytes(raw, n);
        for (int i = 0; i < 20; ++i)
            rec->m_counts[i] = GetU16(raw + 2 * i);
        return PostRecord(WM_CLASSROOM_ANSWER_STAT, 0, std::move(rec));
    }

    // One paint entry of a command (818) or a list (819). inList: a stroke
    // carries its u16 point count after the head.
    std::unique_ptr<PaintEntryRecord> PaintEntry(bool inList, UINT* msg)
    {
        auto entry = std::make_unique<PaintEntryRecord>();
        size_t start = r.Position();
        entry->m_opKind = r.U8();
        entry->m_userId = r.U32();
        // The low four bits are tested first, so 0x11 is a pen entry even though its high four
        // bits are 1. A pen entry takes 12 bytes: the kind, the user id and the 7-byte pen.
        if ((entry->m_opKind & 0x0F) == 1) {
            entry->m_pen = std::make_unique<PaintPenRecord>();
            r.Bytes(entry->m_pen.get(), sizeof(PaintPenRecord));
            if (msg)
                *msg = WM_CLASSROOM_PAINT_PEN;
            return r.Ok() ? std::move(entry) : nullptr;
        }
        entry->m_shape = std::make_unique<PaintShapeRecord>();
        PaintShapeRecord& s = *entry->m_shape;
        s.m_page = r.U16();
        s.m_sequence = r.U32();
        s.m_docId = r.U64();
        // Outside a list, operation 1 alone carries a stroke: 0x12 goes on to read points, while
        // 0x22 ends after 19 bytes and is posted as a change. Inside a list every entry that is
        // not a pen has the stroke head and points.
        bool withPoints = inList || (entry->m_opKind >> 4) == 1;
        if (!withPoints) {
            if (msg)
                *msg = WM_CLASSROOM_PAINT_CHANGE;
            return r.Ok() ? std::move(entry) : nullptr;
        }
        s.m_strokeKind = r.U8();
        s.m_width = r.U16();
        s.m_height = r.U16();
        // A single command has no point count, so it follows from the payload size: 36 bytes give
        // (36 - 24) / 4 = 3 points. One or two odd bytes at the end are ignored by the division.
        // The test against start + kHead keeps the unsigned subtraction from wrapping.
        size_t count = inList ? r.U16() : (r.Ok() && length >= start + kHead ? (length - start - kHead) / 4 : 0);
        // Checked before the resize, so a count from the wire cannot reserve memory for points
        // that the payload does not hold.
        if (!r.Ok() || count * 4 > r.Remaining())
            return nullptr;
        s.m_points.resize(count);
        for (auto& p : s.m_points) {
            p.x = r.U16();
            p.y = r.U16();
        }
        if (msg)
            *msg = WM_CLASSROOM_PAINT_ADD;
        return r.Ok() ? std::move(entry) : nullptr;
    }
    // Bytes from the kind to the height of a stroke: 1 + 4 + 2 + 4 + 8 + 1 + 2 + 2. It must change
    // together with the reads in PaintEntry.
    static constexpr size_t kHead = 24;

    DecodeResult Paint()
    {
        UINT msg = 0;
        auto entry = PaintEntry(false, &msg);
        if (!entry)
            return Bad(L"paint entry too short");
        return PostRecord(msg, 0, std::move(entry));
    }

    DecodeResult PaintList()
    {
        auto list = std::make_unique<PaintEntryList>();
        // Every leftover byte is taken as the start of an entry, so even one stray byte at the end
        // is noted as a dropped rest. An entry that was read has consumed at least 12 bytes, so
        // the loop ends.
        while (r.Remaining() > 0) {
            const size_t at = r.Position();
            auto entry = PaintEntry(true, nullptr);
            if (!entry) {
                NoteDroppedRest(at, list->size());
                break;
            }
            list->push_back(std::move(entry));
        }
        return PostRecord(WM_CLASSROOM_PAINT_LIST, 0, std::move(list));
    }

    // Document record: i64 id, i64 size, 16 bytes MD5, u32 uploader, i16 name
    // length, name (UTF-8). False when it runs past the payload; *ended when
    // its name length is 0 or less.
    bool DocFile(DocFileRecord& rec, bool* ended)
    {
        int64_t id = r.I64();
        int64_t size = r.I64();
        uint8_t md5[16];
        r.Bytes(md5, sizeof(md5));
        uint32_t uploader = r.U32();
        int16_t nameLength = r.I16();
        // Must come before the name length is judged and the MD5 bytes are used, as neither is
        // meaningful if the 38 fixed bytes were not all there.
        if (!r.Ok())
            return false;
        *ended = nameLength <= 0;
        // rec is still untouched here, so an ended record leaves the caller's object as it was.
        if (*ended)
            return true;
        const uint8_t* name = r.Take(static_cast<size_t>(nameLength));
        if (!name)
            return false;
        rec.m_fileId = id;
        rec.m_fileSize = size;
        rec.m_md5 = DocMd5Text(md5);
        rec.m_uploaderId = uploader;
        rec.m_fileName = Utf8ToWide(name, static_cast<size_t>(nameLength));
        return true;
    }

    DecodeResult DocConverted(bool withResult)
    {
        auto rec = std::make_unique<DocFileRecord>();
        bool ended = false;
        if (!DocFile(*rec, &ended))
            return Bad(L"document record too short");
        // A record without a name is posted as an empty one, not rejected. For 830 it still gets
        // its status below, so a conversion result arrives even without document data.
        if (ended)
            *rec = DocFileRecord();
        if (withResult)
            rec->m_status = h.SignedResult();
        return PostRecord(WM_CLASSROOM_DOC_CONVERTED, 0, std::move(rec));
    }

    DecodeResult DocList()
    {
        auto list = std::make_unique<DocFileList>();
        while (r.Remaining() > 0) {
            const size_t at = r.Position();
            auto rec = std::make_unique<DocFileRecord>();
            bool ended = false;
            if (!DocFile(*rec, &ended)) {
                NoteDroppedRest(at, list->size());
                break;
            }
            // A name length of 0 or less acts as the end mark of the list. Bytes after it are
            // neither read nor noted.
            if (ended)
                break;
            list->push_back(std::move(rec));
        }
        return PostRecord(WM_CLASSROOM_DOC_LIST, 0, std::move(list));
    }
};

} // namespace

// Reads exactly 16 bytes and returns 32 characters. The byte 0x4F becomes "f4", so the text
// differs from the usual MD5 notation and a text to be compared with it must use the same order.
std::wstring DocMd5Text(const uint8_t* md5)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i) {
        text += kHex[md5[i] & 0x0F];
        text += kHex[md5[i] >> 4];
    }
    return text;
}

DecodeResult DecodeServerEvent(const CmdFrameHeader& h, const uint8_t* payload, size_t length, ServerEvent& ev,
                               std::wstring* error)
{
    // Clears what an earlier call left in the event, which also frees a record still held there.
    // Since error is emptied too, a text found in it after kPost belongs to this command.
    ev = ServerEvent();
    if (error)
        error->clear();
    Decoder d{h, ByteReader(payload, length), length, ev, error};
    ByteReader& r = d.r;
    switch (h.m_type) {
    case eType_JoinRoom_Request:
        if (h.m_result != 1)
            return d.Post(WM_CLASSROOM_JOIN_ROOM_RESULT, 0, h.SignedResult());
        {
            // Bytes after the first 44 are ignored. A short reply is posted with wParam 0 and
            // lParam 1, the header's result; the receiver must therefore judge the join by wParam
            // and not by the code.
            auto rec = std::make_unique<JoinRoomReply>();
            if (!r.Bytes(rec.get(), sizeof(JoinRoomReply))) {
                // The login waits for this answer: a reply it cannot use is a failed join.
                if (error)
                    *error = L"join reply of " + std::to_wstring(length) +
                             L" bytes, 44 needed: posted as a failed join";
                return d.Post(WM_CLASSROOM_JOIN_ROOM_RESULT, 0, h.SignedResult());
            }
            return d.PostRecord(WM_CLASSROOM_JOIN_ROOM_RESULT, 1, std::move(rec));
        }
    case eType_RoomUsers_Request:
        return d.RoomUsers();
    case eType_UserOnline_Notify:
        return d.Presence(true);
    case eType_UserOffline_Notify:
        return d.Presence(false);
    case eType_ChatUnshown_Notify:
        return d.Chat(false);
    case eType_Chat_Notify:
        return d.Chat(true);
    // The user is the sender and the room is the destination of the header; the payload is not
    // read. In a role change the header's destination is the user and the room comes from the
    // payload.
    case eType_ApplySpeak_Notify: {
        auto rec = std::make_unique<RoleChangeRecord>();
        rec->m_userId = h.m_senderId;
        rec->m_role = 130;
        rec->m_roomId = h.m_destination;
        return d.PostRecord(WM_CLASSROOM_ROLE_CHANGED, 0, std::move(rec));
    }
    case eType_ChangeRole_Notify: {
        auto rec = std::make_unique<RoleChangeRecord>();
        rec->m_userId = h.m_destination;
        rec->m_roomId = r.U32();
        rec->m_role = r.U8();
        if (!r.Ok())
            return d.Bad(L"role change too short");
        return d.PostRecord(WM_CLASSROOM_ROLE_CHANGED, 0, std::move(rec));
    }
    case eType_ClassState_Notify: {
        // All 23 bytes must be present although three fields are passed on.
        RoomStateBlock block;
        if (!r.Bytes(&block, sizeof(block)))
            return d.Bad(L"class state too short");
        auto rec = std::make_unique<ClassStateRecord>();
        rec->m_state = block.m_classState;
        rec->m_mode = block.m_mode;
        rec->m_roomId = block.m_roomId;
        return d.PostRecord(WM_CLASSROOM_CLASS_STATE, 0, std::move(rec));
    }
    case eType_Mute_Notify: {
        auto rec = std::make_unique<MuteRecord>();
        rec->m_roomId = r.U32();
        rec->m_userId = r.U32();
        // The seconds stand at offset 10: two ids of four bytes and two bytes that are not used.
        // The payload must have at least 12 bytes.
        r.Skip(2);
        rec->m_seconds = r.I16();
        if (!r.Ok())
            return d.Bad(L"mute record too short");
        return d.PostRecord(WM_CLASSROOM_MUTE, 0, std::move(rec));
    }
    case eType_Question_Notify:
        return d.Question();
    case eType_AnswerStat_Notify:
        return d.AnswerStat();
    case eType_CountDwon_Notify: {
        // Posted as a pointer to the number, not as the number itself, so the receiver has a
        // record to free even when the count is 0.
        auto seconds = std::make_unique<uint32_t>(r.U32());
        if (!r.Ok())
            return d.Bad(L"count-down too short");
        return d.PostRecord(WM_CLASSROOM_COUNTDOWN, 0, std::move(seconds));
    }
    case eType_LoginElsewhere_Notify:
        return d.Post(WM_CLASSROOM_LOGIN_ELSEWHERE);
    case eType_Paint_Notify:
        return d.Paint();
    case eType_PaintList_Request:
        return d.PaintList();
    case eType_LiveWB_Notify:
        return d.PostCopy<LiveWBRecord>(WM_CLASSROOM_LIVE_WB);
    case eType_LiveDoc_Notify:
        return d.PostCopy<LiveDocRecord>(WM_CLASSROOM_LIVE_DOC);
    case eType_LiveCamera_Notify:
        return d.PostCopy<LiveCameraRecord>(WM_CLASSROOM_LIVE_CAMERA);
    case eType_LiveScreenShare_Notify: {
        uint8_t on = r.U8();
        if (!r.Ok())
            return d.Bad(L"screen-share flag missing");
        // Exactly 1 means on; a byte of 2 is posted as 0. This is a plain value, so the message
        // must stay out of the cases that delete.
        return d.Post(WM_CLASSROOM_LIVE_SCREEN_SHARE, 0, on == 1 ? 1 : 0);
    }
    case eType_KickOff_Notify:
        return d.Post(WM_CLASSROOM_KICKED_OFF);
    case eType_DocInfo_Notify:
        return d.DocConverted(false);
    case eType_DocConvert_Notify:
        return d.DocConverted(true);
    case eType_DocList_Request:
        return d.DocList();
    case eType_SwapScreen_Notify:
        return d.Post(WM_CLASSROOM_SWAP_SCREEN);
    case eType_LivingState_Notify:
        return d.PostCopy<LivingStateRecord>(WM_CLASSROOM_LIVING_STATE);
    case eType_Reserved_Notify: {
        auto rec = std::make_unique<ReservedRecord>();
        rec->m_value0 = r.U32();
        rec->m_value4 = r.U32();
        if (!r.Ok())
            return d.Bad(L"reserved record too short");
        rec->m_destination = h.m_destination;
        rec->m_sender = h.m_senderId;
        return d.PostRecord(WM_CLASSROOM_RESERVED, 0, std::move(rec));
    }
    default:
        return DecodeResult::kIgnore;
    }
}

// Frees the record of a message that nobody will handle, or that has been handled. A message that
// gains a record needs a case here with the type given to PostRecord; without one the record
// leaks, and with a wrong type the delete is undefined behaviour.
void FreeProtocolMessageRecord(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0)
        return;
    void* p = reinterpret_cast<void*>(lParam);
    switch (msg) {
    case WM_CLASSROOM_JOIN_ROOM_RESULT:
        // With another wParam, lParam is a result code such as -3, and deleting it as a pointer
        // would corrupt the heap.
        if (wParam == 1)
            delete static_cast<JoinRoomReply*>(p);
        break;
    case WM_CLASSROOM_ROOM_USERS:
        if (wParam == 1)
            delete static_cast<ParticipantList*>(p);
        break;
    case WM_CLASSROOM_UPDATE_APP: delete static_cast<UpdateNoticeRecord*>(p); break;
    case WM_USER_PRESENCE: delete static_cast<PresenceRecord*>(p); break;
    case WM_CLASSROOM_CHAT_MESSAGE: delete static_cast<ChatMessageRecord*>(p); break;
    case WM_CLASSROOM_PAINT_LIST: delete static_cast<PaintEntryList*>(p); break;
    case WM_CLASSROOM_LIVE_DOC: delete static_cast<LiveDocRecord*>(p); break;
    case WM_CLASSROOM_LIVE_WB: delete static_cast<LiveWBRecord*>(p); break;
    case WM_CLASSROOM_PAINT_PEN:
    case WM_CLASSROOM_PAINT_ADD:
    case WM_CLASSROOM_PAINT_CHANGE: delete static_cast<PaintEntryRecord*>(p); break;
    case WM_CLASSROOM_DOC_CONVERTED: delete static_cast<DocFileRecord*>(p); break;
    case WM_CLASSROOM_DOC_LIST: delete static_cast<DocFileList*>(p); break;
    case WM_CLASSROOM_LIVE_CAMERA: delete static_cast<LiveCameraRecord*>(p); break;
    case WM_CLASSROOM_COUNTDOWN: delete static_cast<uint32_t*>(p); break;
    case WM_CLASSROOM_ROLE_CHANGED: delete static_cast<RoleChangeRecord*>(p); break;
    case WM_CLASSROOM_CLASS_STATE: delete static_cast<ClassStateRecord*>(p); break;
    case WM_CLASSROOM_MUTE: delete static_cast<MuteRecord*>(p); break;
    case WM_CLASSROOM_QUESTION: delete static_cast<QuestionRecord*>(p); break;
    case WM_CLASSROOM_ANSWER_STAT: delete static_cast<AnswerStatRecord*>(p); break;
    case WM_CLASSROOM_LIVING_STATE: delete static_cast<LivingStateRecord*>(p); break;
    case WM_CLASSROOM_RESERVED: delete static_cast<ReservedRecord*>(p); break;
    default: break; // values, not records
    }
}

namespace {

// Records still queued for a main window that is destroyed are freed the same
// way (set before any protocol thread can post).
[[maybe_unused]] const bool kReleaseSet =
    (platform::SetPostedRecordRelease(WM_CLASSROOM_CONNECT_RESULT, WM_CLASSROOM_RESERVED, &FreeProtocolMessageRecord),
     true);

} // namespace
