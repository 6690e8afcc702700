// The event-level list: what its edits let through, typed or pasted, and Apply
// storing every row or none.

#include "dialogs/BtnListCtrl.h"

#include "UiTestSupport.h"
#include "app/services/LangString.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace qlx::ui {
namespace {

using testing::BoxRecorder;

// Row of the user lock, used both as a list row and as an index into threshold and on. The loops
// below stop before it, because the rows above it have an edit and this one has none.
constexpr int kLock = CBtnListCtrl::kUserLockRow;

// Baseline for most tests. The levels differ from row to row, so a value stored in the wrong row
// shows up, and both switches are off, so turning one on is visible. Tests also hand a fresh copy
// to Apply as the output, to see what it writes.
EventSettings Stored() {
    EventSettings s;
    s.threshold = {0.6, 0.7, 0.8, 0.9, 1.0, 0.0};
    s.on = {true, false, true, false, true, true};
    s.ownThresholdsFirst = false;
    s.driveAssist = false;
    return s;
}

// Compares the doubles exactly, which is right here because the question is whether a copy was
// left untouched. A field added to EventSettings needs a line here too, or a partial store of it
// goes unnoticed.
bool SameSettings(const EventSettings& a, const EventSettings& b) {
    return a.threshold == b.threshold && a.on == b.on && a.ownThresholdsFirst == b.ownThresholdsFirst &&
           a.driveAssist == b.driveAssist;
}

// Looks the string up by id at the time of the call, so the expectations hold in whatever language
// the interface is set to.
std::string Text(unsigned id) { return LoadLangString(id).toStdString(); }

TEST(EventLevelList, ApplyStoresEveryRowOrNone) {
    struct Case {
        const char* text;
        bool stored;
        double level;
    };
    // The level may run from 0.01 to 2.00, both ends included: 2.01 and 0 are refused, and so are
    // the empty text and a lone point, which are no numbers.
    const Case cases[] = {
        {"2.5", false, 0},   {"2.01", false, 0}, {"0", false, 0},   {"", false, 0},
        {".", false, 0},     {"0.01", true, 0.01}, {"2.00", true, 2.0}, {"1.5", true, 1.5},
    };
    for (const Case& c : cases) {
        BoxRecorder boxes;
        CBtnListCtrl list;
        list.Load(Stored());
        list.SetRowText(0, QStringLiteral("1.25"));  // an earlier row that would pass
        // Row 1 is stored as off and the drive assist as off. Both are changed along with row 0,
        // so that an Apply which writes while it is still checking leaves a trace in out when row
        // 2 is refused.
        list.SetRowCheck(1, true);
        list.SetRowText(2, QString::fromLatin1(c.text));
        list.DriveAssistSwitch()->setChecked(true);
        EventSettings out = Stored();
        EXPECT_EQ(list.Apply(out), c.stored) << c.text;
        if (!c.stored) {
            EXPECT_TRUE(SameSettings(out, Stored())) << c.text;
            // Must be an ASSERT, since the next lines read the first box. One bad row gives
            // exactly one box.
            ASSERT_EQ(boxes.Count(), 1u) << c.text;
            EXPECT_EQ(boxes.Boxes()[0].text, Text(189));
            EXPECT_EQ(boxes.Boxes()[0].caption, Text(147));
            EXPECT_EQ(list.GetRowText(2), QStringLiteral("0.80")) << "the refused edit shows the stored level";
            continue;
        }
        EXPECT_EQ(boxes.Count(), 0u) << c.text;
        EXPECT_DOUBLE_EQ(out.threshold[2], c.level) << c.text;
        EXPECT_DOUBLE_EQ(out.threshold[0], 1.25);
        EXPECT_TRUE(out.on[1]);
        EXPECT_TRUE(out.driveAssist);
        // The switch nobody touched keeps its loaded value, though everything else was written.
        EXPECT_FALSE(out.ownThresholdsFirst);
    }
}

TEST(EventLevelList, TheUserLockRowStoresZeroAndItsTick) {
    BoxRecorder boxes;
    CBtnListCtrl list;
    EventSettings stored = Stored();
    // Both the loaded settings and out carry 1.7 here, so the zero expected below can come from
    // nowhere but Apply's own write.
    stored.threshold[kLock] = 1.7;
    list.Load(stored);
    // Callers have to expect null for this row. Its text reads as empty even though a level of 1.7
    // was loaded.
    EXPECT_EQ(list.RowEdit(kLock), nullptr);
    EXPECT_TRUE(list.GetRowText(kLock).isEmpty());
    for (bool tick : {false, true}) {
        list.SetRowCheck(kLock, tick);
        EventSettings out = stored;
        ASSERT_TRUE(list.Apply(out));
        EXPECT_EQ(out.threshold[kLock], 0.0);
        EXPECT_EQ(out.on[kLock], tick);
    }
}

TEST(EventLevelList, LoadShowsTheSettings) {
    CBtnListCtrl list;
    list.Load(Stored());
    // Levels are shown with two decimals: 0.6 becomes 0.60 and 1.0 becomes 1.00.
    EXPECT_EQ(list.GetRowText(0), QStringLiteral("0.60"));
    EXPECT_EQ(list.GetRowText(4), QStringLiteral("1.00"));
    EXPECT_TRUE(list.GetRowCheck(0));
    EXPECT_FALSE(list.GetRowCheck(1));
    EXPECT_FALSE(list.PreservedSwitch()->isChecked());
    EXPECT_FALSE(list.DriveAssistSwitch()->isChecked());
    EXPECT_EQ(list.List()->columnWidth(0), 50);
    EXPECT_EQ(list.List()->columnWidth(1), 200);
    EXPECT_EQ(list.List()->columnWidth(2), 90);
    EXPECT_EQ(list.List()->item(kLock, 1)->text().toStdString(), Text(177));
}

TEST(EventLevelList, PreservedDisablesTheEdits) {
    CBtnListCtrl list;
    EventSettings stored = Stored();
    stored.ownThresholdsFirst = true;
    list.Load(stored);
    for (int r = 0; r < kLock; ++r) {
        EXPECT_FALSE(list.RowEdit(r)->isEnabled()) << r;
    }
    // The list was loaded with the switch on, so the first click turns it off and frees the edits,
    // and the second turns it on and locks them again.
    list.PreservedSwitch()->click();
    for (int r = 0; r < kLock; ++r) {
        EXPECT_TRUE(list.RowEdit(r)->isEnabled()) << r;
    }
    list.PreservedSwitch()->click();
    EXPECT_FALSE(list.RowEdit(0)->isEnabled());
    // out starts with ownThresholdsFirst false, so the true below is taken from the switch. Apply
    // also works while the edits are disabled.
    EventSettings out = Stored();
    ASSERT_TRUE(list.Apply(out));
    EXPECT_TRUE(out.ownThresholdsFirst);
}

TEST(EventLevelList, TypedTextIsCheckedKeyByKey) {
    struct Case {
        const char* start;
        bool selectAll;
        const char* typed;
        const char* after;
        unsigned box;  // 0: none
    };
    // An edit holds four characters at most: 0.60 is full, and one more digit brings box 220,
    // while a character that does not fit the pattern brings 189. With everything selected, the
    // first key of 1.5 replaces 0.60 by 1, and the text then grows to 1. and 1.5.
    const Case cases[] = {
        {"0.60", false, "1", "0.60", 220},  // full, nothing selected
        {"0.6", false, "a", "0.6", 189},
        {"0.6", false, "-", "0.6", 189},
        {"0.6", false, ".", "0.6", 189},     // "1.2.3" never gets in
        {"0.60", true, "x", "0.60", 189},    // full but selected: the letter is the fault
        {"0.60", true, "1.5", "1.5", 0},
        {"", false, "2.00", "2.00", 0},
    };
    for (const Case& c : cases) {
        BoxRecorder boxes;
        CBtnListCtrl list;
        QLineEdit* edit = list.RowEdit(1);
        edit->setText(QString::fromLatin1(c.start));
        if (c.selectAll) {
            edit->selectAll();
        } else {
            // Puts the cursor behind the text without selecting, so the typed key is an addition
            // and not a replacement.
            edit->end(false);
        }
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text().toStdString(), c.after) << c.start << " + " << c.typed;
        if (c.box == 0) {
            EXPECT_EQ(boxes.Count(), 0u) << c.typed;
            continue;
        }
        // Checks for at least one box and then reads the first, which tells which rule refused the
        // key.
        ASSERT_GE(boxes.Count(), 1u) << c.start << " + " << c.typed;
        EXPECT_EQ(boxes.Boxes()[0].text, Text(c.box)) << c.start << " + " << c.typed;
        EXPECT_EQ(boxes.Boxes()[0].caption, Text(147));
    }
}

