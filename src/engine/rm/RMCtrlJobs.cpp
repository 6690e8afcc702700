// The engine owner's clip worker.

#include "engine/rm/RMCtrl.h"

namespace qlx {

void RMCtrl::StopSourceBox() {
    m_playStateMirror = kMirrorStopped;
    m_workerRunning = 0;
}

bool RMCtrl::IsWorkerRunning() const {
    return m_workerRunning != 0;
}

}  // namespace qlx
