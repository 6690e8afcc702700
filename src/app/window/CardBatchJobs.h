#pragma once
// The viewer's side of the card batch jobs (formats/card/CardJob.h): the
// questions before a repair or a format, the hand-over to the runner, and the
// start-up report of a job (or of one left from an earlier run, which runs only
// after the user confirms it again for the same card, still present).

#include "formats/card/CardJob.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace qlx::ui {

// Starts the runner for a record; 0 or an errno. Tests replace it.
using CardJobLauncher = std::function<int(const std::filesystem::path& record)>;
void SetCardJobLauncher(CardJobLauncher launcher);  // empty: LaunchCardJobRunner
// The tools a job runs when the restarted viewer runs it again; tests replace them.
void SetCardJobTools(cardjob::JobTools tools);
// The id of `--card-job-report <id>`: the job this start reports.
void SetCardJobReportId(std::string id);

// The hand-overs: ask, record, start the runner, close the source and end the
// main window. 1 when handed over, 0 when refused, cancelled or failed (the
// window stays). Boxes are owned by owner.
int ScheduleDiskRepair(QWidget* owner, const QString& driveRoot);
int ScheduleCardFormat(QWidget* owner, const QString& driveText);

// The start-up check for a job of kind (on the wait dialog's job thread, boxes
// owned by owner): true when a job was carried out or reported for this start,
// so that the start-up ends.
bool ResumeCardJob(cardjob::Kind kind, QWidget* owner);

}  // namespace qlx::ui
