// The backup password prompt: what the fields take, typed or pasted, and how
// each button (and Enter) ends the dialog, with the boxes scripted.

#include "dialogs/PwdDlg.h"

#include "app/services/LangString.h"

#include "UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

using testing::BoxRecorder;

enum class Action { None, Yes, EnterInConfirm, NoPassword, Cancel };

// One run of the dialog. The fields are filled in the order of the members, the action follows,
// and the remaining members are what must hold afterwards.
struct PromptCase {
    const char* name;
    const char* typedNew;
    const char* pastedNew;  // pasted after typing, null: none
    const char* typedConfirm;
    Action action;
    const char* shownNew;   // the new field before the action
    int result;             // -1: the dialog stays open
    const char* password;
    bool protectedCopies;
    unsigned box;           // the box shown, 0: none
};

// QDialog's own results are 0 for Rejected and 1 for Accepted, so -1 cannot be mistaken for
// either.
constexpr int kOpen = -1;

// A paste with a refused character is dropped whole: "ab" plus the non-ASCII paste stays "ab". A
// space does get into the fields, and equal entries of "a b" are turned down only at Yes, with box
// 185. No password accepts the dialog but ignores the "abc" in both fields.
const PromptCase kPromptCases[] = {
    {"nine typed keep eight", "abcdefghi", nullptr, "", Action::None, "abcdefgh", kOpen, "", false, 0},
    {"nine pasted keep eight", "", "123456789", "", Action::None, "12345678", kOpen, "", false, 0},
    {"non-ASCII paste refused", "ab", "p\u00e4ss", "", Action::None, "ab", kOpen, "", false, 0},
    {"different entries", "abc", nullptr, "abd", Action::Yes, "abc", kOpen, "", false, 319},
    {"invalid text", "a b", nullptr, "a b", Action::Yes, "a b", kOpen, "", false, 185},
    {"Enter in the confirm field", "Abc-12", nullptr, "Abc-12", Action::EnterInConfirm, "Abc-12", QDialog::Accepted,
     "Abc-12", true, 0},
    {"Yes with eight", "abcdefgh", nullptr, "abcdefgh", Action::Yes, "abcdefgh", QDialog::Accepted, "abcdefgh", true, 0},
    {"No password", "abc", nullptr, "abc", Action::NoPassword, "abc", QDialog::Accepted, "", false, 0},
    {"Cancel", "abc", nullptr, "abc", Action::Cancel, "abc", QDialog::Rejected, "", false, 0},
};

// Goes through paste() because setText() would bypass a validator on the field. The text lands at
// the cursor, behind whatever was typed, and the clipboard's former content is lost.
void Paste(QLineEdit* field, const QString& text) {
    QApplication::clipboard()->setText(text);
    field->paste();
}

TEST(PasswordPrompt, FieldsAndButtons) {
    SetUiLanguageId(0);
    for (const PromptCase& c : kPromptCases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each row, so the box count below belongs to this row alone.
        BoxRecorder boxes;
        CPwdDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // The default button is what Enter in a line edit presses, which the EnterInConfirm row
        // relies on.
        EXPECT_TRUE(dlg.YesButton()->isDefault());
        EXPECT_FALSE(dlg.YesButton()->isEnabled()) << "both fields empty";
        QTest::keyClicks(dlg.NewField(), QString::fromUtf8(c.typedNew));
        if (c.pastedNew != nullptr) Paste(dlg.NewField(), QString::fromUtf8(c.pastedNew));
        QTest::keyClicks(dlg.ConfirmField(), QString::fromUtf8(c.typedConfirm));
        EXPECT_EQ(dlg.NewField()->text(), QString::fromUtf8(c.shownNew));
        // One filled field is enough to enable Yes. The first row has "abcdefgh" in the new field
        // and nothing in the confirm field, and the button is still enabled.
        EXPECT_EQ(dlg.YesButton()->isEnabled(), !dlg.NewField()->text().isEmpty() || !dlg.ConfirmField()->text().isEmpty());
        switch (c.action) {
        case Action::None: break;
        case Action::Yes: QTest::mouseClick(dlg.YesButton(), Qt::LeftButton); break;
        case Action::EnterInConfirm: QTest::keyClick(dlg.ConfirmField(), Qt::Key_Return); break;
        case Action::NoPassword: QTest::mouseClick(dlg.NoPasswordButton(), Qt::LeftButton); break;
        case Action::Cancel: QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton); break;
        }
        const bool open = c.result == kOpen;
        // Refused entries must leave the dialog on screen; result() is compared only once it has
        // closed, since -1 is no dialog result.
        EXPECT_EQ(dlg.isVisible(), open);
        if (!open) {
            EXPECT_EQ(dlg.result(), c.result);
            EXPECT_TRUE(dlg.NewField()->text().isEmpty() && dlg.ConfirmField()->text().isEmpty()) << "cleared";
        } else {
            EXPECT_EQ(dlg.NewField()->text(), QString::fromUtf8(c.shownNew)) << "the fields stay as they are";
        }
        // Read after the fields were cleared, so the dialog has to keep the accepted password
        // apart from them: "Abc-12" is still returned when both fields are empty.
        EXPECT_EQ(dlg.Password(), QString::fromUtf8(c.password));
        EXPECT_EQ(dlg.BackupProtected(), c.protectedCopies);
        const auto shown = boxes.Boxes();
        // Has to stop the test on a mismatch, because shown[0] is read next.
        ASSERT_EQ(shown.size(), c.box != 0 ? 1u : 0u);
        if (c.box != 0) {
            EXPECT_EQ(shown[0].text, LoadLangString(c.box).toStdString());
        }
    }
}

TEST(PasswordPrompt, AskGivesThePasswordOrNothing) {
    SetUiLanguageId(0);
    // Ask blocks until its dialog ends, so the answer is queued first and runs from the event loop
    // inside Ask. The flag is captured by value because the timer fires after this lambda has
    // returned.
    const auto answer = [](bool cancel) {
        QTimer::singleShot(0, [cancel] {
            auto* dlg = qobject_cast<CPwdDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            if (cancel) {
                dlg->CancelButton()->click();
                return;
            }
            dlg->NewField()->setText(QStringLiteral("k3y"));
            dlg->ConfirmField()->setText(QStringLiteral("k3y"));
            // click() does nothing on a disabled button, so this also needs Yes to have been
            // enabled by the two setText calls.
            dlg->YesButton()->click();
        });
    };
    answer(false);
    EXPECT_EQ(CPwdDlg::Ask(nullptr), std::optional<QString>(QStringLiteral("k3y")));
    // Cancel must give no value at all, which differs from an optional that holds an empty string.
    answer(true);
    EXPECT_EQ(CPwdDlg::Ask(nullptr), std::nullopt);
}

}  // namespace
}  // namespace qlx::ui
