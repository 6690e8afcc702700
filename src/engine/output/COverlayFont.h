#pragma once
// The caption's font holder: one LogFont, set from a description, a face name
// or a stock font id. The mask renderer takes the description; there is no
// device context to select it into.

#include <string_view>

#include "engine/output/TextMaskRenderer.h"

namespace qlx {

class COverlayFont {
public:
    // Stock font ids 10 to 17 (the system's stock fonts) all give the default.
    static constexpr int kFirstStockFont = 10;
    static constexpr int kLastStockFont = 17;

    COverlayFont() = default;
    explicit COverlayFont(const LogFont& font) { Create(font); }

    // Height -12, width 0, weight 400, proof quality, variable-pitch Swiss, "Arial".
    static LogFont DefaultLogFont();

    void Create(const LogFont& font);
    // Keeps at most 31 characters of the face.
    void SetFaceName(std::u16string_view face);
    // False (and no font) for an id outside the stock range.
    bool UseStockFont(int id);
    void SetDefault();
    void Release();

    bool IsCreated() const { return m_created; }
    const LogFont& Font() const { return m_font; }

private:
    LogFont m_font;
    bool m_created = false;
};

}  // namespace qlx
