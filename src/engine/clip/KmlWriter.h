#pragma once
// A KML track document: the header lines with the document's title, one
// "longitude,latitude,30" line per GPS point, the closing lines. Written in
// binary with CR LF line ends; numbers with six decimals and a dot whatever the
// locale; the title escaped for XML and written as UTF-8 (a title that is not
// UTF-8 is read as Latin-1). An existing file is overwritten.
//
// Every write is checked: Ok() turns false at the first one that fails, and
// Close reports whether the whole document reached the file.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qlx {

// The altitude of every point, in metres.
inline constexpr int kKmlAltitude = 30;
// The icon of the track's placemark (48 x 48).
inline constexpr std::string_view kKmlIconHref = "car48.png";

class KmlWriter {
public:
    KmlWriter() = default;
    ~KmlWriter();
    KmlWriter(const KmlWriter&) = delete;
    KmlWriter& operator=(const KmlWriter&) = delete;

    // Creates the file and writes the header lines; false when it cannot.
    bool Create(const std::filesystem::path& path, std::string_view title);
    // One point line.
    void WritePoint(double longitude, double latitude);
    // Writes the closing lines and closes the file; true when every byte was written.
    bool Close();

    bool IsOpen() const { return m_file != nullptr; }
    bool Ok() const { return m_ok; }

    // "%f" as the C locale writes it: six decimals, a dot.
    static std::string FormatDegrees(double value);
    // The title as UTF-8 with &, <, >, " and ' escaped; control characters that
    // XML does not allow become spaces.
    static std::string EscapeTitle(std::string_view title);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void Write(std::string_view text);
    void Line(std::string_view text);

    std::unique_ptr<std::FILE, FileCloser> m_file;
    bool m_ok = false;
};

}  // namespace qlx
