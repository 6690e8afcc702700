/*
 * Keeps one font description and a flag telling whether it is set; each setter ends in Create,
 * which cuts the face name to its limit.
 */
#include "engine/output/COverlayFont.h"

namespace qlx {
namespace {

constexpr int kDefaultHeight = -12;
constexpr int kNormalWeight = 400;

}  // namespace

LogFont COverlayFont::DefaultLogFont() {
    LogFont font;
    font.height = kDefaultHeight;
    font.weight = kNormalWeight;
    font.quality = LogFont::kProofQuality;
    font.pitchAndFamily = LogFont::kVariablePitchSwiss;
    font.face = u"Arial";
    return font;
}

void COverlayFont::Create(const LogFont& font) {
    Release();
    m_font = font;
    if (m_font.face.size() >= LogFont::kFaceLength) m_font.face.resize(LogFont::kFaceLength - 1);
    m_created = true;
}

void COverlayFont::SetFaceName(std::u16string_view face) {
    LogFont font = m_font;
    font.face.assign(face.substr(0, LogFont::kFaceLength - 1));
    Create(font);
}

bool COverlayFont::UseStockFont(int id) {
    Release();
    if (id < kFirstStockFont || id > kLastStockFont) return false;
    Create(DefaultLogFont());
    return true;
}

void COverlayFont::SetDefault() { Create(DefaultLogFont()); }

// Clears only the flag. The description stays, so Font still returns it and SetFaceName builds on
// its height and weight.
void COverlayFont::Release() { m_created = false; }

}  // namespace qlx