TEST(EventLevelList, PastedTextOutsideThePatternChangesNothing) {
    for (const char* pasted : {"-1", "abc", "1.2.3", "12345", "1,5"}) {
        BoxRecorder boxes;
        CBtnListCtrl list;
        list.Load(Stored());
        QLineEdit* edit = list.RowEdit(0);
        // With all of 0.60 selected the pasted text would replace it, so it is judged by itself
        // and not as an addition to a full edit.
        edit->selectAll();
        QApplication::clipboard()->setText(QString::fromLatin1(pasted));
        // Calls the edit's paste directly, with no key press involved, so the edit has to refuse
        // the text without help from the key handling. The old 0.60 stays and still passes Apply.
        edit->paste();
        EXPECT_EQ(edit->text(), QStringLiteral("0.60")) << pasted;
        EventSettings out = Stored();
        ASSERT_TRUE(list.Apply(out)) << pasted;
        EXPECT_DOUBLE_EQ(out.threshold[0], 0.6) << pasted;
    }
}

TEST(EventLevelList, APasteByKeyIsCheckedLikeTyping) {
    struct Case {
        bool selectAll;
        const char* pasted;
        const char* after;
        unsigned box;
    };
    // With nothing selected, pasting 1 behind 0.60 would make five characters, hence box 220. With
    // all selected, 0.05 replaces the text and fits.
    const Case cases[] = {
        {true, "-1", "0.60", 189},
        {false, "1", "0.60", 220},  // full, nothing selected
        {true, "0.05", "0.05", 0},
    };
    for (const Case& c : cases) {
        BoxRecorder boxes;
        CBtnListCtrl list;
        list.Load(Stored());
        QLineEdit* edit = list.RowEdit(3);
        edit->setText(QStringLiteral("0.60"));
        if (c.selectAll) {
            edit->selectAll();
        } else {
            edit->end(false);
        }
        QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
        // Goes through the key event, unlike the direct paste in the test above, and here a
        // refusal has to show its box.
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text().toStdString(), c.after) << c.pasted;
        if (c.box == 0) {
            EXPECT_EQ(boxes.Count(), 0u) << c.pasted;
        } else {
            ASSERT_EQ(boxes.Count(), 1u) << c.pasted;
            EXPECT_EQ(boxes.Boxes()[0].text, Text(c.box)) << c.pasted;
        }
    }
}

