#include "app/App.h"
#include "app/Common.h"
#include "platform/widgets/WidgetDialogs.h"
#include "server/XAMPP.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include <memory>

namespace {

// A plain main window, until the wizard window takes its place.
class PlainWindow final : public AppWindow
{
public:
    PlainWindow()
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        for (QLabel *&label : m_suffix) {
            label = new QLabel;
            layout->addWidget(label);
        }
        m_window.setCentralWidget(central);
        m_window.setFixedSize(750, 550);
    }
    void setSuffixLabels(const QString &dev) override
    {
        for (QLabel *label : m_suffix)
            label->setText(dev);
    }
    void setTitle(const QString &title) override { m_window.setWindowTitle(title); }
    QString title() const override { return m_window.windowTitle(); }
    void show() override { m_window.show(); }

private:
    QMainWindow m_window;
    QLabel *m_suffix[3] = {};
};

class Host final : public AppHost
{
public:
    void setQuitOnLastWindowClosed(bool on) override
    {
        QApplication::setQuitOnLastWindowClosed(on);
    }
    void createServiceObject() override { Common::myXAMPP = std::make_shared<XAMPP>(); }
    AppWindow *wizardWindow() override
    {
        if (!m_window)
            m_window = std::make_unique<PlainWindow>();
        return m_window.get();
    }

private:
    std::unique_ptr<PlainWindow> m_window;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wrenfieldmoor"));
    QApplication::setApplicationVersion(QString::fromLatin1(App::ShortVersionText));

    platform::WidgetDialogs dialogs;
    platform::Dialogs::install(&dialogs);

    int rc = 0;
    {
        App app;
        Host host;
        if (app.Event_Open(host))
            rc = QApplication::exec();
        Common::myXAMPP.reset();
    }
    platform::Dialogs::install(nullptr);
    return rc;
}
