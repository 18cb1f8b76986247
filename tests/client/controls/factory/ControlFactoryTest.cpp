// Every own skin tag, from each group of controls, builds through the one entry.
#include "client/controls/ControlFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ControlFactory, EveryGroupAnswersThroughTheOneEntry)
{
    const struct
    {
        const wchar_t* tag;
        // The expected GetClass text, which also shows that the tag reached the right control and
        // not just any control.
        const wchar_t* className; // null: not an own tag
    } cases[] = {
        {L"KRListEx", L"ListExUI"},
        {L"krpagectrl", L"PageCtrlUI"},
        {L"KRStudentList", L"CKRStudentList"},
        {L"MicList", L"MicListUI"},
        {L"PaintControl", L"PaintControlUI"},
        {L"IMAGEPAINTCONTROL", L"ImagePaintControlUI"},
        {L"EmotionList", L"EmotionListUI"},
        {L"WinContainer", L"WinContainerUI"},
        {L"KRListupCombo", L"KRListupComboUI"},
        {L"Button", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        // The trace names a case by the length of its tag, so KRListEx appears as "8 chars".
        SCOPED_TRACE(testing::Message() << std::wstring(c.tag).size() << " chars");
        // The created control belongs to the caller, so it is deleted at the end of each round.
        std::unique_ptr<DuiLib::CControlUI> control(CreateClientControl(c.tag));
        if (!c.className) {
            EXPECT_EQ(nullptr, control);
            continue;
        }
        ASSERT_NE(nullptr, control);
        EXPECT_STREQ(c.className, control->GetClass());
    }
    // A null tag is a permitted argument and gives no control, like an unknown tag.
    EXPECT_EQ(nullptr, CreateClientControl(nullptr));
}

} // namespace
