// What `cmake --install` leaves for a Linux desktop: the program, its menu entry, themed icons and
// software-centre page, each naming the others correctly and each accepted by its validator; how
// the desktop then offers it for PDF files; and what the uninstall leaves behind.
#include "qtprinters.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <array>

using testfiles::ScratchDir;

namespace {

const QString appId = QStringLiteral("org.tarvelo.Tarvelo");
const QString desktopId = appId + QStringLiteral(".desktop");
const QString viewerId = QStringLiteral("org.example.Viewer.desktop");

struct CommandResult
{
    int exitCode = -1;
    QString output;
};

CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1))
        return {-1, program + QStringLiteral(" did not run: ") + process.errorString()};
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {exitCode, QString::fromUtf8(process.readAll())};
}

// The value of a key in a desktop entry, or a null string when the key is absent.
QString entryValue(const QString &entryText, const QString &key)
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : entryText.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// The names by which the software-centre page points at the rest of the installation.
struct MetainfoLinks
{
    QString componentId;
    QString desktopId;
    QString binary;
};

MetainfoLinks readMetainfoLinks(const QByteArray &xml)
{
    MetainfoLinks links;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = reader.name();
        if (name == QLatin1String("id") && links.componentId.isNull())
            links.componentId = reader.readElementText();
        else if (name == QLatin1String("launchable")
                 && reader.attributes().value(QLatin1String("type")) == QLatin1String("desktop-id"))
            links.desktopId = reader.readElementText();
        else if (name == QLatin1String("binary"))
            links.binary = reader.readElementText();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return links;
}

// What GIO, through which file managers such as GNOME Files open files, offers for PDF files.
struct PdfApplications
{
    QString byDefault;
    QStringList registered;
};

PdfApplications pdfApplications(const QProcessEnvironment &desktop)
{
    const CommandResult gio = runCommand(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("application/pdf")}, desktop);
    EXPECT_EQ(gio.exitCode, 0) << gio.output.toStdString();
    PdfApplications found;
    bool inRegistered = false;
    for (const QString &line : gio.output.split(u'\n')) {
        if (line.startsWith(QLatin1String("Default application for")))
            found.byDefault = line.section(QStringLiteral(": "), -1);
        else if (!line.startsWith(u'\t'))
            inRegistered = line == QLatin1String("Registered applications:");
        else if (inRegistered)
            found.registered.append(line.trimmed());
    }
    return found;
}

// Every file under folder with its content, by path relative to folder.
QMap<QString, QByteArray> filesUnder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        files.insert(QDir(folder).relativeFilePath(path), testfiles::readFile(path));
    }
    return files;
}

QStringList changedOrAdded(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    QStringList paths;
    for (auto file = after.cbegin(); file != after.cend(); ++file) {
        if (!before.contains(file.key()) || before.value(file.key()) != file.value())
            paths.append(file.key());
    }
    return paths;
}

void writeDesktopEntry(const QString &path, const QString &name, const QString &exec, const QString &mimeType)
{
    testfiles::writeFile(path, QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nMimeType=%3\n")
                                   .arg(name, exec, mimeType).toUtf8());
}

void refreshDesktopDatabase(const QString &applicationsFolder)
{
    const CommandResult refresh = runCommand(QStringLiteral("update-desktop-database"), {applicationsFolder});
    ASSERT_EQ(refresh.exitCode, 0) << refresh.output.toStdString();
}

// Mean of each colour channel over the whole picture, 0 to 255.
std::array<double, 3> meanColour(const QImage &image)
{
    std::array<double, 3> sums{};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sums[0] += qRed(pixel);
            sums[1] += qGreen(pixel);
            sums[2] += qBlue(pixel);
        }
    }
    const double count = double(image.width()) * image.height();
    return {sums[0] / count, sums[1] / count, sums[2] / count};
}

