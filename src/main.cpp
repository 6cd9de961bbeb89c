#include "platform/widgets/WidgetDialogs.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wrenfieldmoor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Wrenfieldmoor"));
    QApplication::setApplicationVersion(QStringLiteral(WFM_VERSION));

    platform::WidgetDialogs dialogs;
    platform::Dialogs::install(&dialogs);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Wrenfieldmoor - v" WFM_VERSION_SHORT));
    window.resize(750, 550);
    window.show();

    const int rc = QApplication::exec();
    platform::Dialogs::install(nullptr);
    return rc;
}
