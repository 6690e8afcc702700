#pragma once
// The tool box: the removable drive and its size on top, and two pages: the
// G-sensor event levels ("Marker Point") and the card tools with the UI
// language ("Others"). The backup folder's choice is a static operation that
// the main window also runs without a tool box window.
//
// The speed test runs on a worker thread; its progress and its end reach the
// dialog as queued calls, in order. While it runs every control but the bar is
// disabled and neither the close box nor Esc nor Enter ends the dialog.

#include "app/window/ToolBoxHost.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <thread>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qlx::ui {

class CBtnListCtrl;
class CTextProgressCtrl;

class CFormatDlg : public QDialog {
    Q_OBJECT

public:
    // The folder dialog: the chosen folder, or empty when cancelled.
    using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

    struct FolderChoice {
        bool chosen = false;  // m_bFolderChosen
        QString folder;       // with a trailing '/'
        bool stored = false;  // written as [FolderPath] Path
    };

    // Asks for the backup folder, starting at the stored one, and stores the
    // choice. A write that fails shows box 310; the chosen folder is still given.
    static FolderChoice OnSelectFolder(QWidget* parent, const FolderPicker& picker = {});

    // Hands a drive to the card format job (ScheduleCardFormat): 1 when handed
    // over, 0 when refused or cancelled.
    using CardFormatter = std::function<int(QWidget* owner, const QString& driveText)>;

    // Control IDs.
    static constexpr int kIdDriveLabel = 1149;
    static constexpr int kIdDrive = 1049;
    static constexpr int kIdSizeLine = 1160;
    static constexpr int kIdTab = 1154;
    static constexpr int kIdEventList = 1155;
    static constexpr int kIdPreserved = 1142;
    static constexpr int kIdPreservedLabel = 1161;
    static constexpr int kIdDriveAssist = 1147;
    static constexpr int kIdDriveAssistLabel = 1162;
    static constexpr int kIdApplyEvents = 1145;
    static constexpr int kIdFormat = 1029;
    static constexpr int kIdLanguageGroup = 1137;
    static constexpr int kIdLanguageLabel = 1164;
    static constexpr int kIdLanguage = 1138;
    static constexpr int kIdApplyLanguage = 1139;
    static constexpr int kIdSpeedTest = 1133;
    static constexpr int kIdAbout = 1013;
    static constexpr int kIdProgress = 1061;
    static constexpr int kIdCrashLevel = 1140;

    // The controls of each page, in the order ShowTabPage walks them.
    static constexpr int kEventPageIds[] = {kIdEventList, kIdPreserved, kIdPreservedLabel,
                                            kIdDriveAssist, kIdDriveAssistLabel, kIdApplyEvents};
    static constexpr int kOtherPageIds[] = {kIdFormat,   kIdLanguageGroup, kIdLanguageLabel, kIdLanguage,
                                            kIdApplyLanguage, kIdSpeedTest, kIdAbout};

    struct LanguageChoice {
        const char* name;  // UTF-8
        uint16_t languageId;
        bool offered;
    };
    static constexpr LanguageChoice kLanguageChoices[] = {{"English", 1033, true}, {"日本語", 1041, true}};

    explicit CFormatDlg(ToolBoxHost& host, CardFormatter formatter, QWidget* parent = nullptr);
    ~CFormatDlg() override;
    CFormatDlg(const CFormatDlg&) = delete;
    CFormatDlg& operator=(const CFormatDlg&) = delete;

    void FillDriveList();
    void ShowTabPage(int page);
    void ShowDriveSize(int index);
    void ApplyLanguageTexts();
    void OnFormatCard();
    void OnSpeedTest();
    void OnSetLanguage();
    void OnApplyEvents();
    void OnAbout();
    // A CardProgressCallback; context is the dialog. Any thread.
    static void CardProgress(void* context, int percent);

    bool IsTestRunning() const { return m_bTestRunning; }
    const QString& DriveText() const { return m_strDrive; }  // m_strDrive
    QComboBox* DriveList() const { return m_cbDrive; }
    QComboBox* LanguageList() const { return m_cbLanguage; }
    QTabWidget* Tabs() const { return m_tab; }
    CTextProgressCtrl* Progress() const { return m_progress; }
    CBtnListCtrl* EventList() const { return m_eventList; }
    QString SizeLine() const;
    // The control with a control ID (the event list lies in the tab control).
    QWidget* Control(int id) const;

public slots:
    void accept() override;
    void reject() override;

signals:
    // The bar took a new position (on the UI thread).
    void progressShown(int percent);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void CreateEventPage(QWidget* page);
    void CreateOtherPage(QWidget* page);
    void LayOutPages();
    void InitEventPage();
    void FillLanguageList();
    void SetControlsEnabled(bool enabled);
    void RunSpeedTest(EngineLink& engine, EngineHandle owner, QString drive);
    void OnTestDone();
    // The drive of the selected entry when it is one of the card locator's list.
    bool IsListedDrive(const QString& driveText) const;

    ToolBoxHost& m_host;
    CardFormatter m_formatter;
    QString m_strDrive;
    bool m_bTestRunning = false;  // m_pWorkerParam
    std::thread m_worker;         // m_pTestThread

    QLabel* m_driveLabel = nullptr;
    QComboBox* m_cbDrive = nullptr;
    QLabel* m_sizeLine = nullptr;
    QTabWidget* m_tab = nullptr;
    CBtnListCtrl* m_eventList = nullptr;
    QCheckBox* m_preserved = nullptr;
    QLabel* m_preservedLabel = nullptr;
    QCheckBox* m_driveAssist = nullptr;
    QLabel* m_driveAssistLabel = nullptr;
    QPushButton* m_applyEvents = nullptr;
    QPushButton* m_format = nullptr;
    QGroupBox* m_languageGroup = nullptr;
    QLabel* m_languageLabel = nullptr;
    QComboBox* m_cbLanguage = nullptr;
    QPushButton* m_applyLanguage = nullptr;
    QPushButton* m_speedTest = nullptr;
    QPushButton* m_about = nullptr;
    CTextProgressCtrl* m_progress = nullptr;
    QComboBox* m_cbCrashLevel = nullptr;  // keeps its template place, past the right edge; no entries
};

}  // namespace qlx::ui