// A desktop of the test's own, which no session of the person running the tests can sway: a PDF
// viewer installed system-wide, no PDF application chosen, and the prefix installed into being the
// user's own data folder (as ~/.local is), already holding another program's files.
class InstalledTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeDesktopEntry(systemApplications().filePath(viewerId), QStringLiteral("Viewer"), QStringLiteral("cat %f"),
                          QStringLiteral("application/pdf;"));
        refreshDesktopDatabase(systemApplications().path());
        writeDesktopEntry(installed(QStringLiteral("share/applications/org.example.Neighbour.desktop")),
                          QStringLiteral("Neighbour"), QStringLiteral("neighbour %f"), QStringLiteral("text/x-neighbour;"));
        refreshDesktopDatabase(installed(QStringLiteral("share/applications")));
        testfiles::writeFile(installed(QStringLiteral("bin/neighbour")), "#!/bin/sh\n");
        testfiles::writeFile(installed(QStringLiteral("share/icons/hicolor/48x48/apps/org.example.Neighbour.png")), "png");
        prepareUser();
        m_beforeInstall = filesUnder(prefix());

        const CommandResult install = runInDesktop(QStringLiteral(TARVELO_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(TARVELO_BUILD_DIR), QStringLiteral("--prefix"), m_prefix.path()});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    }

    // What the user did before installing.
    virtual void prepareUser() {}

    CommandResult runInDesktop(const QString &program, const QStringList &arguments) const
    {
        return runCommand(program, arguments, desktop());
    }

    QProcessEnvironment desktop() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), installed(QStringLiteral("bin")) + QStringLiteral(":/usr/local/bin:/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), m_desktop.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), userConfig().path());
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_desktop.filePath(QStringLiteral("etc/xdg")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), installed(QStringLiteral("share")));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_desktop.filePath(QStringLiteral("usr/share")));
        environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return environment;
    }

    QString pdfDefaultByXdgMime() const
    {
        const CommandResult query = runInDesktop(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/pdf")});
        EXPECT_EQ(query.exitCode, 0) << query.output.toStdString();
        return query.output.trimmed();
    }

    QDir systemApplications() const { return QDir(m_desktop.filePath(QStringLiteral("usr/share/applications"))); }
    QDir userConfig() const { return QDir(m_desktop.filePath(QStringLiteral("home/.config"))); }
    QString prefix() const { return m_prefix.path(); }
    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }
    QString desktopEntryPath() const { return installed(QStringLiteral("share/applications/") + desktopId); }
    QString metainfoPath() const { return installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(appId)); }
    QString desktopEntry() const { return QString::fromUtf8(testfiles::readFile(desktopEntryPath())); }
    const QMap<QString, QByteArray> &beforeInstall() const { return m_beforeInstall; }

    // The files that the last install lists as its own, relative to the prefix.
    QStringList manifest() const
    {
        QStringList files;
        const QString listed = QString::fromUtf8(testfiles::readFile(QStringLiteral(TARVELO_BUILD_DIR "/install_manifest.txt")));
        for (const QString &path : listed.split(u'\n', Qt::SkipEmptyParts))
            files.append(QDir(prefix()).relativeFilePath(path));
        return files;
    }

private:
    ScratchDir m_desktop;
    ScratchDir m_prefix;
    QMap<QString, QByteArray> m_beforeInstall;
};

// File managers pass the files chosen for "Open with" as %F. Tarvelo offers itself for PDF files
// only: declaring folders (inode/directory) would put it in the file manager's place.
TEST_F(InstalledTree, MenuEntryLaunchesTheInstalledProgramWithTheChosenPdfFiles)
{
    const QString entry = desktopEntry();
    const QStringList exec = entryValue(entry, QStringLiteral("Exec")).split(u' ');
    EXPECT_EQ(exec, QStringList({QStringLiteral("tarvelo"), QStringLiteral("%F")}));
    const QFileInfo program(installed(QStringLiteral("bin/") + exec.first()));
    EXPECT_TRUE(program.isFile() && program.isExecutable()) << program.filePath().toStdString();
    const QFileInfo pdfWork(program.dir().filePath(QStringLiteral("tarvelo-pdfwork")));
    EXPECT_TRUE(pdfWork.isFile() && pdfWork.isExecutable()) << "every job starts it from the program's folder";
    EXPECT_EQ(entryValue(entry, QStringLiteral("MimeType")), QStringLiteral("application/pdf;"));
}

// The user's own data folder comes before the system's, so with no PDF application chosen the
// fresh entry would have taken the double click from the viewer.
TEST_F(InstalledTree, PdfViewerStaysTheDefaultWhileTarveloIsOfferedForPdfFiles)
{
    EXPECT_EQ(pdfDefaultByXdgMime(), viewerId);
    const PdfApplications offered = pdfApplications(desktop());
    EXPECT_EQ(offered.byDefault, viewerId);
    EXPECT_TRUE(offered.registered.contains(desktopId)) << offered.registered.join(u' ').toStdString();
    EXPECT_TRUE(offered.registered.contains(viewerId)) << offered.registered.join(u' ').toStdString();
}

