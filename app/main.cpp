#include "mainform.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

bool DisplayAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!DisplayAvailable()) {
        std::fputs("No display found: start the station from a desktop session, or under Xvfb "
                   "with 'xvfb-run -a'.\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisca_VariableSpeed"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brisca_VariableSpeed"));
    app::TMainForm MainForm;
    MainForm.show();
    return QApplication::exec();
}