TEST(EventLevelList, TheWheelDoesNotScroll) {
    CBtnListCtrl list;
    // Lifts the list's minimum height so that the small window below can squeeze it.
    list.List()->setMinimumHeight(0);
    list.resize(360, 120);  // fewer rows shown than the list holds: it could scroll
    list.show();
    QScrollBar* bar = list.List()->verticalScrollBar();
    // Without room to scroll the bar would stay at 0 whatever the wheel did, and the test would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    // Over the list and over an edit, whose wheel goes on to the list.
    for (QWidget* target : {list.List()->viewport(), static_cast<QWidget*>(list.RowEdit(0))}) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // An angle delta of -120 is one notch downwards, which would move a scrolling list off 0.
        // sendEvent delivers it before returning, so the bar can be read at once.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        EXPECT_EQ(bar->value(), 0) << target->metaObject()->className();
    }
}

// Asks whether the system has the locale by creating it and freeing it again. The locale of this
// process stays as it was.
bool HasGermanLocale() {
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    if (german == nullptr) {
        return false;
    }
    freelocale(german);
    return true;
}

TEST(EventLevelList, AGermanLocaleShowsAndReadsAPoint) {
    if (!HasGermanLocale()) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    // The locale comes from the environment at start-up, so the check runs in a process of its own
    // with LC_ALL set.
    const auto result = testing::RunSelf("DISABLED_EventLevelGermanChild.*", {QStringLiteral("LC_ALL=de_DE.UTF-8")});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    // An exit code of 0 is also what a filter matching no test gives. The line with one passed
    // test proves that the child ran.
    EXPECT_TRUE(result.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << result.output.toStdString();
}

// The DISABLED_ prefix keeps this out of a normal run, where the locale would be the wrong one.
// The test above starts it by name.
TEST(DISABLED_EventLevelGermanChild, Run) {
    // Makes sure the comma locale is in force, or the checks below would pass without testing
    // anything.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    BoxRecorder boxes;
    CBtnListCtrl list;
    list.Load(Stored());
    EXPECT_EQ(list.GetRowText(0), QStringLiteral("0.60"));
    list.SetRowText(1, QStringLiteral("1.50"));
    EventSettings out = Stored();
    ASSERT_TRUE(list.Apply(out));
    EXPECT_DOUBLE_EQ(out.threshold[1], 1.5);
    // The comma is refused even where it is the locale's decimal sign, so levels read the same in
    // every locale.
    list.SetRowText(1, QStringLiteral("1,5"));
    EXPECT_FALSE(list.Apply(out));
}

// Falls back to the current directory when the variable is not set. mkpath also succeeds if the
// folder is already there.
std::string ScreenPath(const char* name) {
    const char* binary = std::getenv("QLX_BINARY_DIR");
    const QString folder = QDir(QString::fromLocal8Bit(binary != nullptr ? binary : ".")).filePath("screens");
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(name)).toStdString();
}

TEST(EventLevelList, Screenshot) {
    CBtnListCtrl list;
    EventSettings stored = Stored();
    stored.driveAssist = true;
    list.Load(stored);
    list.resize(list.minimumSizeHint());
    list.show();
    EXPECT_TRUE(list.grab().toImage().save(QString::fromStdString(ScreenPath("eventlevels-1024x768.png"))));
    // The language is shared by the whole process, so it is saved here and put back at the end.
    // The checks between are EXPECTs, which do not leave the test early and skip that.
    const std::uint16_t language = UiLanguageId();
    SetUiLanguageId(LANG_ID_JAPANESE);
    // Fills the texts again after the language change. The header is then compared with the string
    // asked for in Japanese by id.
    list.FillEventRows();
    EXPECT_EQ(list.List()->horizontalHeaderItem(2)->text(), LoadLangStringIn(211, LANG_ID_JAPANESE));
    EXPECT_TRUE(list.grab().toImage().save(QString::fromStdString(ScreenPath("eventlevels-ja-1024x768.png"))));
    SetUiLanguageId(language);
}

}  // namespace
}  // namespace qlx::ui