// The manifest is what the uninstall removes: it must name every file the install put in place
// (tarvelo-pdfwork was once left behind), and the uninstall must touch nothing else.
TEST_F(InstalledTree, UninstallLeavesThePrefixAsItFoundIt)
{
    const QMap<QString, QByteArray> afterInstall = filesUnder(prefix());
    QStringList added = changedOrAdded(beforeInstall(), afterInstall);
    added.removeOne(QStringLiteral("share/applications/mimeinfo.cache")); // the neighbour's, refreshed
    QStringList listed = manifest();
    listed.sort();
    EXPECT_EQ(listed, added);
    EXPECT_TRUE(listed.contains(QStringLiteral("bin/tarvelo-pdfwork")));

    const CommandResult uninstall =
        runInDesktop(QStringLiteral(TARVELO_CMAKE_COMMAND), {QStringLiteral("-P"), QStringLiteral(TARVELO_BUILD_DIR "/cmake_uninstall.cmake")});
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output.toStdString();
    const QMap<QString, QByteArray> afterUninstall = filesUnder(prefix());
    EXPECT_EQ(afterUninstall.keys(), beforeInstall().keys());
    EXPECT_TRUE(changedOrAdded(beforeInstall(), afterUninstall).isEmpty())
        << changedOrAdded(beforeInstall(), afterUninstall).join(u' ').toStdString();

    const PdfApplications offered = pdfApplications(desktop());
    EXPECT_EQ(offered.byDefault, viewerId);
    EXPECT_FALSE(offered.registered.contains(desktopId));
}

// A PDF application the user chose is theirs, even Tarvelo: the install writes down no other.
class UserChoseTarveloForPdfFiles : public InstalledTree
{
protected:
    void prepareUser() override
    {
        testfiles::writeFile(userConfig().filePath(QStringLiteral("mimeapps.list")),
                             "[Default Applications]\napplication/pdf=" + desktopId.toUtf8() + ";\n");
    }
};

TEST_F(UserChoseTarveloForPdfFiles, InstallKeepsTheChoice)
{
    EXPECT_EQ(pdfDefaultByXdgMime(), desktopId);
    EXPECT_EQ(pdfApplications(desktop()).byDefault, desktopId);
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("share/applications/mimeapps.list"))));
}

TEST_F(InstalledTree, MenuEntryShowsNameCommentAndIconInEnglishAndJapanese)
{
    const QString entry = desktopEntry();
    EXPECT_EQ(entryValue(entry, QStringLiteral("Name")), QStringLiteral("Tarvelo"));
    for (const char *key : {"Name[ja]", "Comment", "Comment[ja]", "Icon", "Categories"})
        EXPECT_FALSE(entryValue(entry, QLatin1String(key)).isEmpty()) << key;
    for (const char *hidingKey : {"NoDisplay", "Hidden", "OnlyShowIn", "NotShowIn"})
        EXPECT_TRUE(entryValue(entry, QLatin1String(hidingKey)).isNull()) << hidingKey;
}

TEST_F(InstalledTree, MenuEntryPassesDesktopFileValidate)
{
    const CommandResult check = runCommand(QStringLiteral("desktop-file-validate"), {desktopEntryPath()});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_FALSE(check.output.contains(QLatin1String("warning"))) << check.output.toStdString();
}

TEST_F(InstalledTree, SoftwareCentrePageNamesTheInstalledEntryAndProgram)
{
    const MetainfoLinks links = readMetainfoLinks(testfiles::readFile(metainfoPath()));
    EXPECT_EQ(links.componentId, appId);
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("share/applications/") + links.desktopId)))
        << links.desktopId.toStdString();
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("bin/") + links.binary))) << links.binary.toStdString();
}

TEST_F(InstalledTree, SoftwareCentrePagePassesAppstreamValidation)
{
    const CommandResult check =
        runCommand(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfoPath()});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

class ThemedIcon : public InstalledTree, public ::testing::WithParamInterface<int>
{
};

// Each size must be the program's own picture, not a blank or another picture of the same size.
TEST_P(ThemedIcon, IsTheOriginalScaledToItsFolderSize)
{
    const int side = GetParam();
    const QString iconName = entryValue(desktopEntry(), QStringLiteral("Icon"));
    const QString path = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(iconName));
    const QImage icon(path);
    ASSERT_FALSE(icon.isNull()) << path.toStdString();
    EXPECT_EQ(icon.size(), QSize(side, side));

    const auto expected = meanColour(QImage(QStringLiteral(TARVELO_ORIGINAL_ICON)));
    const auto actual = meanColour(icon);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(actual[channel], expected[channel], 4.0) << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(HicolorSizes, ThemedIcon, ::testing::Values(16, 24, 32, 48, 64, 128, 256, 512));

} // namespace
