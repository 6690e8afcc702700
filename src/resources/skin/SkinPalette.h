#pragma once
// Colours of the viewer's own skin: a dark graphite body with one warm accent.

#include <QColor>

namespace qlx::skin {

inline const QColor kBlack{0, 0, 0};
inline const QColor kPanelTop{30, 33, 38};
inline const QColor kPanelBottom{14, 16, 19};
inline const QColor kPanelEdge{48, 53, 61};
inline const QColor kButtonFace{38, 42, 48};
inline const QColor kButtonFaceHover{54, 60, 69};
inline const QColor kButtonFacePressed{22, 24, 28};
inline const QColor kButtonFaceDisabled{24, 26, 29};
inline const QColor kButtonEdge{66, 72, 82};
inline const QColor kButtonEdgeHover{255, 148, 44};
inline const QColor kIcon{206, 211, 218};
inline const QColor kIconHover{255, 255, 255};
inline const QColor kIconDisabled{78, 83, 90};
inline const QColor kAccent{255, 142, 34};
inline const QColor kAccentDim{168, 96, 30};
inline const QColor kTextDim{124, 131, 140};
inline const QColor kGroove{12, 13, 15};
inline const QColor kGrooveEdge{58, 63, 71};
// The transparent key of masked bitmaps; no art uses this colour.
inline const QColor kKey{255, 0, 0};

}  // namespace qlx::skin
