// A small window that drags the files named on its command line to wherever the pointer lets go.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>

namespace {

// The driver reads these lines on standard output to know how far the drag has come.
void report(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class DragSource : public QLabel
{
public:
    explicit DragSource(const QStringList &paths)
        : QLabel(QStringLiteral("drag me")),
          m_paths(paths)
    {
        setWindowTitle(QStringLiteral("drag source"));
        setAlignment(Qt::AlignCenter);
    }

protected:
    // The drag starts at the press itself: the driver moves the pointer only once it holds the button down.
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : m_paths)
            urls.append(QUrl::fromLocalFile(path));
        mime->setUrls(urls);
        drag->setMimeData(mime);
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            report(action == Qt::CopyAction ? "accepted" : "refused");
        });
        report("dragging");
        const Qt::DropAction done = drag->exec(Qt::CopyAction, Qt::CopyAction);
        // Stays open afterwards: the target fetches the dropped data from this process after the drop.
        report(done == Qt::CopyAction ? "dropped" : "not dropped");
    }

private:
    QStringList m_paths;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList paths = QApplication::arguments();
    paths.removeFirst();
    DragSource source(paths);
    source.setGeometry(40, 40, 160, 80);
    source.show();
    return QApplication::exec();
}
