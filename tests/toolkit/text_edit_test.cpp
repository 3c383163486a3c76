// The text box: opening, editing keys, the commit rules (Return, loss of
// focus, 255 characters, report only on change) and "LooseFocus".
#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixture.h"

namespace morvel::test {
namespace {

GuiKeyCode typed(char c) { return GuiKeyCode{c, 0, 0}; }
GuiKeyCode virtualKey(uint8_t virt) { return GuiKeyCode{0, virt, 0}; }

// Hears what the frame is told.
class TextEditTest : public HeadlessTest {
protected:
    // Views are added before firstPaint, so the first full paint draws them and the later pixel
    // and dirty checks start from a painted screen. The box spans x 118..168 and y 93..103, so it
    // is 50 x 10 pixels, and it starts with "hello". The counting view sits at 0..20 in the
    // top-left corner.
    void SetUp() override {
        HeadlessTest::SetUp();
        editor = openEditor(200, 150);
        box = new GuiTextEdit(GuiRect{118, 93, 168, 103}, &listener, 103, "hello", nullptr, k3DIn);
        box->setFontFace(&tiny.font);
        editor->getFrame()->addView(box);
        other = new CountingView(GuiRect{0, 0, 20, 20}, 7);
        editor->getFrame()->addView(other);
        firstPaint(*editor);
        window = editor->window();
    }
    // Presses with the given buttons, then releases at the same point with no buttons held.
    void click(const GuiPoint& where, int32_t buttons = kLButton) {
        window->press(where, buttons);
        window->release(where, 0);
    }
    // The point (140, 98) lies inside the box's rectangle, so this click opens the field.
    void openBox() { click(GuiPoint{140, 98}); }
    void type(const std::vector<GuiKeyCode>& keys) {
        // A return of 1 means the open field took the key. The closed-field test expects -1
        // instead.
        for (GuiKeyCode key : keys) EXPECT_EQ(editor->onKeyDown(key), 1);
    }

