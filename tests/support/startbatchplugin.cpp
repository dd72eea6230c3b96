// Presses 圧縮実行 in the real program on a platform without input (offscreen), as a person would
// once the window lists files: a Qt plugin that the program loads when QT_PLUGIN_PATH names this
// plugin's parent folder and QT_QPA_GENERIC_PLUGINS=tarvelostartbatch.
#include <QApplication>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QString startText = QStringLiteral("圧縮実行");
constexpr int lookInterval = 20; // ms

// True once it has pressed the button.
bool pressStartWhenFilesAreListed()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *start = window->findChild<QPushButton *>(QStringLiteral("Button2"));
        auto *fileCount = window->findChild<QLineEdit *>(QStringLiteral("Edit2"));
        if (!start || !fileCount || !window->isVisible() || !start->isEnabled() || start->text() != startText
            || fileCount->text().toInt() == 0)
            continue;
        start->click();
        return true;
    }
    return false;
}

} // namespace

class StartBatchPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startbatchplugin.json")

public:
    // Called while the application object is made, before any window exists.
    QObject *create(const QString &, const QString &) override
    {
        auto *presser = new QTimer;
        presser->setInterval(lookInterval);
        connect(presser, &QTimer::timeout, presser, [presser] {
            if (pressStartWhenFilesAreListed())
                presser->stop();
        });
        presser->start();
        return presser;
    }
};

#include "startbatchplugin.moc"
