// The main window's annotation handlers: pens and strokes go to the room in
// their wire bytes, a page clear asks first and clears by role, the room's
// entries reach the annotation store, and the annotation list brings the own
// pen along.
#include "tests/client/windows/MainWndFixture.h"

#include "client/classroom/PaintObjStore.h"
#include "client/core/DrawRecords.h"
#include "client/windows/WindowMessages.h"

#include <functional>

namespace {

using namespace wintest;
using Bytes = std::vector<uint8_t>;

// The 818 commands sent, in order.
std::vector<Bytes> PaintCommands(CRecordingLink::Log& log)
{
    std::lock_guard guard(log.lock);
    std::vector<Bytes> out;
    for (const SentCommand& c : log.commands)
        if (c.type == 818)
            out.push_back(c.payload);
    return out;
}

std::unique_ptr<PaintEntryRecord> Stroke(uint8_t opKind, uint32_t user, uint16_t page, uint32_t sequence, uint64_t docId = 0)
{
    auto e = std::make_unique<PaintEntryRecord>();
    e->m_opKind = opKind;
    e->m_userId = user;
    e->m_shape = std::make_unique<PaintShapeRecord>();
    e->m_shape->m_page = page;
    e->m_shape->m_sequence = sequence;
    e->m_shape->m_docId = docId;
    e->m_shape->m_width = 100;
    e->m_shape->m_height = 100;
    e->m_shape->m_points = {{10, 10}, {20, 30}};
    return e;
}

// Users whose strokes the store holds for the page, in store order.
std::vector<uint32_t> StrokeOwners(uint8_t kind, uint64_t docId, uint16_t page)
{
    std::vector<DrawRecord*> copies;
    CPaintObjStore::GetInstance().CopyItems(kind, docId, page, copies);
    std::vector<uint32_t> owners;
    for (DrawRecord* d : copies)
        if (d->m_type == DrawRecord::kStroke)
            owners.push_back(d->m_userId);
    FreeDrawRecordCopies(copies);
    return owners;
}

class MainWndPaintTest : public MainWndTest
{
protected:
    // The room's list: users 20 and 7 on board 2, user 20 on board 3, user 7 on page 3 of document 5.
    void FillStore()
    {
        auto* list = new PaintEntryList;
        list->push_back(Stroke(0x12, 20, 2, 1));
        list->push_back(Stroke(0x12, kSelf, 2, 2));
        list->push_back(Stroke(0x12, 20, 3, 3));
        list->push_back(Stroke(0x13, kSelf, 3, 4, 5));
        list->push_back(Stroke(0x13, 20, 3, 5, 5));
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_PAINT_LIST, 0, reinterpret_cast<LPARAM>(list)));
    }
    void Living(std::initializer_list<uint8_t> bytes)
    {
        auto* r = new LivingStateRecord{};
        std::copy(bytes.begin(), bytes.end(), r->m_bytes);
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVING_STATE, 0, reinterpret_cast<LPARAM>(r)));
    }
    // Answers the next message box with its OK or Cancel button and keeps its text.
    void AnswerNextBox(bool ok, std::vector<std::wstring>* texts)
    {
        m_driver.Run([this, ok, texts]() {
            HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
            auto* wnd = box ? dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(box)) : nullptr;
            if (!wnd) {
                AnswerNextBox(ok, texts);
                return;
            }
            DuiLib::CPaintManagerUI* pm = wnd->GetPaintManager();
            texts->push_back(pm->FindControl(L"MessageText")->GetText());
            pm->SendNotify(pm->FindControl(ok ? L"OkBtn3_1Def" : L"CancelBtn3_2"), L"click");
        });
    }
};

struct PenCase
{
    const char* what;
    PenRecord pen;
    Bytes expected; // the 31 bytes of the command
};