    TinyFont tiny;
    std::unique_ptr<TestEditor> editor;
    GuiTextEdit* box = nullptr;
    CountingView* other = nullptr;
    HeadlessWindow* window = nullptr;
};

TEST_F(TextEditTest, ClickOpensTheFieldWithTheWholeTextSelected) {
    openBox();
    ASSERT_TRUE(box->isEditing());
    EXPECT_EQ(editor->getFrame()->getFocusView(), box);
    EXPECT_EQ(box->editText(), "hello");
    // Opening selects the whole text, with the anchor at 0 and the caret after the fifth
    // character.
    EXPECT_EQ(box->selectionAnchor(), 0);
    EXPECT_EQ(box->caretPosition(), 5);
    EXPECT_TRUE(window->isTextEntryActive());
    EXPECT_EQ(window->textEntryArea(), box->getViewSize());
    // A click inside the open field keeps it open.
    click(GuiPoint{160, 100});
    EXPECT_TRUE(box->isEditing());
    // No value has been reported yet, because a commit happens only on Return, on a mouse-down or
    // on a lost focus.
    EXPECT_TRUE(listener.values.empty());
}

struct EditCase {
    const char* name;
    std::vector<GuiKeyCode> keys;  // before Return
    std::string text;              // committed
    bool reported;
};

// Each case opens the box with "hello" fully selected, types its keys, then presses Return.
class EditKeys : public TextEditTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditKeys, ReturnCommitsAndReportsOnlyAChange) {
    const EditCase& c = GetParam();
    openBox();
    type(c.keys);
    type({virtualKey(kVKeyReturn)});
    EXPECT_FALSE(box->isEditing());
    EXPECT_TRUE(box->wasReturnPressed());
    EXPECT_EQ(box->getText(), c.text);
    EXPECT_EQ(listener.values.size(), c.reported ? 1u : 0u);
    EXPECT_EQ(editor->getFrame()->getFocusView(), nullptr) << "LooseFocus cleared the focus";
    EXPECT_FALSE(window->isTextEntryActive());
}

// In move_and_insert, Home puts the caret at 0 and two Rights move it to 2 ("he|llo"). '-' gives
// "he-llo" with the caret at 3, Left moves it to 2, and Back removes 'e', giving "h-llo". In
// retyped_the_same the typing replaces the selection with equal text, so nothing is reported. In
// backspace_at_start_and_delete_at_end both keys do nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditKeys,
    ::testing::Values(
        EditCase{"typing_replaces_the_selection", {typed('4'), typed('2')}, "42", true},
        EditCase{"unchanged", {}, "hello", false},
        EditCase{"retyped_the_same", {typed('h'), typed('e'), typed('l'), typed('l'), typed('o')}, "hello", false},
        EditCase{"end_backspace", {virtualKey(kVKeyEnd), virtualKey(kVKeyBack)}, "hell", true},
        EditCase{"home_delete", {virtualKey(kVKeyHome), virtualKey(kVKeyDelete)}, "ello", true},
        EditCase{"left_collapses_to_start", {virtualKey(kVKeyLeft), typed('X')}, "Xhello", true},
        EditCase{"right_collapses_to_end", {virtualKey(kVKeyRight), typed('!')}, "hello!", true},
        EditCase{"move_and_insert",
                 {virtualKey(kVKeyHome), virtualKey(kVKeyRight), virtualKey(kVKeyRight), typed('-'),
                  virtualKey(kVKeyLeft), virtualKey(kVKeyBack)},
                 "h-llo", true},
        EditCase{"delete_selection", {virtualKey(kVKeyDelete)}, "", true},
        EditCase{"backspace_at_start_and_delete_at_end",
                 {virtualKey(kVKeyHome), virtualKey(kVKeyBack), virtualKey(kVKeyEnd), virtualKey(kVKeyDelete)},
                 "hello", false},
        EditCase{"space_and_other_keys_taken", {typed('a'), virtualKey(kVKeySpace), virtualKey(kVKeyUp), typed('b')},
                 "a b", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextEditTest, AnyMouseDownEvenOutsideEveryViewCommits) {
    // The first press uses the right button at (190, 140), outside both views. The second uses the
    // left button at (5, 5), on the counting view. In both rounds the commit happens on the press,
    // before any release.
    for (const auto& [where, buttons] : {std::pair{GuiPoint{190, 140}, kRButton}, std::pair{GuiPoint{5, 5}, kLButton}}) {
        // Both recorders are cleared so that the second round's count of 1 covers only its own
        // commit.
        listener.values.clear();
        log.clear();
        openBox();
        type({typed('9')});
        window->press(where, buttons);
        EXPECT_FALSE(box->isEditing());
        EXPECT_EQ(box->getText(), "9");
        EXPECT_EQ(listener.values.size(), 1u);
        EXPECT_EQ(editor->getFrame()->getFocusView(), nullptr);
        window->release(where, 0);
        // Restoring "hello" lets the next round's '9' again replace a full selection and count as
        // a change.
        box->setText("hello");
    }
}

TEST_F(TextEditTest, LossOfTheWindowFocusCommits) {
    openBox();
    type({typed('7')});
    GuiEvent lost;
    lost.type = GuiEvent::Type::FocusLost;
    window->sendEvent(lost);
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(box->getText(), "7");
    EXPECT_EQ(listener.values.size(), 1u);
}

TEST_F(TextEditTest, KeysFromTheWindowReachTheFieldOnlyWhileItIsOpen) {
    // Until a click opens the box, keys from the window change nothing.
    window->key(typed('z'));  // nobody edits: the window's keys are ignored
    EXPECT_EQ(box->getText(), "hello");
    openBox();
    // 'z' replaces the whole selection and Return commits it, so the text becomes just "z".
    window->key(typed('z'));
    window->key(virtualKey(kVKeyReturn));
    EXPECT_EQ(box->getText(), "z");
    GuiKeyCode key = typed('q');
    EXPECT_EQ(box->onKeyDown(key), -1) << "closed: keys are not taken";
}

TEST_F(TextEditTest, AtMost255Characters) {
    const std::string longText(300, 'A');
    // Setting 300 characters keeps only the first 255.
    box->setText(longText.c_str());
    EXPECT_EQ(box->getText(), std::string(255, 'A'));
    openBox();
    // End then 'B' on a full field inserts nothing. Back frees one place, so the next 'B' makes
    // 254 'A's plus 'B'.
    type({virtualKey(kVKeyEnd), typed('B')});
    EXPECT_EQ(box->editText().size(), 255u) << "a full field takes no more";
    type({virtualKey(kVKeyBack), typed('B'), virtualKey(kVKeyReturn)});
    EXPECT_EQ(box->getText(), std::string(254, 'A') + "B");
    char small[4];
    // With a 4-byte buffer, at most 3 characters are copied before the terminator.
    box->getText(small, sizeof(small));
    EXPECT_STREQ(small, "AAA");
}

TEST_F(TextEditTest, SetTextMarksDirtyOnlyOnAChange) {
    // Idling first draws the box, so it starts out clean.
    editor->idle();
    EXPECT_FALSE(box->isDirty());
    box->setText("hello");
    EXPECT_FALSE(box->isDirty());
    box->setText("hell");
    EXPECT_TRUE(box->isDirty());
    editor->idle();
    // A null text becomes empty. That is a change from "hell", so the box becomes dirty again.
    box->setText(nullptr);
    EXPECT_EQ(box->getText(), "");
    EXPECT_TRUE(box->isDirty());
}

TEST_F(TextEditTest, DrawsTheTextAndTheOpenFieldWithItsSelection) {
    // "AB" is 8 pixels wide, as two glyphs of advance 4. (50 - 8) / 2 = 21 gives column 139, the
    // left edge of 'A'. The row is 93 + 1 + ascent 6 - glyph height 5 = 95, the top row of the
    // glyphs.
    box->setText("AB");
    box->setFontColor(kWhiteColor);
    editor->idle();
    const GuiSurface& shown = window->screen();
    // Box 50 x 10, text 8 wide: centred at column 118 + 21; rows 93 + 1 + 1 ..
    const int32_t column = 118 + 21;
    const int32_t row = 93 + (10 - 7) / 2 + 6 - 5;
    EXPECT_EQ(shown.pixel(column, row), 0xFFFFFFu);
    EXPECT_EQ(shown.pixel(column - 1, row), 0x000000u);
    openBox();
    editor->idle();
    // All selected: the text shows inverted on a white bar.
    EXPECT_EQ(shown.pixel(column, row), 0x000000u);
    // Column 142 lies between 'A' (139..141) and 'B' (144..145), so there only the white selection
    // bar shows.
    EXPECT_EQ(shown.pixel(column + 3, row), 0xFFFFFFu);
    type({virtualKey(kVKeyEnd)});
    editor->idle();
    // After End the selection is gone and 'A' is drawn white again. The caret occupies column 147,
    // and column 148 stays black.
    EXPECT_EQ(shown.pixel(column, row), 0xFFFFFFu);
    EXPECT_EQ(shown.pixel(column + 8, row), 0xFFFFFFu) << "the caret after the last glyph";
    EXPECT_EQ(shown.pixel(column + 9, row), 0x000000u);
}

}  // namespace
}  // namespace morvel::test
