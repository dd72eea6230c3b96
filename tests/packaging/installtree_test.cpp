// What `cmake --install` leaves for a Linux desktop: the program, its menu entry, themed icons and
// software-centre page, each naming the others correctly and each accepted by its validator.
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <array>

using testfiles::ScratchDir;

namespace {

const QString appId = QStringLiteral("org.tarvelo.Tarvelo");

struct CommandResult
{
    int exitCode = -1;
    QString output;
};

CommandResult runCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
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

class InstalledTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const CommandResult install = runCommand(QStringLiteral(TARVELO_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(TARVELO_BUILD_DIR), QStringLiteral("--prefix"), m_prefix.path()});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    }

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }
    QString desktopEntryPath() const { return installed(QStringLiteral("share/applications/%1.desktop").arg(appId)); }
    QString metainfoPath() const { return installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(appId)); }
    QString desktopEntry() const { return QString::fromUtf8(testfiles::readFile(desktopEntryPath())); }

private:
    ScratchDir m_prefix;
};

// File managers pass the files and folders chosen for "Open with" as %F. The entry names no MimeType:
// with no default set, the desktop takes any application that declares the type, and Tarvelo would
// then open PDF files and folders on a double click in place of the viewer and the file manager.
TEST_F(InstalledTree, MenuEntryLaunchesTheInstalledProgramWithTheChosenFilesAndFolders)
{
    const QString entry = desktopEntry();
    const QStringList exec = entryValue(entry, QStringLiteral("Exec")).split(u' ');
    EXPECT_EQ(exec, QStringList({QStringLiteral("tarvelo"), QStringLiteral("%F")}));
    const QFileInfo program(installed(QStringLiteral("bin/") + exec.first()));
    EXPECT_TRUE(program.isFile() && program.isExecutable()) << program.filePath().toStdString();
    const QFileInfo pdfWork(program.dir().filePath(QStringLiteral("tarvelo-pdfwork")));
    EXPECT_TRUE(pdfWork.isFile() && pdfWork.isExecutable()) << "every job starts it from the program's folder";
    EXPECT_TRUE(entryValue(entry, QStringLiteral("MimeType")).isNull());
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
