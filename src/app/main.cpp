// The viewer program.

#include "app/services/KORVEXApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qlxviewer"));
    // InitInstance returns only after the main window closed.
    qlx::ui::theApp.InitInstance();
    return qlx::ui::theApp.ExitInstance();
}