TEST_F(MainWndPaintTest, PensAndStrokesGoToTheRoomInTheirWireBytes)
{
    Join(2, 1, 3); // out of class: annotations go anyway
    const PenCase kPens[] = {
        {"table colour 4", {0xFF0099FF, 1, 5, 0x01020304},
         {0x01, 7, 0, 0, 0, 4, 5, 1, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"colour outside the table, wide pen", {0xFF123456, 0, 300, 2},
         {0x01, 7, 0, 0, 0, 0, 0x2C, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"black is the last index", {0xFF000000, 2, 3, 0},
         {0x01, 7, 0, 0, 0, 5, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const PenCase& c : kPens) {
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_PEN_CHANGED, 0, reinterpret_cast<LPARAM>(new PenRecord(c.pen))));
        ASSERT_FALSE(PaintCommands(m_log).empty());
        EXPECT_EQ(PaintCommands(m_log).back(), c.expected) << c.what;
    }
    // A document stroke of one point on an 801 x 601 area: (0.5, 0.999) is (400, 600).
    auto* change = new PaintChangeRecord;
    change->m_target = 3;
    change->m_operation = 1;
    change->m_page = 4;
    change->m_docId = 0x0102030405060708ull;
    change->m_width = 801;
    change->m_height = 601;
    change->m_stroke.m_sequence = 9;
    change->m_stroke.m_points = {{0.5f, 0.999f}};
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_PAINT_CHANGED, 0, reinterpret_cast<LPARAM>(change)));
    const Bytes kStroke = {0x13, 7, 0, 0, 0, 4, 0, 9, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0x21, 0x03, 0x59, 0x02,
                           0x90, 0x01, 0x58, 0x02};
    EXPECT_EQ(PaintCommands(m_log).back(), kStroke);
    // The window drew its stroke itself: the store keeps only what the room sends.
    EXPECT_EQ(CPaintObjStore::GetInstance().GetCount(), 0u);
}

struct ClearCase
{
    const char* what;
    uint8_t role;
    bool document; // the document is live, else the whiteboard
    bool ok;       // the answer to the question
    int textId;
    Bytes command; // empty: nothing sent
    std::vector<uint32_t> left; // stroke owners of the cleared page afterwards
};

TEST_F(MainWndPaintTest, AClearAsksFirstThenClearsEverybodysOrOnlyTheOwnStrokes)
{
    const ClearCase kCases[] = {
        {"presenter, board 2", 3, false, true, 54, {0x32, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"speaker, board 2", 2, false, true, 85, {0x32, 7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {20}},
        {"speaker, page 3 of document 5", 133, true, true, 85,
         {0x33, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, {20}},
        {"presenter cancels", 128, false, false, 54, {}, {20, kSelf}},
    };
    Join(3, 2, 3);
    // The teacher's stored pen goes to the pen tool at the join and comes back out as a pen.
    EXPECT_TRUE(uitest::PumpUntil([&] { return PaintCommands(m_log).size() == 1; }, 3000));
    for (const ClearCase& c : kCases) {
        Ctx()->m_self.m_role = c.role;
        FillStore();
        if (c.document)
            Living({0x01, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0});
        else
            Living({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x41, 0, 0});
        const size_t sent = PaintCommands(m_log).size();
        std::vector<std::wstring> texts;
        AnswerNextBox(c.ok, &texts);
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLEAR_PAGE, 1, 0));
        ASSERT_EQ(texts.size(), 1u) << c.what;
        EXPECT_EQ(texts[0], Text(c.textId)) << c.what;
        const std::vector<Bytes> after = PaintCommands(m_log);
        if (c.command.empty()) {
            EXPECT_EQ(after.size(), sent) << c.what;
        } else {
            ASSERT_EQ(after.size(), sent + 1) << c.what;
            EXPECT_EQ(after.back(), c.command) << c.what;
        }
        EXPECT_EQ(c.document ? StrokeOwners(3, 5, 3) : StrokeOwners(2, 0, 2), c.left) << c.what;
        // The other board is untouched.
        EXPECT_EQ(StrokeOwners(2, 0, 3), std::vector<uint32_t>{20}) << c.what;
    }
    // An audience member may not clear: no question, nothing sent.
    Ctx()->m_self.m_role = 1;
    const size_t sent = PaintCommands(m_log).size();
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLEAR_PAGE, 1, 0));
    EXPECT_EQ(PaintCommands(m_log).size(), sent);
}

struct EntryCase
{
    const char* what;
    std::function<PaintEntryRecord*()> entry;
    std::vector<uint32_t> board2; // stroke owners of board 2 afterwards
};

TEST_F(MainWndPaintTest, TheRoomsEntriesChangeTheStoreAndTheOwnClearComingBackIsIgnored)
{
    Join(2, 2, 3); // speaker 7 in class
    FillStore();
    const EntryCase kSteps[] = {
        {"own clear of board 2 coming back", [] { return Stroke(0x32, kSelf, 2, 0).release(); }, {20, kSelf}},
        {"deletion with sequence 0", [] { return Stroke(0x22, 20, 2, 0).release(); }, {20, kSelf}},
        {"a stroke added", [] { return Stroke(0x12, 21, 2, 6).release(); }, {20, kSelf, 21}},
        {"deletion of stroke 6", [] { return Stroke(0x22, 21, 2, 6).release(); }, {20, kSelf}},
        {"user 20 clears board 2", [] { return Stroke(0x32, 20, 2, 0).release(); }, {kSelf}},
        {"a pen is not a stroke entry", [] {
             auto* e = new PaintEntryRecord;
             e->m_opKind = 0x01;
             e->m_userId = 20;
             return e;
         }, {kSelf}},
    };
    for (const EntryCase& s : kSteps) {
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_PAINT_CHANGE, 0, reinterpret_cast<LPARAM>(s.entry())));
        EXPECT_EQ(StrokeOwners(2, 0, 2), s.board2) << s.what;
    }
    // Every document entry of document 5 goes at once.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_PAINT_CHANGE, 0, reinterpret_cast<LPARAM>(Stroke(0x43, 20, 0, 0, 5).release())));
    EXPECT_TRUE(StrokeOwners(3, 5, 3).empty());
}

TEST_F(MainWndPaintTest, TheAnnotationListReplacesTheStoreAndBringsTheOwnPen)
{
    Join(3, 2, 3);
    struct Case
    {
        const char* what;
        PenRecord pen;
        bool ownPen;
    };
    const Case kCases[] = {
        {"a pen of this session", {0xFF33BB44, 1, 5, 9}, true},
        {"no pen chosen yet", {0xFF33BB44, 1, 5, 0}, false},
    };
    for (const Case& c : kCases) {
        Ctx()->m_pen = c.pen;
        auto* list = new PaintEntryList;
        list->push_back(Stroke(0x12, 20, 2, 1));
        auto pen = std::make_unique<PaintEntryRecord>();
        pen->m_opKind = 0x01;
        pen->m_userId = 20;
        pen->m_pen = std::make_unique<PaintPenRecord>(PaintPenRecord{4, 2, 0, 3});
        list->push_back(std::move(pen));
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_PAINT_LIST, 0, reinterpret_cast<LPARAM>(list)));
        std::vector<DrawRecord*> copies;
        CPaintObjStore::GetInstance().CopyItems(2, 0, 2, copies);
        std::vector<std::pair<uint32_t, PenRecord>> pens;
        for (DrawRecord* d : copies)
            if (d->m_type == DrawRecord::kPen)
                pens.emplace_back(d->m_userId, *d->m_pen);
        FreeDrawRecordCopies(copies);
        std::vector<std::pair<uint32_t, PenRecord>> expected = {{20, PenRecord{0xFF0099FF, 0, 2, 3}}};
        if (c.ownPen)
            expected.push_back({kSelf, c.pen});
        EXPECT_EQ(pens, expected) << c.what;
        EXPECT_EQ(StrokeOwners(2, 0, 2), std::vector<uint32_t>{20}) << c.what;
    }
}

} // namespace
